#pragma once

#include "core/utils/completer.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

class QTcpSocket;
class QProcess;

namespace lumivane {

// Waits until `object` emits `signal`, is destroyed, or `timeout` runs out; true when the
// signal came. Unlike awaiting qCoro(object, signal, timeout) directly, this also resumes
// when `object` is deleted during the wait (QCoro 0.8 ties both the wake-up and the timer to
// the sender): the wait goes through a relay that lives in the coroutine frame.
template <class T, class Signal>
QCoro::Task<bool> waitForSignal(T* object, Signal signal, std::chrono::milliseconds timeout)
{
    CompleterBase relay;
    bool fired = false;
    const auto onSignal = QObject::connect(object, signal, &relay, [&relay, &fired] {
        fired = true;
        Q_EMIT relay.completed();
    });
    const auto onDestroyed = QObject::connect(
        object, &QObject::destroyed, &relay, [&relay] { Q_EMIT relay.completed(); });
    co_await qCoro(&relay, &CompleterBase::completed, timeout);
    QObject::disconnect(onSignal);
    QObject::disconnect(onDestroyed);
    co_return fired;
}

// Connects `socket` to host:port. Unlike awaiting `connected`, this fails as soon as the
// socket falls back to UnconnectedState (refused, unreachable), so a refused connection costs
// milliseconds, not the whole time limit.
// Throws SocketError on failure and TimeoutError (after aborting the socket) when the limit
// runs out. The socket must outlive the call.
QCoro::Task<> connectTcp(
    QTcpSocket* socket, QString host, quint16 port, std::chrono::milliseconds timeout);

// Starts `program` with `arguments` (no shell) and waits until it runs or fails to start.
// Returns false at once when the program is missing or cannot be executed, and false (after
// killing it) when it has not started within `timeout`. On Linux the child is killed when
// this program dies, however it dies.
QCoro::Task<bool> startProcess(
    QProcess* process, QString program, QStringList arguments, std::chrono::milliseconds timeout);

} // namespace lumivane
