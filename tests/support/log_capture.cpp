/*
 * Routes Qt log messages into one list shared by all live captures. The first capture built
 * empties the list and installs the handler, and the last one destroyed puts the earlier handler
 * back, so nested captures see the same lines.
 */
#include "support/log_capture.h"

#include <QtGlobal>

namespace lumivane::test {

namespace {
QList<LogCapture::Line> capturedLines;
QtMessageHandler previousHandler = nullptr;
int activeCaptures = 0;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The category pointer may be null, and is then kept as an empty string.
    capturedLines.append(
        { QString::fromUtf8(context.category ? context.category : ""), message, type });
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

LogCapture::LogCapture()
{
    if (activeCaptures++ == 0) {
        capturedLines.clear();
        previousHandler = qInstallMessageHandler(handler);
    }
}

LogCapture::~LogCapture()
{
    // The lines stay in the list after this; the next first capture drops them.
    if (--activeCaptures == 0) {
        qInstallMessageHandler(previousHandler);
        previousHandler = nullptr;
    }
}

const QList<LogCapture::Line>& LogCapture::lines() const
{
    return capturedLines;
}

bool LogCapture::contains(const QString& category, const QString& message) const
{
    return count(category, message) > 0;
}

bool LogCapture::containsFragment(const QString& category, const QString& fragment) const
{
    for (const Line& line : capturedLines) {
        if (line.category == category && line.message.contains(fragment))
            return true;
    }
    return false;
}

int LogCapture::count(const QString& category, const QString& message) const
{
    int n = 0;
    for (const Line& line : capturedLines) {
        if (line.category == category && line.message == message)
            ++n;
    }
    return n;
}

void LogCapture::clear()
{
    // Empties the list for every live capture, not just this one.
    capturedLines.clear();
}

} // namespace lumivane::test
