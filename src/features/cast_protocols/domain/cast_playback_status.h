#pragma once

#include <QString>

namespace lumivane {

// Where playback on a receiver stands, as controllers report it and the screens show it.
enum class CastPlaybackStatus { idle, connecting, buffering, playing, paused, finished, error };

// The member name ("idle", "playing"...), for logs and machine-readable output.
QString castPlaybackStatusName(CastPlaybackStatus status);

} // namespace lumivane
