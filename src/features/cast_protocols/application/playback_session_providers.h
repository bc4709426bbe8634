#pragma once

#include "core/registry/service_registry.h"
#include "features/cast_protocols/application/playback_session_notifier.h"

namespace lumivane {

// The playback session, on the local server, the pipeline manager and its media backend, the
// playlist, the discovery controller, the wake lock and the background service. Disposal ends its
// timers and subscription and starts the controller's disconnect.
extern const Provider<PlaybackSessionNotifier> playbackSessionProvider;

} // namespace lumivane
