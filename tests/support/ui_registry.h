#pragma once

#include "core/registry/service_registry.h"
#include "domain/media_item.h"
#include "features/discovery/domain/tv_receiver.h"
#include "features/media_server/domain/local_server_status.h"
#include "ui/stand_ins/screen_stand_ins.h"

#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace lumivane::test {

// The current row's value of a column, usable inside an expression (QFETCH declares).
template <class T> T fetch(const char* column)
{
    return *static_cast<T*>(QTest::qData(column, qMetaTypeId<T>()));
}

// A registry for the window's screens with the screen stand-ins (which keep it off the network)
// and the preferences in a temporary folder. The notifiers are the real ones; a test puts them in
// the state it needs with setState.
class UiRegistry
{
public:
    struct Options : ScreenStandIns::Options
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

    // Probe addresses asked of the stand-in prober.
    const QStringList& probed() const { return _standIns.probed; }

    static MediaItem video(const QString& id, const QString& title);
    static TvReceiver receiver(const QString& name, const QString& host, bool manual = false,
        CastProtocolType protocol = CastProtocolType::googleCast);

private:
    QTemporaryDir _folder;
    ScreenStandIns _standIns;
    ServiceRegistry _registry;
};

} // namespace lumivane::test
