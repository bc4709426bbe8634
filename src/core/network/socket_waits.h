#pragma once

#include <QCoroTask>
#include <QDeadlineTimer>

#include <chrono>

class QTcpSocket;

namespace lumivane {

// Waits until the socket has something new to say (data, close, error) or is destroyed, or
// the deadline passes; true unless it passed (false at once when it already has). The wait
// goes through a relay of its own: a QCoro wait on a deleted sender would never resume.
QCoro::Task<bool> waitForActivity(QTcpSocket* socket, QDeadlineTimer deadline);

// What is left of the deadline, in whole milliseconds (zero or less once it has passed).
std::chrono::milliseconds remainingOf(const QDeadlineTimer& deadline);

} // namespace lumivane
