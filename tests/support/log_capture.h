#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace lumivane::test {

// Collects the messages logged while it exists (all categories), still printing them.
class LogCapture
{
public:
    struct Line
    {
        QString category;
        QString message;
        QtMsgType type = QtDebugMsg;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QList<Line>& lines() const;
    // Whether a message of `category` (e.g. "lumivane.LocalHttpServer") equals `message`.
    bool contains(const QString& category, const QString& message) const;
    // Whether some message of `category` contains `fragment`.
    bool containsFragment(const QString& category, const QString& fragment) const;
    int count(const QString& category, const QString& message) const;
    void clear();
};

} // namespace lumivane::test
