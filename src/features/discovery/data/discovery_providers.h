#pragma once

#include "core/registry/service_registry.h"

namespace lumivane {

class ManualReceiverProber;
class MdnsDiscoverySource;
class ReceiverCapabilityStore;
class ConversionPreferenceStore;
class SsdpDiscoverySource;

// The process-wide SSDP source, with an HTTP client of its own.
extern const Provider<SsdpDiscoverySource> ssdpDiscoverySourceProvider;
// The process-wide mDNS source over the program's own querier; disposed at teardown.
extern const Provider<MdnsDiscoverySource> mdnsDiscoverySourceProvider;
extern const Provider<ManualReceiverProber> manualReceiverProberProvider;
// What each listed receiver plays (GetProtocolInfo answers, known models).
extern const Provider<ReceiverCapabilityStore> receiverCapabilityStoreProvider;
// The user's conversion choice per television ("receiver_conversion.txt").
extern const Provider<ConversionPreferenceStore> conversionPreferenceStoreProvider;

} // namespace lumivane
