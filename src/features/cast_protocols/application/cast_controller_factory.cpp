/*
 * Builds the controller class that matches a receiver's protocol; the playback session falls back
 * on it when given no factory, then calls connect() on the result.
 */
#include "features/cast_protocols/application/playback_session_notifier.h"

#include "domain/cast_exception.h"
#include "features/cast_protocols/data/airplay/airplay_cast_controller.h"
#include "features/cast_protocols/data/dlna/dlna_cast_controller.h"
#include "features/cast_protocols/data/google_cast/google_cast_controller.h"

using namespace Qt::StringLiterals;

namespace lumivane {

std::shared_ptr<CastController> makeCastController(const TvReceiver& receiver)
{
    switch (receiver.protocol) {
    case CastProtocolType::dlna:
        return std::make_shared<DlnaCastController>(receiver);
    case CastProtocolType::googleCast:
        return std::make_shared<GoogleCastController>(receiver);
    case CastProtocolType::airPlay:
        return std::make_shared<AirPlayCastController>(receiver);
    }
    // Only a protocol value without a case above gets here; the session's cast attempt catches the
    // exception and shows an error.
    throw CastException(CastErrorCode::tvUnreachable,
        u"Protocole non pris en charge : "_s + castProtocolName(receiver.protocol));
}

} // namespace lumivane
