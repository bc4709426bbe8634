#pragma once

#include "core/lifecycle/system_tray.h"
#include "core/lifecycle/window_manager.h"

#include <QSize>
#include <QStringList>

namespace lumivane::test {

// The main window as the desktop shell sees it, recording what was asked of it.
class FakeWindow : public WindowManager
{
public:
    QStringList calls;
    bool visible = true;
    QSize size { 780, 620 };
    bool onTop = false;

    void prepare(const WindowOptions& options) override;
    bool isVisible() const override { return visible; }
    void show() override;
    void hide() override;
    void minimize() override;
    void focus() override;
    void setSize(QSize newSize) override { size = newSize; }
    void setAlwaysOnTop(bool top) override { onTop = top; }
    void setPreventClose(bool prevent) override;
    void destroy() override;
};

// The tray icon, recording its calls; `refuseIcon` makes setIcon fail like a broken tray.
class FakeTray : public SystemTray
{
public:
    QStringList calls;
    QList<TrayMenuItem> menu;
    bool refuseIcon = false;

    void setIcon(const QString& path) override;
    void setToolTip(const QString& text) override;
    void setContextMenu(const QList<TrayMenuItem>& items) override;
    void popUpContextMenu() override;
    void destroy() override;
};

} // namespace lumivane::test
