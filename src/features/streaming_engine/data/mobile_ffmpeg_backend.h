#pragma once

#include "features/streaming_engine/data/in_process_media_toolkit.h"
#include "features/streaming_engine/domain/media_backend.h"

#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

namespace lumivane {

// Media backend that runs the same FFmpeg/FFprobe argument lists as the desktop backend, but
// inside the process through an in-process toolkit. Answers are cached for the process.
class MobileFfmpegBackend : public QObject, public MediaBackend
{
    Q_OBJECT
public:
    explicit MobileFfmpegBackend(
        std::shared_ptr<InProcessMediaToolkit> toolkit, QObject* parent = nullptr);

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<std::optional<ProbeResult>> probe(QString path) override;
    QCoro::Task<> startHls(QString inputPath, QString outputDirectory, StreamingPlan plan,
        std::optional<QString> burnInSubtitlePath) override;
    QCoro::Task<bool> supportsHlsSegments() override { co_return true; }
    QCoro::Task<> startHlsSegments(QString inputPath, QString outputDirectory, StreamingPlan plan,
        std::optional<QString> burnInSubtitlePath, HlsSegmentRun run) override;
    QCoro::Task<> startLiveTs(QString inputPath, QString ingestUrl, StreamingPlan plan,
        std::optional<QString> burnInSubtitlePath) override;
    QCoro::Task<bool> extractEmbeddedSubtitle(
        QString inputPath, QString outputFile, int streamIndex) override;
    QCoro::Task<HwAccelerator> detectHardwareAccelerator() override;
    // The toolkit's own software encoder.
    QCoro::Task<HwAccelerator> fallbackEncoder() override;
    QCoro::Task<bool> supportsSubtitleBurnIn() override;
    QCoro::Task<> stopCurrentProcess() override;
    bool isProcessRunning() const override;
    std::optional<QString> lastProcessError() const override;
    bool lastJobFailed() const override;

    std::optional<qint64> sessionId() const { return _sessionId; }

private:
    QCoro::Task<> _startAsyncSession(QStringList arguments, QString label);
    void _onSessionComplete(const MediaToolkitSession& session);

    std::shared_ptr<InProcessMediaToolkit> _toolkit;
    std::optional<bool> _available;
    std::optional<bool> _burnInSupported;
    std::optional<HwAccelerator> _hwAccelerator;
    std::optional<qint64> _sessionId;
    bool _running = false;
    std::optional<QString> _lastError;
    bool _lastJobFailed = false;
    // Sessions that completed before their start call returned their id (a job that fails
    // at once); bounded by the starts in flight. A count, not a flag: a replaced start that
    // returns first must not end the watch for the newer one.
    int _startsInFlight = 0;
    QSet<qint64> _completedWhileStarting;
    quint64 _startGeneration = 0;
};

} // namespace lumivane
