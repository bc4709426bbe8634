#include "support/ui_registry.h"

#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/media_server/application/server_providers.h"
#include "features/playlist/application/playlist_notifier.h"
#include "features/playlist/application/playlist_notifier_providers.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane::test {

UiRegistry::UiRegistry()
    : UiRegistry(Options {})
{ }

UiRegistry::UiRegistry(Options options)
    : _standIns(options)
{
    const QString folder = _folder.path();
    if (options.language) {
        QFile file(folder + u"/app_locale.txt"_s);
        if (file.open(QIODevice::WriteOnly))
            file.write(options.language->toUtf8());
    }
    _standIns.install(_registry, folder);
}

UiRegistry::~UiRegistry()
{
    // A probe of an added file still running when the registry goes would stay suspended.
    if (_registry.contains(playlistProvider)) {
        PlaylistNotifier& playlist = _registry.read(playlistProvider);
        // Queued probes count as well as running ones. qWaitFor keeps the event loop turning so
        // that they can progress; after 20 s it only warns, and disposal goes ahead.
        if (!QTest::qWaitFor(
                [&playlist] {
                    return playlist.runningProbeCount() == 0 && playlist.queuedProbeCount() == 0;
                },
                20000))
            qWarning("The playlist's probes did not end within 20 s");
    }
    // The wait starts only if the registry holds the status provider; a status that is still
    // loading after 5 s gives a warning and does not stop the teardown.
    if (_registry.contains(localServerStatusProvider)
        && !QTest::qWaitFor(
            [this] { return !_registry.read(localServerStatusProvider).isLoading(); }, 5000))
        qWarning("The server status did not settle within 5 s");
    _registry.dispose();
}

void UiRegistry::setPlaylist(QList<MediaItem> items, std::optional<QString> activeId)
{
    PlaylistNotifier& playlist = _registry.read(playlistProvider);
    // The restore of the (empty) playlist file would replace these items afterwards.
    if (!QTest::qWaitFor([&playlist] { return playlist.isRestoreCompleted(); }, 5000))
        qWarning("The playlist restore did not end within 5 s");
    // Without an id the first item becomes active: items a and b make a active. With an empty list
    // the id stays unset, and clearActiveItem below keeps an earlier active item from carrying
    // over.
    if (!activeId && !items.isEmpty())
        activeId = items.first().id;
    PlaylistState state = playlist.state().copyWith({ .items = items,
        .activeItemId = activeId,
        .isLoading = false,
        .clearActiveItem = !activeId });
    playlist.setState(state);
}

void UiRegistry::setReceivers(
    QList<TvReceiver> receivers, std::optional<QString> selectedId, bool scanning)
{
    DiscoveryNotifier& discovery = _registry.read(discoveryProvider);
    // Replaces the whole receiver list. Without a selected id the selection is cleared explicitly,
    // so one from an earlier call does not survive.
    discovery.setState(discovery.state().copyWith({ .receivers = receivers,
        .selectedReceiverId = selectedId,
        .isScanning = scanning,
        .clearSelected = !selectedId }));
}

// Describes a file without creating one: the path is made from the title, so "Film" gives
// /videos/Film.mp4. Tests that need a readable file cannot use this item.
MediaItem UiRegistry::video(const QString& id, const QString& title)
{
    MediaItem item;
    item.id = id;
    item.filePath = u"/videos/"_s + title + u".mp4"_s;
    item.title = title;
    // Exactly 700 MiB (700 × 1,048,576 bytes).
    item.fileSizeBytes = 734003200;
    // 5,025 s, which is 1 h 23 min 45 s, so hours, minutes and seconds all differ from zero when
    // shown.
    item.duration = std::chrono::milliseconds(5025000);
    item.width = 1920;
    item.height = 1080;
    return item;
}

// The port follows from the protocol's default, so a test that needs another port has to build its
// receiver itself.
TvReceiver UiRegistry::receiver(
    const QString& name, const QString& host, bool manual, CastProtocolType protocol)
{
    return TvReceiver::make(name, host, castProtocolDefaultPort(protocol), protocol, std::nullopt,
        std::nullopt, manual);
}

} // namespace lumivane::test
