/*
 * Carries out window operations on a HostWindow that it does not own. A held-back close travels
 * from closeEvent() through the window's closeRequested to the manager's signal of the same name.
 * destroy() lifts that hold, closes the window and ends the event loop.
 */
#include "ui/window/quick_window_manager.h"

#include <QCloseEvent>
#include <QColor>
#include <QCoreApplication>
#include <QScreen>

#include <stdexcept>

namespace lumivane {

void HostWindow::closeEvent(QCloseEvent* event)
{
    if (_preventClose) {
        event->ignore();
        Q_EMIT closeRequested();
        return;
    }
    QQuickWindow::closeEvent(event);
}

QuickWindowManager::QuickWindowManager(HostWindow* window, QObject* parent)
    : WindowManager(parent)
    , _window(window)
{
    connect(window, &HostWindow::closeRequested, this, &WindowManager::closeRequested);
}

// The pointer turns null when the window is deleted; callers then get an exception instead of a
// null dereference.
HostWindow* QuickWindowManager::_checkedWindow() const
{
    if (!_window)
        throw std::runtime_error("la fenêtre principale n'existe plus");
    return _window;
}

void QuickWindowManager::prepare(const WindowOptions& options)
{
    HostWindow* window = _checkedWindow();
    window->setTitle(options.title);
    window->setColor(QColor::fromRgba(options.backgroundColor));
    window->setMinimumSize(options.minimumSize);
    window->resize(options.size);
    if (options.center) {
        if (const QScreen* screen = window->screen()) {
            // For 1000x700 on an available area of 1920x1040 at the origin, the centre is (959,
            // 519) and the corner lands at (460, 170).
            QRect frame({}, options.size);
            frame.moveCenter(screen->availableGeometry().center());
            window->setPosition(frame.topLeft());
        }
    }
}

bool QuickWindowManager::isVisible() const
{
    const HostWindow* window = _checkedWindow();
    // Qt still counts a minimised window as visible, hence the second test.
    return window->isVisible() && window->visibility() != QWindow::Minimized;
}

void QuickWindowManager::show()
{
    HostWindow* window = _checkedWindow();
    if (window->visibility() == QWindow::Minimized)
        window->showNormal();
    else
        window->show();
    window->raise();
}

void QuickWindowManager::hide()
{
    _checkedWindow()->hide();
}

void QuickWindowManager::minimize()
{
    _checkedWindow()->showMinimized();
}

void QuickWindowManager::focus()
{
    HostWindow* window = _checkedWindow();
    window->raise();
    // raise() only changes the stacking order; keyboard focus has to be requested separately.
    window->requestActivate();
}

void QuickWindowManager::setSize(QSize size)
{
    _checkedWindow()->resize(size);
}

void QuickWindowManager::setAlwaysOnTop(bool onTop)
{
    HostWindow* window = _checkedWindow();
    if (window->flags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Changing the flags of a shown window hides it on some window systems.
    const bool wasVisible = window->isVisible();
    window->setFlag(Qt::WindowStaysOnTopHint, onTop);
    if (wasVisible)
        window->show();
}

void QuickWindowManager::setPreventClose(bool prevent)
{
    _checkedWindow()->setPreventClose(prevent);
}

void QuickWindowManager::destroy()
{
    if (_window) {
        // With the hold still on, close() would only emit closeRequested again and leave the
        // window open.
        _window->setPreventClose(false);
        _window->close();
    }
    // Hiding to the tray keeps the program alive (quitOnLastWindowClosed is off), so the end
    // of the window is the end of the program only by saying so.
    QCoreApplication::quit();
}

} // namespace lumivane
