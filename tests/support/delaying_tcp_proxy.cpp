#include "support/delaying_tcp_proxy.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace lumivane::test {

namespace {
// Passes what `from` receives on to `to`, each chunk `delay` after it arrived; closes `to`
// once `from` has closed and everything before the close has been passed on.
void relay(QTcpSocket* from, QTcpSocket* to, std::chrono::milliseconds delay)
{
    QObject::connect(from, &QTcpSocket::readyRead, to, [from, to, delay] {
        const QByteArray chunk = from->readAll();
        QPointer<QTcpSocket> target(to);
        QTimer::singleShot(delay, to, [target, chunk] {
            if (target && target->state() == QAbstractSocket::ConnectedState)
                target->write(chunk);
        });
    });
    QObject::connect(from, &QTcpSocket::disconnected, to, [to, delay] {
        QPointer<QTcpSocket> target(to);
        QTimer::singleShot(delay, to, [target] {
            if (target)
                target->disconnectFromHost();
        });
    });
}
} // namespace

DelayingTcpProxy::DelayingTcpProxy(
    QHostAddress target, quint16 targetPort, std::chrono::milliseconds delay, QObject* parent)
    : QObject(parent)
    , _target(std::move(target))
    , _targetPort(targetPort)
    , _delay(delay)
{
    QObject::connect(&_server, &QTcpServer::newConnection, this, [this] { _onConnection(); });
}

bool DelayingTcpProxy::listen()
{
    return _server.listen(QHostAddress::LocalHost, 0);
}

void DelayingTcpProxy::_onConnection()
{
    while (QTcpSocket* client = _server.nextPendingConnection()) {
        ++_connections;
        auto* upstream = new QTcpSocket(client);
        // Chunks of the client that arrive before the upstream connection is up wait in the
        // client's buffer: readyRead is only followed once connected.
        QObject::connect(upstream, &QTcpSocket::connected, client, [this, client, upstream] {
            relay(client, upstream, _delay);
            relay(upstream, client, _delay);
            if (client->bytesAvailable() > 0)
                Q_EMIT client->readyRead();
        });
        QObject::connect(upstream, &QTcpSocket::errorOccurred, client,
            [client](QAbstractSocket::SocketError) { client->disconnectFromHost(); });
        // Kept until what was under way in either direction has been passed on.
        QObject::connect(client, &QTcpSocket::disconnected, client,
            [this, client] { QTimer::singleShot(_delay * 2, client, &QObject::deleteLater); });
        upstream->connectToHost(_target, _targetPort);
    }
}

} // namespace lumivane::test
