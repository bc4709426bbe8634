#pragma once

#include "core/registry/service_registry.h"
#include "domain/media_item.h"
#include "features/discovery/domain/tv_receiver.h"
#include "features/media_server/domain/local_server_status.h"
#include "support/fake_dns_sd_browser.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace lumivane::test {

// The current row's value of a column, usable inside an expression (QFETCH declares).
template <class T> T fetch(const char* column)
{
    return *static_cast<T*>(QTest::qData(column, qMetaTypeId<T>()));
}

// The fakes that keep the window's screens off the network and out of the user's files:
// discovery sources that find nothing (no multicast), a prober that answers as told, a server
// status given by the test (no port bound), the playlist file in `folder`, and burn-in
// support as told. install() puts them into a registry that has built none of these entries.
class ScreenFakes
{
public:
    struct Options
    {
        // Absent: the status computation fails, as without a local network.
        std::optional<LocalServerStatus> serverStatus = LocalServerStatus {
            .isRunning = true, .host = QStringLiteral("192.168.1.20"), .port = 8642, .error = {}
        };
        bool serverFails = false;
        // The status stays loading until the event loop has turned once (else it is known
        // as soon as it is read).
        bool serverStatusDelayed = false;
        bool burnInSupported = true;
        bool probeAnswers = true;
    };

    ScreenFakes();
    explicit ScreenFakes(Options options);
    void install(ServiceRegistry& registry, const QString& folder);

    Options options;
    // Addresses asked of the fake prober.
    QStringList probed;

private:
    FakeBrowserFactory _browsers;
};

// A registry for the window's screens with the screen fakes and the preferences in a
// temporary folder. The notifiers are the real ones; a test puts them in the state it needs
// with setState.
class UiRegistry
{
public:
    struct Options : ScreenFakes::Options
    {
        // The saved interface language; absent follows the system.
        std::optional<QString> language = std::nullopt;
    };

    UiRegistry();
    explicit UiRegistry(Options options);
    ~UiRegistry();

    ServiceRegistry& registry() { return _registry; }
    // Where the preference files and the playlist file live (seed them before first use).
    QString folder() const { return _folder.path(); }

    // Puts `items` in the playlist (first one active unless told) and ends its loading.
    void setPlaylist(QList<MediaItem> items, std::optional<QString> activeId = std::nullopt);
    // Lists `receivers` and selects the one with `selectedId`, or none.
    void setReceivers(
        QList<TvReceiver> receivers, std::optional<QString> selectedId, bool scanning = false);

    // Probe addresses asked of the fake prober.
    const QStringList& probed() const { return _fakes.probed; }

    static MediaItem video(const QString& id, const QString& title);
    static TvReceiver receiver(const QString& name, const QString& host, bool manual = false,
        CastProtocolType protocol = CastProtocolType::googleCast);

private:
    QTemporaryDir _folder;
    ScreenFakes _fakes;
    ServiceRegistry _registry;
};

} // namespace lumivane::test
