#include "features/cast_protocols/domain/cast_controller.h"

#include <QMetaObject>
#include <QPointer>

namespace lumivane {

CastController::CastController(TvReceiver receiver, QObject* parent)
    : QObject(parent)
    , _receiver(std::move(receiver))
{ }

CastController::~CastController() = default;

void CastController::_emit(CastSessionState state)
{
    _state = state;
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

} // namespace lumivane
