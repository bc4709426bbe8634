#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

namespace lumivane {

// A broadcast channel of values: each value reaches, on a later turn of the event loop and in
// the order added, every listener present at delivery time; values added while nobody
// listens are lost. Closing it ends all deliveries, pending ones included.
template <class T> class BroadcastChannel
{
    struct State
    {
        std::map<int, std::function<void(const T&)>> listeners;
        int nextId = 0;
        bool closed = false;
        // Queued deliveries go with it when the channel is destroyed.
        QObject context;
    };

public:
    // Ends its listening when cancelled or destroyed; safe to outlive the channel.
    class Subscription
    {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<State> state, int id)
            : _state(std::move(state))
            , _id(id)
        { }
        Subscription(Subscription&& other) noexcept { *this = std::move(other); }
        Subscription& operator=(Subscription&& other) noexcept
        {
            if (this != &other) {
                cancel();
                _state = std::move(other._state);
                _id = other._id;
                other._state.reset();
            }
            return *this;
        }
        ~Subscription() { cancel(); }

        bool isActive() const { return !_state.expired(); }
        void cancel()
        {
            if (const auto state = _state.lock())
                state->listeners.erase(_id);
            _state.reset();
        }

    private:
        std::weak_ptr<State> _state;
        int _id = 0;
    };

    Subscription listen(std::function<void(const T&)> listener)
    {
        const int id = _state->nextId++;
        _state->listeners.emplace(id, std::move(listener));
        return Subscription(_state, id);
    }

    void add(T value)
    {
        if (_state->closed)
            return;
        std::weak_ptr<State> weak = _state;
        QMetaObject::invokeMethod(
            &_state->context,
            [weak, value = std::move(value)] {
                const auto state = weak.lock();
                if (!state || state->closed)
                    return;
                // A listener may cancel itself or others while it runs.
                const auto listeners = state->listeners;
                for (const auto& [id, listener] : listeners) {
                    if (state->closed)
                        return;
                    if (state->listeners.count(id))
                        listener(value);
                }
            },
            Qt::QueuedConnection);
    }

    bool isClosed() const { return _state->closed; }
    QCoro::Task<> close()
    {
        _state->closed = true;
        _state->listeners.clear();
        co_return;
    }

private:
    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace lumivane
