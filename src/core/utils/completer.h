#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace lumivane {

class CompleterBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void completed();
};

// A value that becomes known once, later: one side calls complete(), any number of
// coroutines await it. Later completions are ignored.
//
// Waiters do not depend on the completer's lifetime: in QCoro 0.8 a wait on a signal never
// resumes once the sender is deleted (its connections and its timer go with it), so the
// waits go through a relay object that each waiter keeps alive, and destroying the completer
// ends the pending waits with nothing, on a later turn of the event loop.
template <class T> class Completer : public CompleterBase
{
public:
    using CompleterBase::CompleterBase;

    ~Completer() override
    {
        _shared->abandoned = true;
        if (_shared->value)
            return;
        // Resuming the waiters from inside this destructor would run them while the owner
        // is half destroyed.
        auto shared = _shared;
        QMetaObject::invokeMethod(
            &shared->relay, [shared] { Q_EMIT shared->relay.completed(); }, Qt::QueuedConnection);
    }

    bool isCompleted() const { return _shared->value.has_value(); }
    const std::optional<T>& value() const { return _shared->value; }

    void complete(T value)
    {
        if (_shared->value)
            return;
        _shared->value = std::move(value);
        // Keep the state alive through the emissions: a waiter resumed here may destroy us.
        auto shared = _shared;
        Q_EMIT completed();
        Q_EMIT shared->relay.completed();
    }

    // Waits for the value; nothing when `timeout` runs out or the completer is destroyed.
    QCoro::Task<std::optional<T>> wait(std::chrono::milliseconds timeout)
    {
        return _wait(_shared, timeout);
    }

private:
    struct Shared
    {
        std::optional<T> value;
        bool abandoned = false;
        CompleterBase relay;
    };

    static QCoro::Task<std::optional<T>> _wait(
        std::shared_ptr<Shared> shared, std::chrono::milliseconds timeout)
    {
        // Copies: QCoro 0.8 moves a returned member out, which would leave every later waiter
        // a moved-from value.
        if (shared->value || shared->abandoned) {
            std::optional<T> value = shared->value;
            co_return value;
        }
        co_await qCoro(&shared->relay, &CompleterBase::completed, timeout);
        std::optional<T> value = shared->value;
        co_return value;
    }

    std::shared_ptr<Shared> _shared = std::make_shared<Shared>();
};

} // namespace lumivane
