#pragma once

#include "core/registry/service_registry.h"

namespace lumivane {

class ManualReceiverProber;
class MdnsDiscoverySource;
class SsdpDiscoverySource;

// The process-wide SSDP source, with an HTTP client of its own.
extern const Provider<SsdpDiscoverySource> ssdpDiscoverySourceProvider;
// The process-wide mDNS source over the program's own querier; disposed at teardown.
extern const Provider<MdnsDiscoverySource> mdnsDiscoverySourceProvider;
extern const Provider<ManualReceiverProber> manualReceiverProberProvider;

} // namespace lumivane
