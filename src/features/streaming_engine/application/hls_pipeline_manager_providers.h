#pragma once

#include "core/registry/service_registry.h"
#include "features/streaming_engine/application/hls_pipeline_manager.h"

namespace lumivane {

// The process's one pipeline manager, built on the media backend, the local server and the
// temporary storage. Disposal ends the running session (job, bridge, registrations, directory).
extern const Provider<HlsPipelineManager> hlsPipelineManagerProvider;

} // namespace lumivane
