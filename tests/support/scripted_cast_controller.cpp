#include "support/scripted_cast_controller.h"

using namespace std::chrono_literals;

namespace lumivane::test {

QCoro::Task<> ScriptedCastController::connect()
{
    ++connectCount;
    _emit(state());
    co_return;
}

QCoro::Task<> ScriptedCastController::loadMedia(CastMediaRequest request)
{
    loads << request;
    _emit(state().copyWith({ .status = CastPlaybackStatus::buffering,
        .position = 0us,
        .duration = 0us,
        .activeMediaId = request.mediaId,
        .activeMediaTitle = request.title,
        .clearError = true }));
    if (!loadFailures.empty()) {
        const std::exception_ptr failure = loadFailures.front();
        loadFailures.pop_front();
        std::rethrow_exception(failure);
    }
    co_return;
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
    _emit(state().copyWith({ .status = CastPlaybackStatus::idle, .clearActiveMedia = true }));
    co_return;
}

QCoro::Task<> ScriptedCastController::seek(std::chrono::microseconds position)
{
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
    _closeStateStream();
    co_return;
}

} // namespace lumivane::test
