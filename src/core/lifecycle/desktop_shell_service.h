#pragma once

#include "core/lifecycle/system_tray.h"
#include "core/lifecycle/window_manager.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

namespace lumivane {

// The program on the desktop: its main window and its tray icon. Keeps the window from
// closing while a cast runs (it hides to the tray instead), offers the tray menu, switches
// between the normal window and the small always-on-top one (compact mode), and brings the
// window forward when files are opened. It reaches the rest of the program only through the
// callbacks it is given. Window and tray failures are swallowed: the program keeps working
// without them.
class DesktopShellService
{
public:
    static constexpr QSize normalSize { 780, 620 };
    static constexpr QSize minimumSize { 460, 420 };
    static constexpr QSize compactSize { 480, 480 };
    static constexpr quint32 initialBackgroundColor = 0xFF0B0E14;

    struct Callbacks
    {
        std::function<QCoro::Task<>()> onTogglePlayPause;
        std::function<QCoro::Task<>()> onStop;
        std::function<QCoro::Task<>()> onToggleCompactMode;
        // The orderly stop before the program ends.
        std::function<QCoro::Task<>()> onQuit;
        std::function<bool()> isCastingActive;
    };

    DesktopShellService(
        WindowManager* window, SystemTray* tray, Callbacks callbacks, QString trayIconPath);
    ~DesktopShellService();
    DesktopShellService(const DesktopShellService&) = delete;
    DesktopShellService& operator=(const DesktopShellService&) = delete;

    // Prepares the window (size, centred, minimum size, background, title), turns on close
    // prevention, shows and focuses it; before any screen is built.
    static QCoro::Task<> ensureWindowInitialized(WindowManager& window);

    // The tray menu, in order: show/hide, play/pause, stop, compact, quit, with separators.
    static QList<TrayMenuItem> trayMenu();

    bool isAttached() const { return _attached; }

    // Listens to the window and the tray, and installs the tray icon, tooltip and menu.
    QCoro::Task<> attach();
    QCoro::Task<> onTrayMenuItemClick(QString key);
    QCoro::Task<> onWindowClose();
    QCoro::Task<> bringToFront();
    QCoro::Task<> setCompactMode(bool compact);
    QCoro::Task<> dispose();

private:
    QCoro::Task<> _rebuildTrayMenu();
    QCoro::Task<> _quit();
    void _onTrayMouseDown(Qt::MouseButton button);

    QPointer<WindowManager> _window;
    QPointer<SystemTray> _tray;
    Callbacks _callbacks;
    QString _trayIconPath;
    bool _attached = false;
    // The tray icon is up (a tray exists and took the icon and tooltip).
    bool _trayShown = false;
    QList<QMetaObject::Connection> _listeners;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace lumivane
