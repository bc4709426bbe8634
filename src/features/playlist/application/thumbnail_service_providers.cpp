/*
 * Defines the provider of the ThumbnailService, which reads the playlist provider for its source,
 * looks up FFmpeg with defaultFfmpegPath and keeps the other options at their defaults.
 */
#include "features/playlist/application/thumbnail_service_providers.h"

#include "features/playlist/application/playlist_notifier_providers.h"

#include <memory>

namespace lumivane {

const Provider<ThumbnailService> thumbnailServiceProvider { "thumbnailService",
    [](ServiceRegistry& registry) {
        ThumbnailService::Options options;
        options.ffmpegPath = &ThumbnailService::defaultFfmpegPath;
        return std::make_unique<ThumbnailService>(registry.read(playlistProvider), options);
    } };

} // namespace lumivane
