#include "features/streaming_engine/application/hls_pipeline_manager_providers.h"

#include "core/network/server_providers.h"
#include "core/utils/logger.h"
#include "features/streaming_engine/data/streaming_engine_providers.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "HlsPipelineManager" };

// Disposal cannot await, and stopping FFmpeg takes up to a few seconds: drive the purge in a
// bounded nested loop (only at teardown). The state is shared because the purge may outlive
// the loop when it runs out of time.
struct PurgeState
{
    bool done = false;
    QPointer<QEventLoop> loop;
};

QCoro::Task<> purgeAndSignal(HlsPipelineManager* manager, std::shared_ptr<PurgeState> state)
{
    try {
        co_await manager->stopAndPurge();
    } catch (const std::exception& error) {
        logger.warning(
            u"Nettoyage du pipeline impossible : %1"_s.arg(QString::fromUtf8(error.what())));
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

void purgeBlocking(HlsPipelineManager* manager)
{
    QEventLoop loop;
    auto state = std::make_shared<PurgeState>();
    state->loop = &loop;
    purgeAndSignal(manager, state);
    if (state->done)
        return;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    if (!state->done)
        logger.warning(u"Nettoyage du pipeline interrompu après 10 s"_s);
}
} // namespace

const Provider<HlsPipelineManager> hlsPipelineManagerProvider { "hlsPipelineManager",
    [](ServiceRegistry& registry) {
        MediaBackend& backend = registry.read(mediaBackendProvider);
        LocalHttpServer& server = registry.read(localHttpServerProvider);
        const TempStorageManager& storage = registry.read(tempStorageManagerProvider);
        auto manager = std::make_unique<HlsPipelineManager>(backend, server, storage);
        HlsPipelineManager* raw = manager.get();
        registry.onDispose([raw] { purgeBlocking(raw); });
        return manager;
    } };

} // namespace lumivane
