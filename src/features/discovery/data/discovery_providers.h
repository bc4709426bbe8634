#pragma once

#include "core/registry/service_registry.h"

namespace lumivane {

class SsdpDiscoverySource;

// The process-wide SSDP source, with an HTTP client of its own.
extern const Provider<SsdpDiscoverySource> ssdpDiscoverySourceProvider;

} // namespace lumivane
