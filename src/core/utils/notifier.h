#pragma once

#include <QObject>

#include <utility>

namespace lumivane {

// moc cannot handle templates: the signal lives here, the state in Notifier<S>.
class NotifierBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // Emitted after every replacement of the state (records have no value equality, so
    // every replacement notifies).
    void changed();
};

// A controller that owns one immutable state record and replaces it as a whole.
template <class S> class Notifier : public NotifierBase
{
public:
    explicit Notifier(S initial, QObject* parent = nullptr)
        : NotifierBase(parent)
        , _state(std::move(initial))
    { }

    const S& state() const { return _state; }

    void setState(S state)
    {
        _state = std::move(state);
        Q_EMIT changed();
    }

private:
    S _state;
};

// A single mutable value with an initial value, observable through changed().
template <class T> class StateCell : public NotifierBase
{
public:
    explicit StateCell(T initial, QObject* parent = nullptr)
        : NotifierBase(parent)
        , _value(std::move(initial))
    { }

    const T& value() const { return _value; }

    void set(T value)
    {
        _value = std::move(value);
        Q_EMIT changed();
    }

private:
    T _value;
};

} // namespace lumivane
