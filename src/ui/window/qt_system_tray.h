#pragma once

#include "core/lifecycle/system_tray.h"

#include <QHash>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace lumivane {

// SystemTray on QSystemTrayIcon. On a desktop without a notification area (a bare X server,
// the offscreen platform) every call still succeeds and simply shows nothing.
class QtSystemTray : public SystemTray
{
    Q_OBJECT
public:
    explicit QtSystemTray(QObject* parent = nullptr);
    ~QtSystemTray() override;

    void setIcon(const QString& imagePath) override;
    void setToolTip(const QString& text) override;
    void setContextMenu(const QList<TrayMenuItem>& items) override;
    void popUpContextMenu() override;
    void destroy() override;

private:
    std::unique_ptr<QSystemTrayIcon> _icon;
    std::unique_ptr<QMenu> _menu;
};

} // namespace lumivane
