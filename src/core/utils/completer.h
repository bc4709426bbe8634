#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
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
template <class T>
class Completer : public CompleterBase
{
public:
    using CompleterBase::CompleterBase;

    bool isCompleted() const { return _value.has_value(); }
    const std::optional<T> &value() const { return _value; }

    void complete(T value)
    {
        if (_value)
            return;
        _value = std::move(value);
        Q_EMIT completed();
    }

    // Waits for the value; nothing when `timeout` runs out or the completer is destroyed.
    QCoro::Task<std::optional<T>> wait(std::chrono::milliseconds timeout)
    {
        if (_value)
            co_return _value;
        QPointer<CompleterBase> guard(this);
        co_await qCoro(static_cast<CompleterBase *>(this), &CompleterBase::completed, timeout);
        if (!guard)
            co_return std::nullopt;
        co_return _value;
    }

private:
    std::optional<T> _value;
};

} // namespace lumivane
