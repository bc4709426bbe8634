/*
 * Wires FFmpeg access and its capability checks into the service registry. Reading the detection
 * entry also reads the burn-in entry, which reads the backend, so one read sets up the whole
 * chain. The encoder test and the burn-in check then overlap, and the detection value completes
 * after both. The start function creates that entry, and the finish function waits for it at exit.
 */
#include "features/streaming_engine/application/streaming_engine_providers.h"

#include "core/utils/logger.h"
#include "features/streaming_engine/data/desktop_ffmpeg_backend.h"
#include "features/streaming_engine/data/fallback_media_backend.h"
#include "features/streaming_engine/data/in_process_media_toolkit.h"
#include "features/streaming_engine/data/mobile_ffmpeg_backend.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "StreamingEngine" };

// A check that throws a std::exception counts as "not supported": whoever awaits the value gets
// false, not an error.
QCoro::Task<bool> askBurnInSupport(MediaBackend* backend)
{
    try {
        co_return co_await backend->supportsSubtitleBurnIn();
    } catch (const std::exception& e) {
        logger.warning(u"Capacité d'incrustation inconnue : %1"_s.arg(QString::fromUtf8(e.what())));
    }
    co_return false;
}

// The encoder's test encodes while the burn-in check, running since its entry was made, goes
// on beside them. Nothing but the burn-in value is touched after the first wait, and only
// while it exists: the registry may be torn down while a test encode runs.
QCoro::Task<bool> detectCapabilities(MediaBackend* backend, AsyncValue<bool>* burnIn)
{
    QPointer<AsyncValue<bool>> burnInGuard(burnIn);
    co_await backend->detectHardwareAccelerator();
    if (burnInGuard)
        co_await burnInGuard->get();
    // True says only that the detections ended: the encoder found is not passed on here, and a
    // burn-in answer of false still gives true.
    co_return true;
}

// A std::exception thrown by the encoder detection passes through detectCapabilities into the
// value; it is logged here so that it cannot interrupt the exit.
QCoro::Task<> awaitDetection(AsyncValue<bool>* detection)
{
    try {
        co_await detection->get();
    } catch (const std::exception& e) {
        logger.warning(
            u"Détection des capacités interrompue : %1"_s.arg(QString::fromUtf8(e.what())));
    }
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

const Provider<AsyncValue<bool>> mediaCapabilityDetectionProvider { "mediaCapabilityDetection",
    [](ServiceRegistry& registry) {
        MediaBackend* backend = &registry.read(mediaBackendProvider);
        // This read creates the burn-in entry if it is not there yet, so its check is under way
        // before the encoder detection begins.
        AsyncValue<bool>* burnIn = &registry.read(subtitleBurnInSupportedProvider);
        return std::make_unique<AsyncValue<bool>>([backend, burnIn]() -> QCoro::Task<bool> {
            // The lambda is not a coroutine itself: both pointers are copied into the frame of
            // detectCapabilities, which therefore needs none of the lambda's captures after it
            // suspends.
            return detectCapabilities(backend, burnIn);
        });
    } };

void startMediaCapabilityDetection(ServiceRegistry& registry)
{
    registry.read(mediaCapabilityDetectionProvider);
}

QCoro::Task<> finishMediaCapabilityDetection(ServiceRegistry& registry)
{
    // Reading without this test would create the entry, and so start the detections during the
    // exit.
    if (registry.contains(mediaCapabilityDetectionProvider))
        co_await awaitDetection(&registry.read(mediaCapabilityDetectionProvider));
}

} // namespace lumivane
