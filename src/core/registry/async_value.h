#pragma once

#include "core/utils/async_helpers.h"
#include "core/utils/notifier.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace lumivane {

// An asynchronous computation run once, when the value is created. Observers see `loading`,
// then `value` or `error` (changed() is emitted once, at that transition).
template <class T> class AsyncValue : public NotifierBase
{
public:
    enum class Phase { loading, value, error };
    using Compute = std::function<QCoro::Task<T>()>;

    explicit AsyncValue(Compute compute, QObject* parent = nullptr)
        : NotifierBase(parent)
    {
        _run(std::move(compute));
    }

    Phase phase() const { return _phase; }
    bool isLoading() const { return _phase == Phase::loading; }
    const std::optional<T>& value() const { return _value; }
    std::exception_ptr error() const { return _error; }

    // The value once computed; rethrows the computation's failure.
    QCoro::Task<T> get()
    {
        QPointer<NotifierBase> guard(this);
        // Through waitForSignal: a plain signal wait would never resume if this value were
        // destroyed (registry teardown) while a reader waits.
        while (guard && _phase == Phase::loading)
            co_await waitForSignal(static_cast<NotifierBase*>(this), &NotifierBase::changed,
                std::chrono::milliseconds(-1));
        if (!guard)
            throw std::runtime_error("AsyncValue détruite avant son calcul");
        if (_phase == Phase::error)
            std::rethrow_exception(_error);
        co_return *_value;
    }

private:
    QCoro::Task<> _run(Compute compute)
    {
        QPointer<NotifierBase> guard(this);
        std::optional<T> result;
        std::exception_ptr failure;
        try {
            result = co_await compute();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!guard)
            co_return;
        if (failure) {
            _error = failure;
            _phase = Phase::error;
        } else {
            _value = std::move(result);
            _phase = Phase::value;
        }
        Q_EMIT changed();
    }

    Phase _phase = Phase::loading;
    std::optional<T> _value;
    std::exception_ptr _error;
};

} // namespace lumivane
