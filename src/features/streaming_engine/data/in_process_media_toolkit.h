#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumivane {

// A finished (or, for an asynchronous job, started) run of the in-process toolkit.
struct MediaToolkitSession
{
    qint64 sessionId = 0;
    // Absent while running, or when the toolkit could not tell.
    std::optional<int> returnCode;
    // Everything the run wrote (FFprobe's JSON, FFmpeg's listing or messages).
    QString output;

    bool succeeded() const { return returnCode == 0; }
};

// The platform component that runs FFmpeg and FFprobe argument lists inside the application
// process (where no executables can be shipped). One instance per process. Callbacks are
// delivered on the application's event loop.
class InProcessMediaToolkit
{
public:
    using CompletionCallback = std::function<void(const MediaToolkitSession&)>;
    using LogCallback = std::function<void(const QString&)>;

    virtual ~InProcessMediaToolkit() = default;

    // FFmpeg's version text; nothing when the toolkit is unusable.
    virtual QCoro::Task<std::optional<QString>> ffmpegVersion() = 0;
    virtual QCoro::Task<MediaToolkitSession> runFfmpeg(QStringList arguments) = 0;
    virtual QCoro::Task<MediaToolkitSession> runFfprobe(QStringList arguments) = 0;
    // Returns the session id as soon as the job has started. `onLog` receives each log message
    // of the job; `onComplete` the finished session.
    virtual QCoro::Task<qint64> startFfmpeg(
        QStringList arguments, CompletionCallback onComplete, LogCallback onLog)
        = 0;
    virtual QCoro::Task<> cancel(qint64 sessionId) = 0;
};

// The toolkit of builds that have none (this desktop build runs the executables instead):
// reports no version, and every run fails with a StateError.
class UnavailableMediaToolkit : public InProcessMediaToolkit
{
public:
    QCoro::Task<std::optional<QString>> ffmpegVersion() override;
    QCoro::Task<MediaToolkitSession> runFfmpeg(QStringList arguments) override;
    QCoro::Task<MediaToolkitSession> runFfprobe(QStringList arguments) override;
    QCoro::Task<qint64> startFfmpeg(
        QStringList arguments, CompletionCallback onComplete, LogCallback onLog) override;
    QCoro::Task<> cancel(qint64 sessionId) override;
};

} // namespace lumivane
