#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

class QTcpSocket;
class QProcess;

namespace lumivane {

// Connects `socket` to host:port. Unlike awaiting `connected`, this fails as soon as the
// socket falls back to UnconnectedState (refused, unreachable), so a refused connection costs
// milliseconds, not the whole time limit.
// Throws SocketError on failure and TimeoutError (after aborting the socket) when the limit
// runs out. The socket must outlive the call.
QCoro::Task<> connectTcp(QTcpSocket *socket, QString host, quint16 port,
                         std::chrono::milliseconds timeout);

// Starts `program` with `arguments` (no shell) and waits until it runs or fails to start.
// Returns false at once when the program is missing or cannot be executed, and false (after
// killing it) when it has not started within `timeout`.
QCoro::Task<bool> startProcess(QProcess *process, QString program, QStringList arguments,
                               std::chrono::milliseconds timeout);

} // namespace lumivane
