/*
 * Builds the two background services, each with a registry disposal hook that turns it off.
 */
#include "core/lifecycle/background_providers.h"

#include <memory>

namespace lumivane {

const Provider<WakelockService> wakelockServiceProvider { "wakelockService",
    [](ServiceRegistry& registry) {
        auto service = std::make_unique<WakelockService>();
        // The hook keeps only this bare pointer, since ownership leaves with the returned
        // unique_ptr; it must run while the service still exists.
        WakelockService* raw = service.get();
        // Not awaited: the release is sent before the task first waits.
        registry.onDispose([raw] { raw->setEnabled(false); });
        return service;
    } };

const Provider<MobileBackgroundService> mobileBackgroundServiceProvider { "mobileBackgroundService",
    [](ServiceRegistry& registry) {
        auto service = std::make_unique<MobileBackgroundService>();
        MobileBackgroundService* raw = service.get();
        registry.onDispose([raw] { raw->stop(); });
        return service;
    } };

} // namespace lumivane
