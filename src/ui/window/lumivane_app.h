#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace lumivane {

class AppFrameModel;
class DesktopNotices;
class DesktopNotificationService;
class LastReceiverMemory;
class LumivaneAppState;
class MprisService;
class OpenFilesChannel;
class QtSystemTray;
class QuickWindowManager;
class ServiceRegistry;
class WindowManager;

// The root object of the program: holds the launch arguments, creates the root state and
// shows the application frame in the prepared main window.
class LumivaneApp : public QObject
{
    Q_OBJECT
public:
    LumivaneApp(QStringList launchArguments, ServiceRegistry& registry, QuickWindowManager& window,
        OpenFilesChannel& channel, QObject* parent = nullptr);
    ~LumivaneApp() override;

    const QStringList& launchArguments() const { return _launchArguments; }
    LumivaneAppState& state() const { return *_state; }

    // Loads the frame into the window; false (with the QML errors logged) when it cannot.
    // Also starts telling the desktop's notification server what happens while the window is
    // hidden or in the background.
    bool showFrame();

private:
    const QStringList _launchArguments;
    ServiceRegistry& _registry;
    QuickWindowManager& _window;
    void _rememberLastReceiver();

    std::unique_ptr<QtSystemTray> _tray;
    std::unique_ptr<LumivaneAppState> _state;
    std::unique_ptr<AppFrameModel> _frameModel;
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<QQuickItem> _frame;
    std::unique_ptr<MprisService> _mpris;
    std::unique_ptr<DesktopNotificationService> _notifications;
    std::unique_ptr<DesktopNotices> _notices;
    std::unique_ptr<LastReceiverMemory> _lastReceiver;
};

// Creates the application frame (AppFrame.qml) as the content of `window`, sized to it; the
// caller owns the result. Null, with the QML errors logged, when it cannot be loaded.
QQuickItem* createFrameIn(QQmlEngine& engine, QQuickWindow& window);

// Settings the desktop program needs before its first window: the Material style, and no end
// of the program when its last visible window closes (hidden to the tray, the program lives on
// while the tray menu or a dialog opens and closes).
void prepareDesktopApplication();

// The program's entry point: runtime bindings, window preparation, the root object inside
// the registry, then the event loop; after the orderly stop the registry is torn down.
// `onWindowReady` lets the host reach the window once it is prepared. Returns the exit code.
int runLumivane(QStringList launchArguments, OpenFilesChannel& channel,
    const std::function<void(WindowManager&)>& onWindowReady = {});

} // namespace lumivane
