/*
 * Plays a cast controller with no network behind it: calls are counted or recorded, and states are
 * published through _emit. Connect, load, stop and disconnect pass through _waitAt, where a gate
 * set by hold() parks them until release() opens it. Load, stop and disconnect share one
 * generation counter, by which a load or stop that resumes can tell that a later call overtook it.
 */
#include "support/scripted_cast_controller.h"

#include <QMetaMethod>
#include <QPointer>

using namespace std::chrono_literals;

namespace lumivane::test {

void ScriptedCastController::hold(Step step)
{
    // Holding a step twice keeps the first gate, so one release still frees the calls already
    // waiting on it.
    if (!_holds[step])
        _holds[step] = std::make_shared<Completer<bool>>();
}

void ScriptedCastController::release(Step step)
{
    const auto found = _holds.find(step);
    if (found == _holds.end())
        return;
    // The gate leaves the map before it completes, so code that runs in response finds the step
    // open and may hold it afresh.
    const auto gate = found->second;
    _holds.erase(found);
    if (gate)
        gate->complete(true);
}

bool ScriptedCastController::isWaiting(Step step) const
{
    const auto found = _waiting.find(step);
    return found != _waiting.end() && found->second > 0;
}

bool ScriptedCastController::isSubscribed() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&CastController::stateChanged));
}

QCoro::Task<> ScriptedCastController::_waitAt(Step step)
{
    const auto found = _holds.find(step);
    if (found == _holds.end() || !found->second)
        co_return;
    // The coroutine needs its own reference, because release() erases the one in the map while
    // this call is still suspended.
    const auto gate = found->second;
    QPointer<ScriptedCastController> guard(this);
    ++_waiting[step];
    co_await gate->wait(60s);
    if (guard)
        --_waiting[step];
}

QCoro::Task<> ScriptedCastController::connect()
{
    ++connectCount;
    co_await _waitAt(Step::connect);
    _emit(state());
}

QCoro::Task<> ScriptedCastController::loadMedia(CastMediaRequest request)
{
    // Example: load A takes generation 1 and waits, then load B takes 2. When A resumes, 1 no
    // longer matches 2, so A is not recorded and uses up no queued failure.
    const unsigned generation = ++_loadGeneration;
    // Buffering is published before the wait, so even a load that is later overtaken has announced
    // its loadId.
    _emit(state().copyWith({ .status = CastPlaybackStatus::buffering,
        .position = 0us,
        .duration = 0us,
        .activeMediaId = request.mediaId,
        .activeMediaTitle = request.title,
        .loadId = request.loadId,
        .clearError = true }));
    co_await _waitAt(Step::load);
    if (generation != _loadGeneration || !request.isStillWanted())
        co_return;
    loads << request;
    if (!loadFailures.empty()) {
        // The pointer is copied out before the pop destroys the element. Each queued failure hits
        // one load, which is already recorded in loads by then.
        const std::exception_ptr failure = loadFailures.front();
        loadFailures.pop_front();
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> ScriptedCastController::play()
{
    _emit(state().copyWith({ .status = CastPlaybackStatus::playing }));
    co_return;
}

QCoro::Task<> ScriptedCastController::pause()
{
    _emit(state().copyWith({ .status = CastPlaybackStatus::paused }));
    co_return;
}

QCoro::Task<> ScriptedCastController::stop()
{
    ++stopCount;
    // Raising the generation makes a waiting load give up; in turn, a load that starts while this
    // stop waits keeps the idle state below from being published over it.
    const unsigned generation = ++_loadGeneration;
    co_await _waitAt(Step::stop);
    if (generation != _loadGeneration)
        co_return;
    _emit(state().copyWith({ .status = CastPlaybackStatus::idle, .clearActiveMedia = true }));
}

QCoro::Task<> ScriptedCastController::seek(std::chrono::microseconds position)
{
    seeks << position;
    _emit(state().copyWith({ .position = position }));
    co_return;
}

QCoro::Task<> ScriptedCastController::setVolume(double volume)
{
    _emit(state().copyWith({ .volume = volume }));
    co_return;
}

QCoro::Task<> ScriptedCastController::disconnect()
{
    ++disconnectCount;
    ++_loadGeneration;
    co_await _waitAt(Step::disconnect);
    _closeStateStream();
}

} // namespace lumivane::test
