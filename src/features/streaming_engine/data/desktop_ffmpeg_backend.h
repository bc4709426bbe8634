#pragma once

#include "core/utils/completer.h"
#include "features/streaming_engine/domain/media_backend.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class QProcess;

namespace lumivane {

// Media backend that runs the FFmpeg and FFprobe executables as child processes (never through
// a shell), with the command lines of FfmpegArguments.
// Binary paths, the chosen encoder and the burn-in answer are cached for the process.
class DesktopFfmpegBackend : public QObject, public MediaBackend
{
    Q_OBJECT
public:
    struct Options
    {
        // Where "{directory}/bin/ffmpeg" is looked for first; empty = the running executable's.
        QString applicationDirectory;
        // Directories searched next; empty = the command path (PATH).
        QStringList searchPaths;
        std::chrono::milliseconds probeTimeout { 10000 };
        std::chrono::milliseconds toolTimeout { 5000 };
        std::chrono::milliseconds testEncodeTimeout { 8000 };
        std::chrono::milliseconds extractionTimeout { 25000 };
        std::chrono::milliseconds stopGrace { 2000 };
        // Where the detected encoder is kept between runs; absent: the user's cache
        // directory, empty: nowhere.
        std::optional<QString> encoderCacheDirectory {};
    };

    // The result of a short tool run (probe, detection, extraction).
    struct ToolRun
    {
        bool started = false;
        bool finished = false; // false: timed out (and killed) or crashed
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
        bool ok() const { return started && finished && exitCode == 0; }
    };

    explicit DesktopFfmpegBackend(QObject* parent = nullptr);
    explicit DesktopFfmpegBackend(Options options, QObject* parent = nullptr);
    // Kills a job still running (the orderly stop, stopCurrentProcess, was skipped): nothing
    // can be awaited here, and a killed process exits at once.
    ~DesktopFfmpegBackend() override;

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
    QCoro::Task<HwAccelerator> fallbackEncoder() override;
    QCoro::Task<bool> supportsSubtitleBurnIn() override;
    QCoro::Task<> stopCurrentProcess() override;
    QCoro::Task<> abortCurrentProcess() override;
    bool isProcessRunning() const override;
    std::optional<QString> lastProcessError() const override;
    bool lastJobFailed() const override;
    std::optional<QString> lastProbeError() const override { return _lastProbeError; }

    // "{application directory}/bin/{tool}", then the search path; only a success is cached.
    std::optional<QString> _resolveBinary(const QString& tool);
    // Whether a one-second encode with the accelerator's encoder and options succeeds.
    QCoro::Task<bool> _testEncode(HwAccelerator accelerator);
    // Runs a tool to completion, abandoning (and killing) it after `timeout`. Output beyond
    // `maxOutputBytes` on either channel makes the run count as failed.
    static QCoro::Task<ToolRun> _runTool(QString program, QStringList arguments,
        std::chrono::milliseconds timeout, qsizetype maxOutputBytes = 32 * 1024 * 1024);

private:
    QCoro::Task<> _startFfmpegProcess(QStringList arguments, QString label);
    // The detection proper: the encoder listing, then a test encode per listed candidate.
    QCoro::Task<HwAccelerator> _detectHardwareAccelerator();
    // The detection proper, without the cache between runs.
    QCoro::Task<HwAccelerator> _detectByTestEncodes(QString ffmpeg);
    QCoro::Task<HwAccelerator> _computeFallbackTarget();
    QCoro::Task<bool> _testFallbackEncoder();
    void _cacheBinary(const QString& tool, const QString& path);
    void _readErrorOutput(QProcess* process, bool flush);

    Options _options;
    std::optional<QString> _ffmpegPath;
    std::optional<QString> _ffprobePath;
    std::optional<HwAccelerator> _hwAccelerator;
    // _hwAccelerator came from the cache of an earlier run: its failure means the machine
    // changed (driver gone), and the cache is dropped.
    bool _hwAcceleratorFromCache = false;
    std::optional<HwAccelerator> _fallbackTarget;
    std::optional<bool> _burnInSupported;
    // The detections in flight: a caller that comes while one runs shares its answer instead
    // of running every test encode again.
    QPointer<Completer<HwAccelerator>> _detecting;
    QPointer<Completer<bool>> _testingFallback;
    QPointer<QProcess> _process;
    std::optional<QString> _lastError;
    bool _lastJobFailed = false;
    std::optional<QString> _lastProbeError;
    QByteArray _errorBuffer;
    // Stops asked so far (each start asks one first): tells a start that waited for the old
    // job whether a newer stop or start came in meanwhile.
    quint64 _stopRequests = 0;
};

} // namespace lumivane
