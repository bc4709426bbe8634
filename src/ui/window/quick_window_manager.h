/*
 * Pairs a Qt Quick window, which can turn a close into a signal, with a manager that drives it
 * through the WindowManager interface without owning it.
 */
#pragma once

#include "core/lifecycle/window_manager.h"

#include <QPointer>
#include <QQuickWindow>

namespace lumivane {

// The main window: a Qt Quick window whose close request can be held back.
class HostWindow : public QQuickWindow
{
    Q_OBJECT
public:
    using QQuickWindow::QQuickWindow;
    void setPreventClose(bool prevent) { _preventClose = prevent; }

Q_SIGNALS:
    // Emitted only while closing is held back; an allowed close passes without it.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool _preventClose = false;
};

// WindowManager on a HostWindow.
class QuickWindowManager : public WindowManager
{
    Q_OBJECT
public:
    explicit QuickWindowManager(HostWindow* window, QObject* parent = nullptr);

    HostWindow* window() const { return _window; }

    void prepare(const WindowOptions& options) override;
    bool isVisible() const override;
    void show() override;
    void hide() override;
    void minimize() override;
    void focus() override;
    void setSize(QSize size) override;
    void setAlwaysOnTop(bool onTop) override;
    void setPreventClose(bool prevent) override;
    void destroy() override;

private:
    HostWindow* _checkedWindow() const;
    // Becomes null when the window is deleted, so window() can return null where _checkedWindow()
    // throws.
    QPointer<HostWindow> _window;
};

} // namespace lumivane
