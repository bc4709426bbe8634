#pragma once

#include "core/utils/completer.h"
#include "features/cast_protocols/domain/cast_controller.h"

#include <QList>
#include <QStringList>
#include <map>

#include <deque>
#include <exception>
#include <memory>

namespace lumivane::test {

// A receiver controller whose receiver is the test: it records what it is asked, reports what
// the test tells it to, and fails a load when the test queued a failure. For the session's
// folding rules, which no real receiver can be made to exercise on demand.
//
// A step can be held at the point where a real controller waits on its receiver (connect: the
// TLS handshake; load: the player's launch before the LOAD; stop: the STOP's answer;
// disconnect: the goodbye), until the test releases it. Like the real controllers, a load
// overtaken by a stop or a newer load while it waits gives up without reaching the receiver.
class ScriptedCastController : public CastController
{
public:
    enum class Step {
        connect,
        load,
        stop,
        disconnect,
    };

    using CastController::CastController;

    // The loads that reached the receiver.
    QList<CastMediaRequest> loads;
    std::deque<std::exception_ptr> loadFailures;
    // The positions it was asked to seek to, in order.
    QList<std::chrono::microseconds> seeks;
    int connectCount = 0;
    int stopCount = 0;
    int disconnectCount = 0;

    // Delivers `state` as the receiver's report (on a later turn, like every controller),
    // about the latest load unless it names one.
    void report(const CastSessionState& state)
    {
        _emit(state.loadId ? state : state.copyWith({ .loadId = this->state().loadId }));
    }

    // The next calls of `step` wait at their receiver until release(step).
    void hold(Step step);
    void release(Step step);
    // A call of `step` is waiting at its receiver.
    bool isWaiting(Step step) const;
    // Whether the session listens to this controller's reports.
    bool isSubscribed() const;

    QCoro::Task<> connect() override;
    QCoro::Task<> loadMedia(CastMediaRequest request) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(std::chrono::microseconds position) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> disconnect() override;

private:
    QCoro::Task<> _waitAt(Step step);

    std::map<Step, std::shared_ptr<Completer<bool>>> _holds;
    std::map<Step, int> _waiting;
    unsigned _loadGeneration = 0;
    // The test reports in the receiver's stead: nothing to poll.
    void _poll() override { }
};

} // namespace lumivane::test
