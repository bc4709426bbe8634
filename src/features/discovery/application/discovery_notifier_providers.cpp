#include "features/discovery/application/discovery_notifier_providers.h"

#include "features/discovery/application/discovery_notifier.h"

namespace lumivane {

const Provider<DiscoveryNotifier> discoveryProvider { "discovery",
    [](ServiceRegistry& registry) {
        auto notifier = std::make_unique<DiscoveryNotifier>(registry);
        notifier->build();
        return notifier;
    } };

} // namespace lumivane
