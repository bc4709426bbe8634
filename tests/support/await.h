#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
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

} // namespace lumivane::test
