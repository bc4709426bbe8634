#pragma once

#include "core/registry/service_registry.h"
#include "features/playlist/data/playlist_repository.h"

namespace lumivane {

// The single playlist repository of the application.
extern const Provider<PlaylistRepository> playlistRepositoryProvider;

} // namespace lumivane
