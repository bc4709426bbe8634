/*
 * Defines how the service registry builds the discovery notifier and two receiver stores; the
 * store factories ignore the registry, while the notifier is constructed with it.
 */
#include "features/discovery/application/discovery_notifier_providers.h"

#include "features/discovery/application/conversion_preference_store.h"
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/receiver_capability_store.h"

namespace lumivane {

const Provider<DiscoveryNotifier> discoveryProvider { "discovery",
    [](ServiceRegistry& registry) {
        auto notifier = std::make_unique<DiscoveryNotifier>(registry);
        // Runs before the pointer is handed over, so the registry receives a notifier that is
        // already built.
        notifier->build();
        return notifier;
    } };

const Provider<ReceiverCapabilityStore> receiverCapabilityStoreProvider { "receiverCapabilityStore",
    [](ServiceRegistry&) { return std::make_unique<ReceiverCapabilityStore>(); } };

const Provider<ConversionPreferenceStore> conversionPreferenceStoreProvider {
    "conversionPreferenceStore",
    [](ServiceRegistry&) { return std::make_unique<ConversionPreferenceStore>(); }
};

} // namespace lumivane
