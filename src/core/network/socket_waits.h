#pragma once

#include "core/network/http_response_parser.h"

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

// How reading one HTTP answer ended (see readHttpAnswer).
struct HttpAnswerRead
{
    enum class End {
        // The parser reached a result: complete, or one of its errors.
        parsed,
        // The peer closed the connection before sending a single byte.
        closedBeforeAnswer,
        timedOut,
        // The socket was destroyed while waiting (its owner went away).
        socketGone,
    };
    End end = End::parsed;
    HttpResponseParser::Result result = HttpResponseParser::Result::incomplete;
    // Bytes the peer sent beyond the answer.
    bool trailingBytes = false;
};

// Reads from `socket` into `parser` until the answer is complete or cannot be (a close ends a
// close-delimited body), the deadline passes, or the socket is gone. The caller checks that
// it still exists itself before using anything of its own.
QCoro::Task<HttpAnswerRead> readHttpAnswer(
    QTcpSocket* socket, HttpResponseParser& parser, QDeadlineTimer deadline);

} // namespace lumivane
