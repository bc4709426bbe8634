#pragma once

#include "core/registry/service_registry.h"

namespace lumivane {

class ConversionPreferenceStore;
class DiscoveryNotifier;
class ReceiverCapabilityStore;

// The discovery controller; discovery starts on a turn of the event loop right after its
// first read. Its tear-down is registered by the notifier itself.
extern const Provider<DiscoveryNotifier> discoveryProvider;
// What each listed receiver plays (GetProtocolInfo answers, known models).
extern const Provider<ReceiverCapabilityStore> receiverCapabilityStoreProvider;
// The user's conversion choice per television ("receiver_conversion.txt").
extern const Provider<ConversionPreferenceStore> conversionPreferenceStoreProvider;

} // namespace lumivane
