#pragma once

// Small helpers shared by the whole-system benchmarks: drive a task on the event loop, read
// the peak resident memory, make a clip with the real ffmpeg.

#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lumivane::bench {

template <class T> struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <class T> QCoro::Task<> driveTask(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        outcome->value = co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop)
        outcome->loop->quit();
}

inline QCoro::Task<bool> voidAsBool(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// Runs `task` to completion on a nested event loop (benchmarks only), rethrowing its failure.
template <class T>
T run(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::minutes(2))
{
    QEventLoop loop;
    auto outcome = std::make_shared<Outcome<T>>();
    outcome->loop = &loop;
    driveTask(std::move(task), outcome);
    if (!outcome->done) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    outcome->loop = nullptr;
    if (!outcome->done)
        throw std::runtime_error("task did not finish in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

inline void run(QCoro::Task<> task, std::chrono::milliseconds limit = std::chrono::minutes(2))
{
    run(voidAsBool(std::move(task)), limit);
}

// Peak resident set size of this process, in KiB (VmHWM).
inline qint64 peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Runs ffmpeg with `arguments` (no shell) and waits; true on exit code 0.
inline bool runFfmpeg(const QStringList& arguments, int timeoutMs = 180000)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")), arguments);
    if (!process.waitForStarted(10000))
        return false;
    process.waitForFinished(timeoutMs);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace lumivane::bench
