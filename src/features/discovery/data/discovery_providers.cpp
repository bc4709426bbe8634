#include "features/discovery/data/discovery_providers.h"

#include "features/discovery/data/ssdp_discovery_source.h"

namespace lumivane {

const Provider<SsdpDiscoverySource> ssdpDiscoverySourceProvider { "ssdpDiscoverySource",
    [](ServiceRegistry&) { return std::make_unique<SsdpDiscoverySource>(); } };

} // namespace lumivane
