#pragma once

#include "core/registry/service_registry.h"
#include "features/playlist/application/playlist_notifier.h"

namespace lumivane {

// The playlist controller; restores the playlist file when it is first read.
extern const Provider<PlaylistNotifier> playlistProvider;

} // namespace lumivane
