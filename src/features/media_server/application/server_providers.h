#pragma once

#include "core/network/local_ip_resolver.h"
#include "core/registry/async_value.h"
#include "core/registry/service_registry.h"
#include "core/storage/temp_storage_manager.h"
#include "features/media_server/application/local_http_server.h"
#include "features/media_server/domain/local_server_status.h"

namespace lumivane {

// Registry entries of the local media server.
extern const Provider<LocalIpResolver> localIpResolverProvider;
// Disposal stops the server (not awaited: stop does its work before it first waits).
extern const Provider<LocalHttpServer> localHttpServerProvider;
extern const Provider<TempStorageManager> tempStorageManagerProvider;
// Computed once: purges the temporary storage, then starts the server.
extern const Provider<AsyncValue<LocalServerStatus>> localServerStatusProvider;

} // namespace lumivane
