#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lumivane {

class DesktopShellService;
class ExternalFileOpenService;
class OpenFilesChannel;
class ServiceRegistry;
class SystemTray;
class TerminationSignal;
class WindowManager;

// What the platform reports about the application as a whole.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// The root state of the program: creates the desktop shell and the opened-files service,
// binds them to the playback session, the playlist and the compact-mode flag, and stops the
// running work in order before the program ends (tray "quit", a close while idle, SIGINT,
// SIGTERM or SIGHUP, the platform tearing the program down).
class LumivaneAppState : public QObject
{
    Q_OBJECT
public:
    // The orderly stop, one step after the other; each is awaited before the next starts.
    struct ExitSteps
    {
        std::function<QCoro::Task<>()> stopSession;
        std::function<QCoro::Task<>()> stopAndPurgePipeline;
        std::function<QCoro::Task<>()> purgeTemporaryStorage;
        std::function<QCoro::Task<>()> stopServer;
    };
    // The four steps over the registry's session, pipeline manager, storage and server.
    static ExitSteps exitStepsOf(ServiceRegistry& registry);

    // The platform side: the window, the tray (either may be absent), the open-files channel,
    // how the event loop is ended, and whether termination signals are watched (only one
    // watcher may exist in a process).
    struct Platform
    {
        WindowManager* window = nullptr;
        SystemTray* tray = nullptr;
        OpenFilesChannel* channel = nullptr;
        QString trayIconPath;
        std::function<void()> quit;
        bool watchTerminationSignals = true;
    };

    LumivaneAppState(ServiceRegistry& registry, QStringList launchArguments, Platform platform,
        std::optional<ExitSteps> exitSteps = std::nullopt, QObject* parent = nullptr);
    ~LumivaneAppState() override;

    void initState();
    void dispose();
    void didChangeAppLifecycleState(AppLifecycleState state);
    // The orderly stop (as the tray's quit does), then the end of the event loop; `reason` goes
    // into the log.
    void requestQuit(QString reason);

    DesktopShellService* desktopShell() const { return _desktopShell.get(); }
    ExternalFileOpenService* externalFileOpen() const { return _externalFileOpen.get(); }

    QCoro::Task<> _cleanupBeforeExit();
    QCoro::Task<> _handleExternalFilesOpened(QStringList paths);
    QCoro::Task<> _toggleCompactMode();
    bool _isCastingActive() const;

    // Longest that the end of the event loop waits for a stop already under way.
    static constexpr int lastResortWaitMs = 5000;

Q_SIGNALS:
    void cleanupFinished();

private:
    QCoro::Task<> _cleanupThenQuit(QString reason);
    void _onAboutToQuit();

    ServiceRegistry& _registry;
    const QStringList _launchArguments;
    Platform _platform;
    ExitSteps _exitSteps;
    std::unique_ptr<DesktopShellService> _desktopShell;
    std::unique_ptr<ExternalFileOpenService> _externalFileOpen;
    std::unique_ptr<TerminationSignal> _termination;
    QMetaObject::Connection _aboutToQuit;
    int _cleanupsRunning = 0;
    bool _cleanupStarted = false;
    bool _observing = false;
};

} // namespace lumivane
