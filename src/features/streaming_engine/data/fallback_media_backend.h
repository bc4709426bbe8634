#pragma once

#include "features/streaming_engine/data/desktop_ffmpeg_backend.h"
#include "features/streaming_engine/data/mobile_ffmpeg_backend.h"
#include "features/streaming_engine/domain/media_backend.h"

#include <memory>

namespace lumivane {

// The media backend the application uses: the FFmpeg executables when both can be found,
// otherwise the in-process toolkit. The first backend that proves available is kept for the
// life of the process.
class FallbackMediaBackend : public MediaBackend
{
public:
    FallbackMediaBackend(
        std::unique_ptr<DesktopFfmpegBackend> desktop, std::unique_ptr<MobileFfmpegBackend> mobile);
    ~FallbackMediaBackend() override;

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<std::optional<ProbeResult>> probe(QString path) override;
    QCoro::Task<> startHls(QString inputPath, QString outputDirectory, StreamingPlan plan,
        std::optional<QString> burnInSubtitlePath) override;
    QCoro::Task<bool> supportsHlsSegments() override;
    QCoro::Task<> startHlsSegments(QString inputPath, QString outputDirectory, StreamingPlan plan,
        std::optional<QString> burnInSubtitlePath, HlsSegmentRun run) override;
    QCoro::Task<> startLiveTs(QString inputPath, QString ingestUrl, StreamingPlan plan,
        std::optional<QString> burnInSubtitlePath) override;
    QCoro::Task<bool> extractEmbeddedSubtitle(
        QString inputPath, QString outputFile, int streamIndex) override;
    QCoro::Task<HwAccelerator> detectHardwareAccelerator() override;
    QCoro::Task<HwAccelerator> fallbackEncoder() override;
    QCoro::Task<bool> supportsSubtitleBurnIn() override;
    // Stops the jobs of both backends, whichever is selected.
    QCoro::Task<> stopCurrentProcess() override;
    QCoro::Task<> abortCurrentProcess() override;
    bool isProcessRunning() const override;
    std::optional<QString> lastProcessError() const override;
    bool lastJobFailed() const override;
    std::optional<QString> lastProbeError() const override;

    DesktopFfmpegBackend& desktop() { return *_desktop; }
    MobileFfmpegBackend& mobile() { return *_mobile; }
    // The chosen backend, or nullptr before one proved available.
    MediaBackend* selected() const { return _selected; }

private:
    QCoro::Task<MediaBackend*> _active();

    std::unique_ptr<DesktopFfmpegBackend> _desktop;
    std::unique_ptr<MobileFfmpegBackend> _mobile;
    MediaBackend* _selected = nullptr;
};

} // namespace lumivane
