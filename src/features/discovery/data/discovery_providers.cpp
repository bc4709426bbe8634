#include "features/discovery/data/discovery_providers.h"

#include "features/discovery/data/manual_receiver_prober.h"
#include "features/discovery/data/mdns_discovery_source.h"
#include "features/discovery/data/ssdp_discovery_source.h"

namespace lumivane {

const Provider<SsdpDiscoverySource> ssdpDiscoverySourceProvider { "ssdpDiscoverySource",
    [](ServiceRegistry&) { return std::make_unique<SsdpDiscoverySource>(); } };

const Provider<MdnsDiscoverySource> mdnsDiscoverySourceProvider { "mdnsDiscoverySource",
    [](ServiceRegistry& registry) {
        auto source = std::make_unique<MdnsDiscoverySource>();
        MdnsDiscoverySource* raw = source.get();
        // Stopping the browsers never waits (closing the socket is immediate), so the task
        // is done when this returns.
        registry.onDispose([raw] { raw->dispose(); });
        return source;
    } };

const Provider<ManualReceiverProber> manualReceiverProberProvider { "manualReceiverProber",
    [](ServiceRegistry&) { return std::make_unique<ManualReceiverProber>(); } };

} // namespace lumivane
