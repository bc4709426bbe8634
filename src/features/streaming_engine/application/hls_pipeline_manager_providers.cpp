/*
 * Registers the streaming pipeline with the service registry: the factory reads the backend,
 * server and storage it depends on, builds the manager on them, and registers an asynchronous
 * disposal that ends the running session. A cleanup error is logged there instead of being passed
 * on to the registry.
 */
#include "features/streaming_engine/application/hls_pipeline_manager_providers.h"

#include "core/utils/logger.h"
#include "features/media_server/application/server_providers.h"
#include "features/streaming_engine/application/streaming_engine_providers.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "HlsPipelineManager" };

QCoro::Task<> stopAndPurgeAtTeardown(HlsPipelineManager* manager)
{
    try {
        co_await manager->stopAndPurge();
    } catch (const std::exception& error) {
        logger.warning(
            u"Nettoyage du pipeline impossible : %1"_s.arg(QString::fromUtf8(error.what())));
    }
}
} // namespace

const Provider<HlsPipelineManager> hlsPipelineManagerProvider { "hlsPipelineManager",
    [](ServiceRegistry& registry) {
        MediaBackend& backend = registry.read(mediaBackendProvider);
        LocalHttpServer& server = registry.read(localHttpServerProvider);
        const TempStorageManager& storage = registry.read(tempStorageManagerProvider);
        auto manager = std::make_unique<HlsPipelineManager>(backend, server, storage);
        HlsPipelineManager* raw = manager.get();
        // Moving the unique_ptr out on return changes the owner, not the object's address, so the
        // captured pointer still names the manager.
        registry.onDisposeAsync([raw] { return stopAndPurgeAtTeardown(raw); });
        return manager;
    } };

} // namespace lumivane
