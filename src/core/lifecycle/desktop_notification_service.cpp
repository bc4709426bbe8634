/*
 * Sends desktop notifications over D-Bus without blocking, with at most one call under way. notify
 * sends at once or parks the message in a one-place slot; the reply handler stores the server's id
 * and sends what was parked. The next call carries that id, which is why calls must not overlap.
 */
#include "core/lifecycle/desktop_notification_service.h"

#include "core/utils/logger.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "DesktopNotificationService" };

const QString notificationsService = u"org.freedesktop.Notifications"_s;
const QString notificationsPath = u"/org/freedesktop/Notifications"_s;
const QString notificationsInterface = u"org.freedesktop.Notifications"_s;
const QString applicationName = u"Lumivane"_s;
// The server's default display time.
constexpr int serverDefaultExpiry = -1;
} // namespace

DesktopNotificationService::DesktopNotificationService(QObject* parent)
    : DesktopNotificationService(Options {}, parent)
{ }

DesktopNotificationService::DesktopNotificationService(Options options, QObject* parent)
    : QObject(parent)
    , _options(std::move(options))
{ }

void DesktopNotificationService::notify(const QString& summary, const QString& body)
{
    const Message message { summary, body };
    if (_inFlight) {
        // Overwrites what was parked: with A on its way, B then C leave only C, sent once A is
        // answered.
        _waiting = message;
        return;
    }
    _send(message);
}

void DesktopNotificationService::_send(const Message& message)
{
    const QDBusConnection bus = _options.sessionBus();
    // Nothing is marked in flight here, so a later notify asks for the bus again.
    if (!bus.isConnected()) {
        logger.debug(u"Notification non affichée : pas de bus de session"_s);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        notificationsService, notificationsPath, notificationsInterface, u"Notify"_s);
    const QString id = QString::fromLatin1(applicationId);
    const QVariantMap hints { { u"desktop-entry"_s, id } };
    // An id of 0 tells the server to open a new bubble rather than replace one.
    call << applicationName << _lastId.value_or(0u) << id << message.summary << message.body
         << QStringList {} << hints << serverDefaultExpiry;
    _inFlight = true;
    auto* watcher
        = new QDBusPendingCallWatcher(bus.asyncCall(call, int(_options.callTimeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<uint> reply = *finished;
            // After an error the earlier id stays, so the next message still asks to replace that
            // bubble.
            if (reply.isError()) {
                logger.debug(u"Notification non affichée : %1"_s.arg(reply.error().message()));
            } else {
                _lastId = reply.value();
            }
            // Cleared before _send, which sets it again; the other order would mark the new call
            // as finished.
            _inFlight = false;
            if (std::optional<Message> next = std::exchange(_waiting, std::nullopt))
                _send(*next);
            Q_EMIT callFinished();
        });
}

} // namespace lumivane
