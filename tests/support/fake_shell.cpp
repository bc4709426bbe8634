/*
 * Records the calls made on a fake window and a fake tray as short strings, in call order, so that
 * a test can compare the whole sequence. Some calls also update plain fields, such as the
 * visibility or the latest menu.
 */
#include "support/fake_shell.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace lumivane::test {

void FakeWindow::prepare(const WindowOptions& options)
{
    // The colour is written in hexadecimal, padded with zeros to eight digits: 0x101010 gives
    // "#00101010".
    calls << u"prepare %1x%2 min %3x%4 %5 #%6"_s.arg(options.size.width())
                 .arg(options.size.height())
                 .arg(options.minimumSize.width())
                 .arg(options.minimumSize.height())
                 .arg(options.title)
                 .arg(options.backgroundColor, 8, 16, QChar(u'0'));
}

void FakeWindow::show()
{
    calls << u"show"_s;
    visible = true;
}

void FakeWindow::hide()
{
    calls << u"hide"_s;
    visible = false;
}

void FakeWindow::minimize()
{
    calls << u"minimize"_s;
}

void FakeWindow::focus()
{
    calls << u"focus"_s;
}

void FakeWindow::setPreventClose(bool prevent)
{
    calls << (prevent ? u"preventClose"_s : u"allowClose"_s);
}

void FakeWindow::destroy()
{
    calls << u"destroy"_s;
}

void FakeTray::setIcon(const QString& path)
{
    // Throws before recording, so a refused icon leaves no entry in calls.
    if (refuseIcon)
        throw std::runtime_error("no tray here");
    calls << u"icon "_s + path;
}

void FakeTray::setToolTip(const QString& text)
{
    calls << u"tooltip "_s + text;
}

void FakeTray::setContextMenu(const QList<TrayMenuItem>& items)
{
    calls << u"menu"_s;
    menu = items;
}

void FakeTray::popUpContextMenu()
{
    calls << u"popup"_s;
}

void FakeTray::destroy()
{
    calls << u"destroy"_s;
}

} // namespace lumivane::test
