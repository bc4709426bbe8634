#pragma once

#include "core/registry/service_registry.h"
#include "features/playlist/application/thumbnail_service.h"

namespace lumivane {

// The playlist's pictures, on the playlist and the user's thumbnail cache. Read only by the
// window (the playlist panel and the desktop's media controls); the command line never makes
// pictures.
extern const Provider<ThumbnailService> thumbnailServiceProvider;

} // namespace lumivane
