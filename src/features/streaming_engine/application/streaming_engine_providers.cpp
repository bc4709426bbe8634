#include "features/streaming_engine/application/streaming_engine_providers.h"

#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "features/streaming_engine/data/desktop_ffmpeg_backend.h"
#include "features/streaming_engine/data/fallback_media_backend.h"
#include "features/streaming_engine/data/in_process_media_toolkit.h"
#include "features/streaming_engine/data/mobile_ffmpeg_backend.h"

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "StreamingEngine" };

QCoro::Task<bool> askBurnInSupport(MediaBackend* backend)
{
    try {
        co_return co_await backend->supportsSubtitleBurnIn();
    } catch (const std::exception& e) {
        logger.warning(u"Capacité d'incrustation inconnue : %1"_s.arg(QString::fromUtf8(e.what())));
    }
    co_return false;
}

// One call each, nothing touched after its wait: the backend may be gone by then (the
// registry torn down while a test encode ran).
QCoro::Task<> detectEncoder(MediaBackend* backend)
{
    co_await backend->detectHardwareAccelerator();
}

QCoro::Task<> detectBurnIn(AsyncValue<bool>* burnIn)
{
    co_await burnIn->get();
}
} // namespace

const Provider<MediaBackend> mediaBackendProvider { "mediaBackend",
    [](ServiceRegistry& registry) -> std::unique_ptr<MediaBackend> {
        auto backend
            = std::make_unique<FallbackMediaBackend>(std::make_unique<DesktopFfmpegBackend>(),
                std::make_unique<MobileFfmpegBackend>(std::make_shared<UnavailableMediaToolkit>()));
        FallbackMediaBackend* raw = backend.get();
        registry.onDisposeAsync([raw] { return raw->stopCurrentProcess(); });
        return backend;
    } };

const Provider<AsyncValue<bool>> subtitleBurnInSupportedProvider { "subtitleBurnInSupported",
    [](ServiceRegistry& registry) {
        MediaBackend* backend = &registry.read(mediaBackendProvider);
        return std::make_unique<AsyncValue<bool>>(
            [backend]() -> QCoro::Task<bool> { return askBurnInSupport(backend); });
    } };

void startMediaCapabilityDetection(ServiceRegistry& registry)
{
    runDetachedTask(
        detectEncoder(&registry.read(mediaBackendProvider)), u"Détection de l'encodeur"_s, logger);
    runDetachedTask(detectBurnIn(&registry.read(subtitleBurnInSupportedProvider)),
        u"Détection de l'incrustation"_s, logger);
}

} // namespace lumivane
