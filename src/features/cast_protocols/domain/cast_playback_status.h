#pragma once

#include <QString>

namespace lumivane {

// Where playback on a receiver stands, as controllers report it and the screens show it.
enum class CastPlaybackStatus { idle, connecting, buffering, playing, paused, finished, error };

// The member name ("idle", "playing"...), for logs and machine-readable output.
QString castPlaybackStatusName(CastPlaybackStatus status);

// A cast is under way: connecting, buffering, playing or paused (not idle, finished or
// failed). What keeps the screen awake and shows the controls.
constexpr bool isCastActive(CastPlaybackStatus status)
{
    return status == CastPlaybackStatus::connecting || status == CastPlaybackStatus::buffering
        || status == CastPlaybackStatus::playing || status == CastPlaybackStatus::paused;
}

} // namespace lumivane
