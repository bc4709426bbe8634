#pragma once

#include "core/utils/completer.h"
#include "features/streaming_engine/domain/media_backend.h"

#include <memory>

namespace lumivane::test {

// A media backend that does the real backend's work but can hold the extraction of an
// embedded subtitle before it runs, until the test releases it: a stand-in for the seconds
// that FFmpeg takes to read a long film's subtitle stream.
class HeldMediaBackend : public MediaBackend
{
public:
    explicit HeldMediaBackend(MediaBackend& real)
        : _real(real)
    { }

    void holdSubtitleExtraction();
    void releaseSubtitleExtraction();
    bool isSubtitleExtractionWaiting() const { return _waiting > 0; }

    QCoro::Task<bool> isAvailable() override { return _real.isAvailable(); }
    QCoro::Task<std::optional<ProbeResult>> probe(QString path) override
    {
        return _real.probe(std::move(path));
    }
    QCoro::Task<> startHls(QString inputPath, QString outputDirectory, StreamingPlan plan,
        std::optional<QString> burnInSubtitlePath) override
    {
        return _real.startHls(std::move(inputPath), std::move(outputDirectory), std::move(plan),
            std::move(burnInSubtitlePath));
    }
    QCoro::Task<> startLiveTs(QString inputPath, QString ingestUrl, StreamingPlan plan,
        std::optional<QString> burnInSubtitlePath) override
    {
        return _real.startLiveTs(std::move(inputPath), std::move(ingestUrl), std::move(plan),
            std::move(burnInSubtitlePath));
    }
    QCoro::Task<bool> extractEmbeddedSubtitle(
        QString inputPath, QString outputFile, int streamIndex) override;
    QCoro::Task<HwAccelerator> detectHardwareAccelerator() override
    {
        return _real.detectHardwareAccelerator();
    }
    QCoro::Task<HwAccelerator> fallbackEncoder() override { return _real.fallbackEncoder(); }
    QCoro::Task<bool> supportsSubtitleBurnIn() override { return _real.supportsSubtitleBurnIn(); }
    QCoro::Task<> stopCurrentProcess() override { return _real.stopCurrentProcess(); }
    bool isProcessRunning() const override { return _real.isProcessRunning(); }
    std::optional<QString> lastProcessError() const override { return _real.lastProcessError(); }

private:
    MediaBackend& _real;
    std::shared_ptr<Completer<bool>> _hold;
    int _waiting = 0;
};

} // namespace lumivane::test
