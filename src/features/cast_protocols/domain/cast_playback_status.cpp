/*
 * Maps each playback status to fixed lowercase text through one switch. It has no default, so a
 * compiler that warns about unhandled enumerators can point out a new one.
 */
#include "features/cast_protocols/domain/cast_playback_status.h"

namespace lumivane {

QString castPlaybackStatusName(CastPlaybackStatus status)
{
    switch (status) {
    case CastPlaybackStatus::idle:
        return QStringLiteral("idle");
    case CastPlaybackStatus::connecting:
        return QStringLiteral("connecting");
    case CastPlaybackStatus::buffering:
        return QStringLiteral("buffering");
    case CastPlaybackStatus::playing:
        return QStringLiteral("playing");
    case CastPlaybackStatus::paused:
        return QStringLiteral("paused");
    case CastPlaybackStatus::finished:
        return QStringLiteral("finished");
    case CastPlaybackStatus::error:
        return QStringLiteral("error");
    }
    // Reaching this is undefined behaviour, so callers must pass a declared enumerator.
    Q_UNREACHABLE();
}

} // namespace lumivane
