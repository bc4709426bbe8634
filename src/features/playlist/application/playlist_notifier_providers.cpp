/*
 * Defines the lazy provider that builds the PlaylistNotifier, wiring it to the playlist
 * repository, the local HTTP server and the media backend, each read through the same registry.
 */
#include "features/playlist/application/playlist_notifier_providers.h"

#include "features/media_server/application/server_providers.h"
#include "features/playlist/data/playlist_providers.h"
#include "features/streaming_engine/application/streaming_engine_providers.h"

#include <memory>

namespace lumivane {

const Provider<PlaylistNotifier> playlistProvider { "playlist",
    [](ServiceRegistry& registry) {
        return std::make_unique<PlaylistNotifier>(registry.read(playlistRepositoryProvider),
            registry.read(localHttpServerProvider), registry.read(mediaBackendProvider));
    } };

} // namespace lumivane
