#include "ui/window/qt_system_tray.h"

#include "core/utils/logger.h"
#include "ui/theme/app_accent_palette.h"
#include "ui/theme/app_colors.h"

#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "QtSystemTray" };

// Drawn when the packaged image is missing (a build tree): the accent disc with a play sign.
QIcon drawnTrayIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(appAccentPaletteAccentColor(defaultAppAccentPalette)));
    painter.drawEllipse(QRectF(2, 2, 60, 60));
    QPainterPath play;
    play.moveTo(25, 18);
    play.lineTo(47, 32);
    play.lineTo(25, 46);
    play.closeSubpath();
    painter.setBrush(QColor::fromRgba(AppColors::background));
    painter.drawPath(play);
    return QIcon(pixmap);
}
} // namespace

QtSystemTray::QtSystemTray(QObject* parent)
    : SystemTray(parent)
    , _icon(std::make_unique<QSystemTrayIcon>())
{
    connect(_icon.get(), &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            // A right click opens the context menu by itself.
            if (reason == QSystemTrayIcon::Trigger)
                Q_EMIT mouseDown(Qt::LeftButton);
        });
}

QtSystemTray::~QtSystemTray() = default;

void QtSystemTray::setIcon(const QString& imagePath)
{
    if (!_icon)
        return;
    _icon->setIcon(QFileInfo(imagePath).isFile() ? QIcon(imagePath) : drawnTrayIcon());
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        logger.debug(u"Pas de zone de notification sur ce bureau"_s);
    _icon->show();
}

void QtSystemTray::setToolTip(const QString& text)
{
    if (_icon)
        _icon->setToolTip(text);
}

void QtSystemTray::setContextMenu(const QList<TrayMenuItem>& items)
{
    if (!_icon)
        return;
    auto menu = std::make_unique<QMenu>();
    for (const TrayMenuItem& item : items) {
        if (item.isSeparator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.label);
        action->setEnabled(item.enabled);
        const QString key = item.key;
        connect(action, &QAction::triggered, this, [this, key] { Q_EMIT menuItemClicked(key); });
    }
    _icon->setContextMenu(menu.get());
    _menu = std::move(menu);
}

void QtSystemTray::popUpContextMenu()
{
    if (_menu)
        _menu->popup(QCursor::pos());
}

void QtSystemTray::destroy()
{
    if (_icon)
        _icon->hide();
    _icon.reset();
    _menu.reset();
}

} // namespace lumivane
