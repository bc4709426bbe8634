#pragma once

#include "core/utils/notifier.h"
#include "domain/media_item.h"
#include "features/cast_protocols/domain/cast_session_state.h"
#include "features/discovery/domain/discovery_state.h"

#include <QObject>
#include <QString>

#include <functional>

namespace lumivane {

class DesktopNotificationService;

// Tells the user, in a desktop notification, what they would otherwise miss while the window
// is hidden in the tray or behind other windows: a cast that failed, the end of the playlist,
// and the first television found while none is chosen. Each event is told once, when it
// happens; while the window has the user's attention the window itself shows it and nothing
// is sent. Texts are the catalogue's, in the interface language.
class DesktopNotices : public QObject
{
    Q_OBJECT
public:
    struct Sources
    {
        Notifier<CastSessionState>& session;
        Notifier<PlaylistState>& playlist;
        Notifier<DiscoveryState>& discovery;
        // True while the window is shown and focused.
        std::function<bool()> windowIsAttended;
        // The interface language's code ("en", "fr"...).
        std::function<QString()> languageCode;
    };

    DesktopNotices(
        Sources sources, DesktopNotificationService& notifications, QObject* parent = nullptr);

private:
    void _onSessionChanged();
    void _onDiscoveryChanged();
    void _tell(const QString& summary, const QString& body);

    Sources _sources;
    DesktopNotificationService& _notifications;
    CastPlaybackStatus _lastStatus;
    bool _hadReceivers;
};

} // namespace lumivane
