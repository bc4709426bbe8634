/*
 * Holds the session state that protocol controllers share and reports its changes to listeners. A
 * report replaces the stored record at once, while the signal follows through the event loop.
 * Separate load and poll counters let a suspended coroutine find out, by comparing the number it
 * took earlier, that its work has been superseded; nothing here aborts it. Closing a session
 * advances both counters before it shuts the stream.
 */
#include "features/cast_protocols/domain/cast_controller.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace lumivane {

CastController::CastController(TvReceiver receiver, QObject* parent)
    : QObject(parent)
    , _receiver(std::move(receiver))
{ }

CastController::~CastController()
{
    _cancelPolling();
}

QCoro::Task<> CastController::connect()
{
    _emit(state().copyWith({ .status = CastPlaybackStatus::idle, .clearError = true }));
    co_return;
}

bool CastController::loadsAtStartPosition(const CastMediaRequest&) const
{
    return false;
}

void CastController::_emit(CastSessionState state)
{
    _state = state;
    // The record is already stored here, so state() keeps changing after the stream has closed.
    if (_stateStreamClosed)
        return;
    // Queued on this object: posted events of one receiver object are delivered in posting
    // order, and the closed check at delivery drops what disconnect overtook.
    QMetaObject::invokeMethod(
        this,
        [this, state = std::move(state)] {
            if (!_stateStreamClosed)
                Q_EMIT stateChanged(state);
        },
        Qt::QueuedConnection);
}

void CastController::_closeStateStream()
{
    _stateStreamClosed = true;
}

void CastController::_emitLoading(const CastMediaRequest& request)
{
    // A load that begins further on shows where it begins, not a jump back to the start.
    const auto start = loadsAtStartPosition(request) ? request.startPosition.value_or(0us) : 0us;
    _emit(state().copyWith({ .status = CastPlaybackStatus::buffering,
        .position = std::max(start, 0us),
        .duration = 0us,
        .activeMediaId = request.mediaId,
        .activeMediaTitle = request.title,
        .loadId = request.loadId,
        .clearError = true }));
}

void CastController::_emitStopped()
{
    _emit(state().copyWith({ .status = CastPlaybackStatus::idle,
        .position = 0us,
        .duration = 0us,
        .clearActiveMedia = true }));
}

void CastController::_failMedium(CastErrorCode code)
{
    _cancelPolling();
    _emit(state().copyWith({ .status = CastPlaybackStatus::error, .errorCode = code }));
}

double CastController::_clampedVolume(double volume)
{
    // NaN needs its own test because its comparisons are all false, so std::clamp would hand it
    // back; 1.7 becomes 1.0.
    return std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
}

void CastController::_startPolling(std::chrono::milliseconds interval)
{
    _cancelPolling();
    auto* timer = new QTimer(this);
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, this, [this] { _poll(); });
    timer->start();
    _pollTimer = timer;
}

void CastController::prepareForReload()
{
    _supersedeLoad();
    _cancelPolling();
}

void CastController::_cancelPolling()
{
    // Advances even when no timer exists: with ticket 4 taken, the counter moves to 5 and that
    // poll is stale.
    ++_pollGeneration;
    if (_pollTimer) {
        _pollTimer->stop();
        // Deletion is deferred because this can run inside the timer's own timeout, through
        // _poll().
        _pollTimer->deleteLater();
    }
    // Until the deferred deletion happens the QPointer would stay set, and isPolling() would still
    // return true.
    _pollTimer = nullptr;
}

bool CastController::_isMediumActive() const
{
    const CastPlaybackStatus status = state().status;
    return status == CastPlaybackStatus::buffering || status == CastPlaybackStatus::playing
        || status == CastPlaybackStatus::paused;
}

void CastController::_closeSession()
{
    _supersedeLoad();
    _cancelPolling();
    _closeStateStream();
}

} // namespace lumivane
