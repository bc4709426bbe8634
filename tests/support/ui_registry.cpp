#include "support/ui_registry.h"

#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/discovery/data/discovery_providers.h"
#include "features/discovery/data/manual_receiver_prober.h"
#include "features/discovery/data/mdns_discovery_source.h"
#include "features/discovery/data/ssdp_discovery_source.h"
#include "features/media_server/application/server_providers.h"
#include "features/playlist/application/playlist_notifier.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "features/playlist/application/thumbnail_service_providers.h"
#include "features/playlist/data/playlist_providers.h"
#include "features/playlist/data/playlist_repository.h"
#include "features/streaming_engine/application/streaming_engine_providers.h"
#include "ui/theme/accent_palette_notifier.h"
#include "ui/theme/app_locale_notifier.h"
#include "ui/theme/theme_providers.h"

#include <QCoroTimer>
#include <QFile>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane::test {

namespace {
// Finds nothing, at once: no datagram leaves the process.
class SilentSsdpSource : public SsdpDiscoverySource
{
public:
    void start() override { }
    void searchHost(const QString&) override { }
    QCoro::Task<QList<TvReceiver>> scan() override { co_return QList<TvReceiver> {}; }
};

class AnsweringProber : public ManualReceiverProber
{
public:
    AnsweringProber(bool answers, QStringList* probed)
        : _answers(answers)
        , _probed(probed)
    { }

    QCoro::Task<Result> probe(QString name, QString ip, CastProtocolType protocol) override
    {
        _probed->append(ip);
        co_await QCoro::sleepFor(1ms);
        const int port = castProtocolDefaultPort(protocol);
        co_return Result { .reachable = _answers,
            .receiver = TvReceiver::make(
                name.isEmpty() ? ip : name, ip, port, protocol, std::nullopt, std::nullopt, true) };
    }

private:
    bool _answers;
    QStringList* _probed;
};

QCoro::Task<LocalServerStatus> reportStatus(
    std::optional<LocalServerStatus> status, bool fails, bool delayed)
{
    // One turn of the event loop, so that a screen first sees the status loading.
    if (delayed)
        co_await QCoro::sleepFor(1ms);
    if (fails || !status)
        throw std::runtime_error("no local network");
    co_return *status;
}

QCoro::Task<bool> reportBurnIn(bool supported)
{
    co_return supported;
}
} // namespace

UiRegistry::UiRegistry()
    : UiRegistry(Options {})
{ }

UiRegistry::UiRegistry(Options options)
    : _fakes(options)
{
    const QString folder = _folder.path();
    if (options.language) {
        QFile file(folder + u"/app_locale.txt"_s);
        if (file.open(QIODevice::WriteOnly))
            file.write(options.language->toUtf8());
    }
    _registry.overrideWith(appLocaleProvider,
        [folder](ServiceRegistry&) { return std::make_unique<AppLocaleNotifier>(folder); });
    _registry.overrideWith(accentPaletteProvider,
        [folder](ServiceRegistry&) { return std::make_unique<AccentPaletteNotifier>(folder); });
    _fakes.install(_registry, folder);
}

ScreenFakes::ScreenFakes()
    : ScreenFakes(Options {})
{ }

ScreenFakes::ScreenFakes(Options options)
    : options(std::move(options))
{ }

void ScreenFakes::install(ServiceRegistry& registry, const QString& folder)
{
    registry.overrideWith(
        ssdpDiscoverySourceProvider, [](ServiceRegistry&) -> std::unique_ptr<SsdpDiscoverySource> {
            return std::make_unique<SilentSsdpSource>();
        });
    registry.overrideWith(mdnsDiscoverySourceProvider, [this](ServiceRegistry&) {
        return std::make_unique<MdnsDiscoverySource>(_browsers.factory());
    });
    registry.overrideWith(manualReceiverProberProvider,
        [this](ServiceRegistry&) -> std::unique_ptr<ManualReceiverProber> {
            return std::make_unique<AnsweringProber>(options.probeAnswers, &probed);
        });
    registry.overrideWith(localServerStatusProvider, [this](ServiceRegistry&) {
        const std::optional<LocalServerStatus> status = options.serverStatus;
        const bool fails = options.serverFails;
        const bool delayed = options.serverStatusDelayed;
        return std::make_unique<AsyncValue<LocalServerStatus>>(
            [status, fails, delayed] { return reportStatus(status, fails, delayed); });
    });
    registry.overrideWith(subtitleBurnInSupportedProvider, [this](ServiceRegistry&) {
        const bool supported = options.burnInSupported;
        return std::make_unique<AsyncValue<bool>>([supported] { return reportBurnIn(supported); });
    });
    registry.overrideWith(playlistRepositoryProvider,
        [folder](ServiceRegistry&) { return std::make_unique<PlaylistRepository>(folder); });
    // Pictures of the test's clips go to a cache of the test's own.
    registry.overrideWith(thumbnailServiceProvider, [folder](ServiceRegistry& services) {
        return std::make_unique<ThumbnailService>(services.read(playlistProvider),
            ThumbnailService::Options {
                .cache = ThumbnailCache(folder + QStringLiteral("/thumbnails")),
                .ffmpegPath = &ThumbnailService::defaultFfmpegPath,
            });
    });
}

UiRegistry::~UiRegistry()
{
    // A probe of an added file still running when the registry goes would stay suspended.
    if (_registry.contains(playlistProvider)) {
        PlaylistNotifier& playlist = _registry.read(playlistProvider);
        if (!QTest::qWaitFor(
                [&playlist] {
                    return playlist.runningProbeCount() == 0 && playlist.queuedProbeCount() == 0;
                },
                20000))
            qWarning("The playlist's probes did not end within 20 s");
    }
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
    discovery.setState(discovery.state().copyWith({ .receivers = receivers,
        .selectedReceiverId = selectedId,
        .isScanning = scanning,
        .clearSelected = !selectedId }));
}

MediaItem UiRegistry::video(const QString& id, const QString& title)
{
    MediaItem item;
    item.id = id;
    item.filePath = u"/videos/"_s + title + u".mp4"_s;
    item.title = title;
    item.fileSizeBytes = 734003200;
    item.duration = std::chrono::milliseconds(5025000);
    item.width = 1920;
    item.height = 1080;
    return item;
}

TvReceiver UiRegistry::receiver(
    const QString& name, const QString& host, bool manual, CastProtocolType protocol)
{
    return TvReceiver::make(name, host, castProtocolDefaultPort(protocol), protocol, std::nullopt,
        std::nullopt, manual);
}

} // namespace lumivane::test
