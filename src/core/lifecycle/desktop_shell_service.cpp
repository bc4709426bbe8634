/*
 * Turns window and tray signals into calls on the given callbacks, and carries out the window
 * changes the program asks for. attach connects the signals; a menu click or a close request then
 * runs as a detached task, since a signal handler cannot await. Both the menu's quit and a close
 * without a cast end in _quit, which awaits the orderly stop before destroying the window. Window
 * and tray are held weakly and checked for null before use.
 */
#include "core/lifecycle/desktop_shell_service.h"

#include "core/utils/detached_task.h"
#include "core/utils/logger.h"

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "DesktopShellService" };

// Runs a window or tray call whose failure must not reach the program.
template <class F> bool swallowing(F&& call)
{
    // The result tells the caller whether to go on: attach stops at a refused icon or tooltip,
    // other callers ignore it. Exceptions not derived from std::exception are dropped without a
    // log line.
    try {
        call();
        return true;
    } catch (const std::exception& error) {
        logger.debug(u"Appel de fenêtre ou de zone de notification refusé : %1"_s.arg(
            QString::fromUtf8(error.what())));
    } catch (...) { }
    return false;
}
} // namespace

DesktopShellService::DesktopShellService(
    WindowManager* window, SystemTray* tray, Callbacks callbacks, QString trayIconPath)
    : _window(window)
    , _tray(tray)
    , _callbacks(std::move(callbacks))
    , _trayIconPath(std::move(trayIconPath))
{ }

DesktopShellService::~DesktopShellService()
{
    *_alive = false;
    // The lambdas capture this but are bound to the window and the tray, which may outlive the
    // service, so Qt would not drop them by itself.
    for (const QMetaObject::Connection& listener : std::as_const(_listeners))
        QObject::disconnect(listener);
}

QCoro::Task<> DesktopShellService::ensureWindowInitialized(WindowManager& window)
{
    window.prepare({ .size = normalSize,
        .minimumSize = minimumSize,
        .center = true,
        .backgroundColor = initialBackgroundColor,
        .title = u"Lumivane"_s });
    window.setPreventClose(true);
    window.show();
    window.focus();
    co_return;
}

QList<TrayMenuItem> DesktopShellService::trayMenu()
{
    // The keys below must match those compared in onTrayMenuItemClick, where an unknown one does
    // nothing.
    const TrayMenuItem separator { u"separator"_s, QString(), true, false };
    return {
        { u"show_hide"_s, u"Afficher / Masquer Lumivane"_s },
        separator,
        { u"play_pause"_s, u"Lecture / Pause"_s },
        { u"stop"_s, u"Arrêter la diffusion"_s },
        separator,
        { u"compact"_s, u"Basculer en mode compact"_s },
        separator,
        { u"quit"_s, u"Quitter Lumivane"_s },
    };
}

QCoro::Task<> DesktopShellService::attach()
{
    if (_attached)
        co_return;
    // Set before any await, so a second attach cannot connect the signals twice.
    _attached = true;
    if (_window) {
        _listeners.append(QObject::connect(_window, &WindowManager::closeRequested, _window,
            [this] { runDetachedTask(onWindowClose(), u"Fermeture de la fenêtre"_s, logger); }));
    }
    if (!_tray)
        co_return;
    _listeners.append(QObject::connect(_tray, &SystemTray::mouseDown, _tray,
        [this](Qt::MouseButton button) { _onTrayMouseDown(button); }));
    _listeners.append(
        QObject::connect(_tray, &SystemTray::menuItemClicked, _tray, [this](const QString& key) {
            runDetachedTask(onTrayMenuItemClick(key), u"Menu de la zone de notification"_s, logger);
        }));
    // Each call needs the one before it: the first refusal skips the rest.
    if (!swallowing([this] { _tray->setIcon(_trayIconPath); }))
        co_return;
    if (!swallowing([this] { _tray->setToolTip(u"Lumivane"_s); }))
        co_return;
    // Reached only when icon and tooltip were accepted; onWindowClose relies on it to choose
    // between hiding and minimizing.
    _trayShown = true;
    co_await _rebuildTrayMenu();
}

QCoro::Task<> DesktopShellService::_rebuildTrayMenu()
{
    if (_tray)
        swallowing([this] { _tray->setContextMenu(trayMenu()); });
    co_return;
}

void DesktopShellService::_onTrayMouseDown(Qt::MouseButton button)
{
    if ((button == Qt::LeftButton || button == Qt::RightButton) && _tray)
        swallowing([this] { _tray->popUpContextMenu(); });
}

QCoro::Task<> DesktopShellService::onTrayMenuItemClick(QString key)
{
    if (key == u"show_hide"_s) {
        if (!_window)
            co_return;
        swallowing([this] {
            if (_window->isVisible()) {
                _window->hide();
            } else {
                _window->show();
                _window->focus();
            }
        });
    } else if (key == u"play_pause"_s) {
        co_await _callbacks.onTogglePlayPause();
    } else if (key == u"stop"_s) {
        co_await _callbacks.onStop();
    } else if (key == u"compact"_s) {
        co_await _callbacks.onToggleCompactMode();
    } else if (key == u"quit"_s) {
        co_await _quit();
    }
}

QCoro::Task<> DesktopShellService::onWindowClose()
{
    // Asked again at each close, so the same button keeps the program running during a cast and
    // quits it otherwise.
    if (_callbacks.isCastingActive()) {
        if (!_window)
            co_return;
        // Hidden only where the tray icon brings it back; without a tray (none on this
        // desktop, or the icon refused) it goes to the task bar, so the cast stays reachable.
        if (_trayShown) {
            logger.info(
                u"Fenêtre masquée : la diffusion continue depuis la zone de notification"_s);
            swallowing([this] { _window->hide(); });
        } else {
            logger.info(u"Fenêtre réduite : pas de zone de notification, la diffusion continue"_s);
            swallowing([this] { _window->minimize(); });
        }
        co_return;
    }
    co_await _quit();
}

QCoro::Task<> DesktopShellService::_quit()
{
    // The copy lives in the coroutine's frame, so it can still be read if the service is destroyed
    // while onQuit is awaited; after that wait no member may be touched before the check.
    const std::shared_ptr<bool> alive = _alive;
    co_await _callbacks.onQuit();
    if (!*alive || !_window)
        co_return;
    swallowing([this] {
        _window->setPreventClose(false);
        _window->destroy();
    });
}

QCoro::Task<> DesktopShellService::bringToFront()
{
    if (_window) {
        swallowing([this] {
            _window->show();
            _window->focus();
        });
    }
    co_return;
}

QCoro::Task<> DesktopShellService::setCompactMode(bool compact)
{
    if (_window) {
        swallowing([this, compact] {
            // Both sizes respect the minimum of 460 × 420: compact is 480 × 480, so the minimum
            // need not change with the mode.
            _window->setSize(compact ? compactSize : normalSize);
            _window->setAlwaysOnTop(compact);
        });
    }
    co_return;
}

QCoro::Task<> DesktopShellService::dispose()
{
    if (!_attached)
        co_return;
    _attached = false;
    // The signals are cut before the tray icon is destroyed, so its removal cannot call back into
    // the service.
    for (const QMetaObject::Connection& listener : std::as_const(_listeners))
        QObject::disconnect(listener);
    _listeners.clear();
    if (_tray)
        swallowing([this] { _tray->destroy(); });
}

} // namespace lumivane
