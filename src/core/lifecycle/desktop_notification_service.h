#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace lumivane {

// Tells the user something through the desktop's notification server
// (org.freedesktop.Notifications on the session bus): one bubble at a time, each new one
// replacing the previous (replaces_id), with the program's icon and desktop entry so the
// desktop groups them under Lumivane. A missing bus or server is not an error: the message is
// simply not shown. Calls are asynchronous with a short time-out; a message asked for while
// the previous one is still on its way waits for the server's answer (its id is needed to
// replace it), and only the newest waiting message is sent.
class DesktopNotificationService : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultCallTimeout { 2000 };
    // The icon name and desktop entry installed with the program.
    static constexpr const char* applicationId = "net.orvelk.lumivane";

    struct Options
    {
        std::chrono::milliseconds callTimeout = defaultCallTimeout;
        std::function<QDBusConnection()> sessionBus = [] { return QDBusConnection::sessionBus(); };
    };

    explicit DesktopNotificationService(QObject* parent = nullptr);
    explicit DesktopNotificationService(Options options, QObject* parent = nullptr);

    // Shows `summary` and `body`, replacing the bubble shown last. Never fails.
    void notify(const QString& summary, const QString& body);

    // The server's id of the bubble shown last, none before the first answer.
    std::optional<uint> lastNotificationId() const { return _lastId; }

Q_SIGNALS:
    // A call was answered (or failed); for tests and for whoever waits for the bus.
    void callFinished();

private:
    struct Message
    {
        QString summary;
        QString body;
    };
    void _send(const Message& message);

    Options _options;
    std::optional<uint> _lastId;
    std::optional<Message> _waiting;
    bool _inFlight = false;
};

} // namespace lumivane
