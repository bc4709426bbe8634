/*
 * Coroutines that let a caller await a QTcpSocket under one deadline instead of blocking its
 * thread. readHttpAnswer alternates between draining the socket into the parser and sleeping in
 * waitForActivity, which works out the time left anew on each call, so many small arrivals do not
 * stretch the total wait. The socket may be destroyed during such a sleep, hence the guarded
 * pointer tested after it.
 */
#include "core/network/socket_waits.h"

#include "core/utils/completer.h"

#include <QCoroSignal>
#include <QList>
#include <QPointer>
#include <QTcpSocket>

namespace lumivane {

QCoro::Task<bool> waitForActivity(QTcpSocket* socket, QDeadlineTimer deadline)
{
    const std::chrono::milliseconds timeout = remainingOf(deadline);
    if (timeout <= std::chrono::milliseconds(0))
        co_return false;
    CompleterBase relay;
    bool woke = false;
    const auto wake = [&relay, &woke] {
        woke = true;
        Q_EMIT relay.completed();
    };
    const QList<QMetaObject::Connection> connections {
        QObject::connect(socket, &QIODevice::readyRead, &relay, wake),
        QObject::connect(socket, &QAbstractSocket::disconnected, &relay, wake),
        QObject::connect(socket, &QAbstractSocket::errorOccurred, &relay, wake),
        QObject::connect(socket, &QObject::destroyed, &relay, wake),
    };
    co_await qCoro(&relay, &CompleterBase::completed, timeout);
    // The stored handles are used rather than the socket, whose destruction may be the very thing
    // that ended the wait.
    for (const auto& connection : connections)
        QObject::disconnect(connection);
    co_return woke;
}

std::chrono::milliseconds remainingOf(const QDeadlineTimer& deadline)
{
    // The cast truncates: with 0.9 ms left this gives 0, which waitForActivity takes as passed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline.remainingTimeAsDuration());
}

QCoro::Task<HttpAnswerRead> readHttpAnswer(
    QTcpSocket* socket, HttpResponseParser& parser, QDeadlineTimer deadline)
{
    const QPointer<QTcpSocket> watched(socket);
    QByteArray input;
    bool receivedAny = false;
    while (true) {
        const QByteArray more = watched->readAll();
        receivedAny = receivedAny || !more.isEmpty();
        input += more;
        HttpResponseParser::Result result = parser.feed(input);
        // The data is drained before the state is looked at, so bytes that came along with the
        // close are parsed before finish() settles the answer.
        if (result == HttpResponseParser::Result::incomplete
            && watched->state() == QAbstractSocket::UnconnectedState) {
            if (!receivedAny)
                co_return HttpAnswerRead { HttpAnswerRead::End::closedBeforeAnswer };
            result = parser.finish();
        }
        if (result != HttpResponseParser::Result::incomplete)
            co_return HttpAnswerRead { HttpAnswerRead::End::parsed, result, !input.isEmpty() };
        const bool woke = co_await waitForActivity(watched.data(), deadline);
        if (!watched)
            co_return HttpAnswerRead { HttpAnswerRead::End::socketGone };
        if (!woke)
            co_return HttpAnswerRead { HttpAnswerRead::End::timedOut };
    }
}

} // namespace lumivane
