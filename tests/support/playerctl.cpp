/*
 * Runs the playerctl command on the given bus and returns what it printed, spinning a nested event
 * loop until the process ends, fails or runs out of time.
 */
#include "support/playerctl.h"

#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace lumivane::test {

QString playerctl(const QString& busAddress, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
    process.setProcessEnvironment(environment);
    QEventLoop loop;
    // A process that fails to start emits errorOccurred but not finished, so both signals have to
    // end the loop; with finished alone, a missing playerctl would cost the full 10 s.
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    process.start(u"playerctl"_s, QStringList { u"--player=lumivane"_s } + arguments);
    loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace lumivane::test
