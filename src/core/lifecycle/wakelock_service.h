#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace lumivane {

// Keeps the computer awake while something is being cast: the television fetches the video
// from this machine's local server, so neither the screen saver's idle actions nor suspend
// may cut it off. On Linux desktops it asks the session's screen saver
// (org.freedesktop.ScreenSaver Inhibit, released with UnInhibit) and systemd-logind
// (org.freedesktop.login1.Manager Inhibit "sleep:idle", released by closing the descriptor it
// returns). A missing bus or service is not an error: the cast simply goes on without the
// lock. Every bus call is asynchronous with a short time-out, so a bus that does not answer
// never freezes the event loop.
class WakelockService : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultCallTimeout { 2000 };

    struct Options
    {
        // How long one bus call may take before it counts as failed.
        std::chrono::milliseconds callTimeout = defaultCallTimeout;
        // The buses to use; the process's session and system buses by default.
        std::function<QDBusConnection()> sessionBus = [] { return QDBusConnection::sessionBus(); };
        std::function<QDBusConnection()> systemBus = [] { return QDBusConnection::systemBus(); };
    };

    explicit WakelockService(QObject* parent = nullptr);
    explicit WakelockService(Options options, QObject* parent = nullptr);
    ~WakelockService() override;

    // Asks for the lock (true) or releases it (false); nothing happens when `enabled` is the
    // state asked for last. Never fails. A release is sent before the first wait, so a caller
    // that cannot wait (teardown) may drop the returned task.
    QCoro::Task<> setEnabled(bool enabled);

    // The state asked for last.
    bool isEnabled() const { return _enabled; }
    // Whether the screen saver or logind currently holds a lock for us.
    bool isScreenSaverInhibited() const { return _screenSaverCookie.has_value(); }
    bool isSleepInhibited() const { return _sleepInhibitor.has_value(); }

private:
    QCoro::Task<> _inhibitScreenSaver();
    QCoro::Task<> _inhibitSleep();
    QCoro::Task<> _releaseScreenSaver();
    void _releaseSleep();

    Options _options;
    bool _enabled = false;
    std::optional<uint> _screenSaverCookie;
    std::optional<QDBusUnixFileDescriptor> _sleepInhibitor;
};

} // namespace lumivane
