/*
 * Puts the tray interface on Qt's widget classes: one QSystemTrayIcon made with the object, and a
 * QMenu built anew by each setContextMenu(). Clicks travel back as signals, mouseDown for the icon
 * and menuItemClicked with the entry's key for the menu. destroy() drops both objects, and later
 * calls find null pointers and do nothing.
 */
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
#include <QPalette>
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
    // A new QPixmap has undefined pixels, so the corners outside the disc would show garbage
    // without this.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(appAccentPaletteAccentColor(defaultAppAccentPalette)));
    painter.drawEllipse(QRectF(2, 2, 60, 60));
    QPainterPath play;
    // The corners average to x = (25 + 47 + 25) / 3 ≈ 32.3 and y = 32, so the sign looks centred
    // in the 64 pixel square.
    play.moveTo(25, 18);
    play.lineTo(47, 32);
    play.lineTo(25, 46);
    play.closeSubpath();
    painter.setBrush(QColor::fromRgba(AppColors::background));
    painter.drawPath(play);
    return QIcon(pixmap);
}

// The window's colours on the widget palette roles a menu uses.
QPalette trayMenuPalette()
{
    QPalette palette;
    const QColor surface(0xFF161B24);
    const QColor text(0xFFF8FAFC);
    const QColor secondary(0xFF9CA3AF);
    const QColor raised(0xFF1F2633);
    for (const QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::Button })
        palette.setColor(role, surface);
    for (const QPalette::ColorRole role :
        { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(role, text);
    palette.setColor(QPalette::Highlight, raised);
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::Mid, QColor(0xFF2B3445));
    // Setting a role without a group colours the disabled group too, so these greys must come
    // after the loops above.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    palette.setColor(QPalette::Disabled, QPalette::Text, secondary);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    return palette;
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

// Defined here because the header only declares the two Qt classes, and unique_ptr needs them
// complete to delete them.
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
    // Drawn by the widget style, outside the window's Material theme: dark like the window.
    menu->setPalette(trayMenuPalette());
    for (const TrayMenuItem& item : items) {
        if (item.isSeparator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.label);
        action->setEnabled(item.enabled);
        // Copied for the lambda: `item` refers into the caller's list, which may be gone by the
        // time of a click.
        const QString key = item.key;
        connect(action, &QAction::triggered, this, [this, key] { Q_EMIT menuItemClicked(key); });
    }
    // The icon does not own its menu, so `_menu` keeps it alive. The icon gets the new one before
    // the assignment below deletes the old one.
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
