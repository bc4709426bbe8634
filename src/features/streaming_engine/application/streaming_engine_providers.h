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

// Starts the detections a transcode needs (the working H.264 encoder, subtitle burn-in) in
// the background, so that no cast waits for them: the window and `cast` call it as they
// start. Each detection runs once per backend; later questions share its answer.
void startMediaCapabilityDetection(ServiceRegistry& registry);

} // namespace lumivane
