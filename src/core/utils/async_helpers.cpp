#include "core/utils/async_helpers.h"

#include "core/utils/transport_errors.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace lumivane {

QCoro::Task<> connectTcp(
    QTcpSocket* socket, QString host, quint16 port, std::chrono::milliseconds timeout)
{
    QPointer<QTcpSocket> guard(socket);
    const QDeadlineTimer deadline(timeout);
    socket->connectToHost(host, port);
    while (true) {
        if (!guard)
            throw SocketError(QStringLiteral("socket détruit pendant la connexion"));
        const auto state = socket->state();
        if (state == QAbstractSocket::ConnectedState)
            co_return;
        if (state == QAbstractSocket::UnconnectedState)
            throw SocketError(socket->errorString());
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline.remainingTimeAsDuration());
        if (remaining <= 0ms) {
            socket->abort();
            throw TimeoutError(
                QStringLiteral("connexion à %1:%2 : délai dépassé").arg(host).arg(port));
        }
        const bool changed
            = co_await waitForSignal(socket, &QAbstractSocket::stateChanged, remaining);
        if (!changed && guard && socket->state() != QAbstractSocket::ConnectedState) {
            socket->abort();
            throw TimeoutError(
                QStringLiteral("connexion à %1:%2 : délai dépassé").arg(host).arg(port));
        }
    }
}

QCoro::Task<bool> startProcess(
    QProcess* process, QString program, QStringList arguments, std::chrono::milliseconds timeout)
{
    // QProcess reports a missing program only through errorOccurred; checking first keeps the
    // common "not installed" case synchronous.
    const QFileInfo info(program);
    const QString resolved = info.isAbsolute() ? program : QStandardPaths::findExecutable(program);
    if (resolved.isEmpty() || !QFileInfo(resolved).isExecutable())
        co_return false;

    QPointer<QProcess> guard(process);
#ifdef Q_OS_LINUX
    // A child must not outlive the program: killed with SIGKILL (or any other abrupt end),
    // the program runs no clean-up, and an FFmpeg left behind would go on filling the
    // session directory. The kernel ends the child when its parent dies; the check after it
    // covers a parent that died between the fork and the prctl.
    const pid_t parent = ::getpid();
    process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
#endif
    process->setProgram(resolved);
    process->setArguments(arguments);
    process->start();
    const QDeadlineTimer deadline(timeout);
    while (true) {
        if (!guard)
            co_return false;
        switch (process->state()) {
        case QProcess::Running:
            co_return true;
        case QProcess::NotRunning:
            co_return false;
        case QProcess::Starting:
            break;
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline.remainingTimeAsDuration());
        if (remaining <= 0ms) {
            process->kill();
            co_return false;
        }
        co_await waitForSignal(process, &QProcess::stateChanged, remaining);
    }
}

} // namespace lumivane
