#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lumivane::test {

// Runs `task` to completion in a nested event loop and returns its result, rethrowing its
// exception. QCoro::waitFor of QCoro 0.8 swallows exceptions and then waits forever; this
// one also gives up (throwing) after `limit`, so a hung operation fails the test instead of
// hanging it.
namespace detail {
template <class T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error,
    bool* done, QEventLoop* loop)
{
    try {
        *result = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<> driveVoid(
    QCoro::Task<> task, std::exception_ptr* error, bool* done, QEventLoop* loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline void runLoop(QEventLoop& loop, const bool& done, std::chrono::milliseconds limit)
{
    if (done)
        return;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(limit);
    loop.exec();
    if (!done)
        throw std::runtime_error("la tâche n'a pas fini dans le délai du test");
}
} // namespace detail

template <class T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    detail::drive(std::move(task), &result, &error, &done, &loop);
    detail::runLoop(loop, done, limit);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<> task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    detail::driveVoid(std::move(task), &error, &done, &loop);
    detail::runLoop(loop, done, limit);
    if (error)
        std::rethrow_exception(error);
}

// A task started now and awaited later, so that a test can drive a second operation while
// the first one waits somewhere (a receiver held by the test, a slow peer).
class StartedTask
{
public:
    explicit StartedTask(QCoro::Task<> task)
        : _shared(std::make_shared<Shared>())
    {
        track(std::move(task), _shared);
    }

    bool done() const { return _shared->done; }

    // Waits until the task has finished, rethrowing its exception; throws after `limit`.
    void await(std::chrono::milliseconds limit = std::chrono::seconds(60)) const
    {
        if (!_shared->done) {
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
                if (_shared->done)
                    loop.quit();
            });
            poll.start(5);
            detail::runLoop(loop, _shared->done, limit);
        }
        if (_shared->error)
            std::rethrow_exception(_shared->error);
    }

private:
    struct Shared
    {
        bool done = false;
        std::exception_ptr error;
    };

    static QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<Shared> shared)
    {
        try {
            co_await std::move(task);
        } catch (...) {
            shared->error = std::current_exception();
        }
        shared->done = true;
    }

    std::shared_ptr<Shared> _shared;
};

} // namespace lumivane::test
