/*
 * Builds the playlist repository on the per-user data directory; its factory ignores the registry.
 */
#include "features/playlist/data/playlist_providers.h"

#include <memory>

namespace lumivane {

const Provider<PlaylistRepository> playlistRepositoryProvider { "playlistRepository",
    [](ServiceRegistry&) { return std::make_unique<PlaylistRepository>(); } };

} // namespace lumivane
