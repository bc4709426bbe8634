#pragma once

#include "core/registry/async_value.h"
#include "core/registry/service_registry.h"
#include "features/streaming_engine/domain/media_backend.h"

namespace lumivane {

// The media backend: FFmpeg executables, else the in-process toolkit (a FallbackMediaBackend).
// Disposal stops the running job.
extern const Provider<MediaBackend> mediaBackendProvider;
// Whether subtitles can be burned into the picture, asked once of the media backend.
extern const Provider<AsyncValue<bool>> subtitleBurnInSupportedProvider;

} // namespace lumivane
