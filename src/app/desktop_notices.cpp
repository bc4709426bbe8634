/*
 * Turns changes of the cast session and of discovery into desktop notifications. Each handler
 * compares the new state with the one remembered from the previous change, so a transition is
 * reported and a repeated state is not; _tell then drops the message if the window is attended.
 */
#include "app/desktop_notices.h"

#include "core/lifecycle/desktop_notification_service.h"
#include "l10n/app_localizations.h"

namespace lumivane {

namespace {
// An unsupported language falls back to English.
AppLocalizations catalogueFor(const QString& languageCode)
{
    return AppLocalizations::load(AppLocalizations::isSupported(languageCode)
            ? QStringView(languageCode)
            : QStringView(u"en"));
}
} // namespace

DesktopNotices::DesktopNotices(
    Sources sources, DesktopNotificationService& notifications, QObject* parent)
    : QObject(parent)
    , _sources(std::move(sources))
    , _notifications(notifications)
    , _lastStatus(_sources.session.state().status)
    , _hadReceivers(!_sources.discovery.state().receivers.isEmpty())
{
    // The remembered values were taken from the current states, so receivers or an error already
    // present at construction are not announced.
    connect(&_sources.session, &NotifierBase::changed, this, &DesktopNotices::_onSessionChanged);
    connect(
        &_sources.discovery, &NotifierBase::changed, this, &DesktopNotices::_onDiscoveryChanged);
}

void DesktopNotices::_onSessionChanged()
{
    const CastSessionState& session = _sources.session.state();
    const CastPlaybackStatus previous = std::exchange(_lastStatus, session.status);
    if (session.status == previous)
        return;
    const AppLocalizations catalogue = catalogueFor(_sources.languageCode());
    // An error without a code has no text to show and ends at the next test without a
    // notification.
    if (session.status == CastPlaybackStatus::error && session.errorCode) {
        _tell(catalogue.playbackError(),
            catalogue.errorMessage(*session.errorCode, session.errorArg));
        return;
    }
    if (session.status != CastPlaybackStatus::finished)
        return;
    // The end of the list: the medium that finished is the last item (autoplay has nothing
    // left to start).
    const QList<MediaItem>& items = _sources.playlist.state().items;
    if (!items.isEmpty() && session.activeMediaId == items.last().id)
        _tell(catalogue.playbackFinished(), catalogue.playlistEnded());
}

void DesktopNotices::_onDiscoveryChanged()
{
    const DiscoveryState& discovery = _sources.discovery.state();
    const bool hasReceivers = !discovery.receivers.isEmpty();
    // True when the list goes from empty to non-empty. One receiver becoming two gives false;
    // emptying and filling again gives true. The exchange is skipped for an empty list, so the
    // next line records that case.
    const bool first = hasReceivers && !std::exchange(_hadReceivers, hasReceivers);
    _hadReceivers = hasReceivers;
    if (!first || discovery.selectedReceiverId)
        return;
    const AppLocalizations catalogue = catalogueFor(_sources.languageCode());
    _tell(catalogue.tvFoundTitle(), catalogue.tvFoundBody(discovery.receivers.first().name));
}

void DesktopNotices::_tell(const QString& summary, const QString& body)
{
    // A message held back here is dropped, not queued for later.
    if (_sources.windowIsAttended && _sources.windowIsAttended())
        return;
    _notifications.notify(summary, body);
}

} // namespace lumivane
