#pragma once

#include "core/network/local_server_status.h"
#include "core/registry/service_registry.h"
#include "features/discovery/domain/tv_receiver.h"
#include "features/playlist/domain/media_item.h"
#include "support/fake_dns_sd_browser.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace lumivane::test {

// The current row's value of a column, usable inside an expression (QFETCH declares).
template <class T>
T fetch(const char* column)
{
    return *static_cast<T*>(QTest::qData(column, qMetaTypeId<T>()));
}

// A registry for the window's screens with nothing that reaches the network or the user's
// files: discovery sources that find nothing (no multicast), a prober that answers as told,
// a server status given by the test (no port bound), a playlist file in a temporary folder,
// preferences in that folder too, and burn-in support as told. The notifiers are the real
// ones; a test puts them in the state it needs with setState.
class UiRegistry
{
public:
    struct Options
    {
        // Absent: the status stays loading until the event loop has run once.
        std::optional<LocalServerStatus> serverStatus = LocalServerStatus {
            .isRunning = true, .host = QStringLiteral("192.168.1.20"), .port = 8642, .error = {} };
        bool serverFails = false;
        bool burnInSupported = true;
        bool probeAnswers = true;
        std::optional<QString> language = std::nullopt;
    };

    UiRegistry();
    explicit UiRegistry(Options options);
    ~UiRegistry();

    ServiceRegistry& registry() { return _registry; }

    // Puts `items` in the playlist (first one active unless told) and ends its loading.
    void setPlaylist(QList<MediaItem> items, std::optional<QString> activeId = std::nullopt);
    // Lists `receivers` and selects the one with `selectedId`, or none.
    void setReceivers(QList<TvReceiver> receivers, std::optional<QString> selectedId,
        bool scanning = false);

    // Probe addresses asked of the fake prober.
    QStringList probed;

    static MediaItem video(const QString& id, const QString& title);
    static TvReceiver receiver(const QString& name, const QString& host, bool manual = false,
        CastProtocolType protocol = CastProtocolType::googleCast);

private:
    QTemporaryDir _folder;
    FakeBrowserFactory _browsers;
    Options _options;
    ServiceRegistry _registry;
};

} // namespace lumivane::test
