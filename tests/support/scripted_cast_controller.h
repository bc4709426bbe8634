#pragma once

#include "features/cast_protocols/domain/cast_controller.h"

#include <QList>

#include <deque>
#include <exception>

namespace lumivane::test {

// A receiver controller whose receiver is the test: it records what it is asked, reports what
// the test tells it to, and fails a load when the test queued a failure. For the session's
// folding rules, which no real receiver can be made to exercise on demand.
class ScriptedCastController : public CastController
{
public:
    using CastController::CastController;

    QList<CastMediaRequest> loads;
    std::deque<std::exception_ptr> loadFailures;
    int connectCount = 0;
    int stopCount = 0;
    int disconnectCount = 0;

    // Delivers `state` as the receiver's report (on a later turn, like every controller).
    void report(const CastSessionState& state) { _emit(state); }

    QCoro::Task<> connect() override;
    QCoro::Task<> loadMedia(CastMediaRequest request) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(std::chrono::microseconds position) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> disconnect() override;

private:
    // The test reports in the receiver's stead: nothing to poll.
    void _poll() override { }
};

} // namespace lumivane::test
