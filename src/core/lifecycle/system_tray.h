#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace lumivane {

// One entry of the tray menu, addressed by its key.
struct TrayMenuItem
{
    QString key;
    QString label;
    bool isSeparator = false;
    bool enabled = true;
};

// The program's icon in the notification area. Operations may throw; a desktop without a
// tray is not an error (the calls then change nothing visible).
class SystemTray : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setIcon(const QString& imagePath) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setContextMenu(const QList<TrayMenuItem>& items) = 0;
    virtual void popUpContextMenu() = 0;
    virtual void destroy() = 0;

Q_SIGNALS:
    // A mouse button went down on the icon (releases are not reported).
    void mouseDown(Qt::MouseButton button);
    void menuItemClicked(const QString& key);
};

} // namespace lumivane
