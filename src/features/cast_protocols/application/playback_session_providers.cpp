/*
 * Builds the playback session from the services in the registry. The factory reads the services
 * first, then wraps their calls in small functions, so the session reaches the playlist,
 * discovery, wake lock and stores only through its Dependencies record. Playlist and discovery
 * state is read anew at every call, not copied when the session is made. The finished session goes
 * back to the registry, along with a disposal action that ends its work.
 */
#include "features/cast_protocols/application/playback_session_providers.h"

#include "core/lifecycle/background_providers.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "features/discovery/application/conversion_preference_store.h"
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/discovery/application/receiver_capability_store.h"
#include "features/media_server/application/server_providers.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "features/streaming_engine/application/hls_pipeline_manager_providers.h"
#include "features/streaming_engine/application/streaming_engine_providers.h"

namespace lumivane {

namespace {
const Logger providerLogger { "PlaybackSession" };
} // namespace

const Provider<PlaybackSessionNotifier> playbackSessionProvider { "playbackSession",
    [](ServiceRegistry& registry) {
        // The lambdas below capture these references by reference, which binds them to the
        // services themselves and not to the local names, so they stay usable after this factory
        // returns. The services must therefore outlive the session.
        PlaylistNotifier& playlist = registry.read(playlistProvider);
        DiscoveryNotifier& discovery = registry.read(discoveryProvider);
        WakelockService& wakelock = registry.read(wakelockServiceProvider);
        MobileBackgroundService& background = registry.read(mobileBackgroundServiceProvider);
        ReceiverCapabilityStore& capabilities = registry.read(receiverCapabilityStoreProvider);
        ConversionPreferenceStore& preferences = registry.read(conversionPreferenceStoreProvider);
        // Designated initializers must follow the declaration order of Dependencies, so a new
        // field goes at the matching place here. controllerFactory is left out, which makes the
        // session use makeCastController.
        PlaybackSessionNotifier::Dependencies dependencies {
            .server = registry.read(localHttpServerProvider),
            .pipeline = registry.read(hlsPipelineManagerProvider),
            .backend = registry.read(mediaBackendProvider),
            .playlistState = [&playlist] { return playlist.state(); },
            // A cast starts by selecting its item: the playlist file is brought up to date
            // first, so that what is cast is also what another reader of the file sees.
            .selectItem =
                [&playlist](const QString& id) {
                    playlist.flushPendingSave();
                    playlist.selectItem(id);
                },
            .selectNext = [&playlist] { return playlist.selectNext(); },
            .selectPrevious = [&playlist] { return playlist.selectPrevious(); },
            .selectedReceiver = [&discovery] { return discovery.state().selectedReceiver(); },
            .receiverById = [&discovery](const QString& id) -> std::optional<TvReceiver> {
                for (const TvReceiver& receiver : discovery.state().receivers) {
                    if (receiver.id == id)
                        return receiver;
                }
                // An empty result means the receiver is gone; leaving the whole function unset
                // would instead make the session keep the receiver as it was.
                return std::nullopt;
            },
            .setWakeLockEnabled
            = [&wakelock](bool enabled) { return wakelock.setEnabled(enabled); },
            .startBackgroundService
            = [&background](QString text) { return background.start(std::move(text)); },
            .stopBackgroundService = [&background] { return background.stop(); },
            .receiverCapabilities =
                [&capabilities](TvReceiver receiver) {
                    return capabilities.capabilitiesFor(std::move(receiver));
                },
            .conversionPreference
            = [&preferences](const QString& id) { return preferences.preferenceFor(id); },
            .keepResumePosition =
                [&playlist](const QString& id, std::optional<std::chrono::milliseconds> position) {
                    // The session calls this as a plain void function and cannot await the task,
                    // so it runs detached. An absent position is passed on as it is, and makes the
                    // item's next cast start over.
                    runDetachedTask(playlist.setResumePosition(id, position),
                        QStringLiteral("Position de reprise"), providerLogger);
                },
            .playlistChanges = &playlist,
            .recheckItem = [&playlist](QString id) { return playlist.recheckItem(std::move(id)); },
        };
        auto session = std::make_unique<PlaybackSessionNotifier>(std::move(dependencies));
        PlaybackSessionNotifier* raw = session.get();
        // The raw pointer stays valid when the unique_ptr is returned, since only ownership moves
        // and not the object. The action must run while the session still exists.
        registry.onDispose([raw] { raw->dispose(); });
        return session;
    } };

} // namespace lumivane
