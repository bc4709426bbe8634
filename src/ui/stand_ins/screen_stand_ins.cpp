/*
 * Registers canned replacements for discovery, server status, burn-in support and storage in a
 * ServiceRegistry, one factory for each entry. Some factories copy the folder; others hold a
 * pointer to the ScreenStandIns object and read its options when they run, so an option changed
 * after install() still counts until its entry is built. The prober writes the addresses it is
 * given back into that same object, where the caller can read them. For this reason the object
 * must stay at its address for as long as the registry may build or use these entries.
 */
#include "ui/stand_ins/screen_stand_ins.h"

#include "features/discovery/data/discovery_providers.h"
#include "features/discovery/data/dns_sd_browser.h"
#include "features/discovery/data/manual_receiver_prober.h"
#include "features/discovery/data/mdns_discovery_source.h"
#include "features/discovery/data/ssdp_discovery_source.h"
#include "features/media_server/application/server_providers.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "features/playlist/application/thumbnail_service_providers.h"
#include "features/playlist/data/playlist_providers.h"
#include "features/playlist/data/playlist_repository.h"
#include "features/streaming_engine/application/streaming_engine_providers.h"
#include "ui/theme/accent_palette_notifier.h"
#include "ui/theme/app_locale_notifier.h"
#include "ui/theme/theme_providers.h"

#include <QCoroTimer>

#include <stdexcept>

using namespace std::chrono_literals;

namespace lumivane {

namespace {
// Finds nothing, at once.
class SilentSsdpSource : public SsdpDiscoverySource
{
public:
    void start() override { }
    void searchHost(const QString&) override { }
    QCoro::Task<QList<TvReceiver>> scan() override { co_return QList<TvReceiver> {}; }
};

// Never opens a socket and never finds anything.
class IdleDnsSdBrowser : public DnsSdBrowser
{
public:
    // These steps finish without suspending, so code that awaits them goes on as if browsing had
    // worked, and then finds no cached address.
    QCoro::Task<> ready() override { co_return; }
    QCoro::Task<> startBrowsing() override { co_return; }
    QCoro::Task<> stopBrowsing() override { co_return; }
    QCoro::Task<> resolve(DnsSdService) override { co_return; }
    std::optional<QString> cachedIpv4Address(const QString&) const override { return std::nullopt; }
};

// Gives every probe the same answer, fixed at construction. The list of addresses belongs to the
// creator and must outlive the prober.
class AnsweringProber : public ManualReceiverProber
{
public:
    AnsweringProber(bool answers, QStringList* probed)
        : _answers(answers)
        , _probed(probed)
    { }

    QCoro::Task<Result> probe(QString name, QString ip, CastProtocolType protocol) override
    {
        // Recorded before the coroutine suspends, so the address is in the list as soon as probe()
        // has been called, even while its result is pending.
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

// The parameters are taken by value because the coroutine may suspend: references to a caller's
// locals could dangle when it resumes.
QCoro::Task<LocalServerStatus> reportStatus(
    std::optional<LocalServerStatus> status, bool fails, bool delayed)
{
    // One turn of the event loop, so that a screen first sees the status loading.
    if (delayed)
        co_await QCoro::sleepFor(1ms);
    // `fails` wins over a given status, and an absent status has to throw here because the
    // dereference below needs a value. The wait comes first, so a failure can be delayed too.
    if (fails || !status)
        throw std::runtime_error("no local network");
    co_return *status;
}

QCoro::Task<bool> reportBurnIn(bool supported)
{
    co_return supported;
}
} // namespace

ScreenStandIns::ScreenStandIns()
    : ScreenStandIns(Options {})
{ }

ScreenStandIns::ScreenStandIns(Options options)
    : options(std::move(options))
{ }

void ScreenStandIns::install(ServiceRegistry& registry, const QString& folder)
{
    // The folder is copied into the factory, which may run after the caller's string is gone.
    registry.overrideWith(appLocaleProvider,
        [folder](ServiceRegistry&) { return std::make_unique<AppLocaleNotifier>(folder); });
    registry.overrideWith(accentPaletteProvider,
        [folder](ServiceRegistry&) { return std::make_unique<AccentPaletteNotifier>(folder); });
    registry.overrideWith(
        ssdpDiscoverySourceProvider, [](ServiceRegistry&) -> std::unique_ptr<SsdpDiscoverySource> {
            return std::make_unique<SilentSsdpSource>();
        });
    // The real mDNS source is kept and only the browser it creates is replaced, so the source's
    // own logic still runs.
    registry.overrideWith(mdnsDiscoverySourceProvider, [](ServiceRegistry&) {
        return std::make_unique<MdnsDiscoverySource>(
            [](const QString&) -> std::unique_ptr<DnsSdBrowser> {
                return std::make_unique<IdleDnsSdBrowser>();
            });
    });
    // `probeAnswers` is read when this factory runs; a later change does not reach a prober
    // already built.
    registry.overrideWith(manualReceiverProberProvider,
        [this](ServiceRegistry&) -> std::unique_ptr<ManualReceiverProber> {
            return std::make_unique<AnsweringProber>(options.probeAnswers, &probed);
        });
    registry.overrideWith(localServerStatusProvider, [this](ServiceRegistry&) {
        // The options are copied first so that the inner function depends on values alone and
        // gives the same status whenever it is called, whatever happens to the options later.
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
    // Pictures of the playlist's videos go to a cache in the folder, not the user's.
    registry.overrideWith(thumbnailServiceProvider, [folder](ServiceRegistry& services) {
        // The playlist comes from the registry that runs this factory, so the thumbnails follow
        // the playlist the screens show.
        return std::make_unique<ThumbnailService>(services.read(playlistProvider),
            ThumbnailService::Options {
                .cache = ThumbnailCache(folder + QStringLiteral("/thumbnails")),
                .ffmpegPath = &ThumbnailService::defaultFfmpegPath,
            });
    });
}

} // namespace lumivane
