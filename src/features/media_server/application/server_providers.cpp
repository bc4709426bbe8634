/*
 * Wires the media server's objects into the registry. The server is built on the resolver entry,
 * and the status entry takes both the server and the storage manager, then gives AsyncValue a task
 * that empties temporary storage before the server starts.
 */
#include "features/media_server/application/server_providers.h"

namespace lumivane {

namespace {
QCoro::Task<LocalServerStatus> purgeThenStart(TempStorageManager* storage, LocalHttpServer* server)
{
    // The purge is awaited first, so it has ended before the server listens; if it throws, start
    // is not reached.
    co_await storage->purgeAll();
    co_return co_await server->start();
}
} // namespace

const Provider<LocalIpResolver> localIpResolverProvider { "localIpResolver",
    [](ServiceRegistry&) { return std::make_unique<LocalIpResolver>(); } };

const Provider<LocalHttpServer> localHttpServerProvider { "localHttpServer",
    [](ServiceRegistry& registry) {
        auto server = std::make_unique<LocalHttpServer>(&registry.read(localIpResolverProvider));
        LocalHttpServer* raw = server.get();
        // Ownership leaves with the return, so the callback holds a raw pointer and relies on
        // running while the server still exists.
        registry.onDispose([raw] { raw->stop(); });
        return server;
    } };

const Provider<TempStorageManager> tempStorageManagerProvider { "tempStorageManager",
    [](ServiceRegistry&) { return std::make_unique<TempStorageManager>(); } };

const Provider<AsyncValue<LocalServerStatus>> localServerStatusProvider { "localServerStatus",
    [](ServiceRegistry& registry) {
        LocalHttpServer* server = &registry.read(localHttpServerProvider);
        TempStorageManager* storage = &registry.read(tempStorageManagerProvider);
        return std::make_unique<AsyncValue<LocalServerStatus>>(
            [server, storage] { return purgeThenStart(storage, server); });
    } };

} // namespace lumivane
