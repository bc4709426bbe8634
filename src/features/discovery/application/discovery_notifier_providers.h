#pragma once

#include "core/registry/service_registry.h"

namespace lumivane {

class DiscoveryNotifier;

// The discovery controller; discovery starts on a turn of the event loop right after its
// first read. Its tear-down is registered by the notifier itself.
extern const Provider<DiscoveryNotifier> discoveryProvider;

} // namespace lumivane
