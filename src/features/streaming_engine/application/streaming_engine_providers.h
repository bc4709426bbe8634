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

// The detections a transcode needs (the working H.264 encoder, subtitle burn-in), run in the
// background from the entry's creation; its value is there once both have ended.
extern const Provider<AsyncValue<bool>> mediaCapabilityDetectionProvider;

// Starts those detections, so that no cast waits for them: the window and `cast` call it as
// they start. Each detection runs once per backend; later questions share its answer.
void startMediaCapabilityDetection(ServiceRegistry& registry);

// Waits for detections started with the program to end (their test encodes are bounded), so
// that the orderly exit leaves no FFmpeg of theirs running and no task of theirs suspended.
// Returns at once when none was started.
QCoro::Task<> finishMediaCapabilityDetection(ServiceRegistry& registry);

} // namespace lumivane
