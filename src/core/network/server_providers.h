#pragma once

#include "core/network/local_http_server.h"
#include "core/network/local_ip_resolver.h"
#include "core/network/local_server_status.h"
#include "core/registry/async_value.h"
#include "core/registry/service_registry.h"
#include "core/storage/temp_storage_manager.h"

namespace lumivane {

// Registry entries of the local media server.
extern const Provider<LocalIpResolver> localIpResolverProvider;
// Disposal stops the server (not awaited: stop does its work before it first waits).
extern const Provider<LocalHttpServer> localHttpServerProvider;
extern const Provider<TempStorageManager> tempStorageManagerProvider;
// Computed once: purges the temporary storage, then starts the server.
extern const Provider<AsyncValue<LocalServerStatus>> localServerStatusProvider;

} // namespace lumivane
