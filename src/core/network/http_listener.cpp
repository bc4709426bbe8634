#include "core/network/http_listener.h"

#include <QTcpSocket>
#include <QTimer>

namespace lumivane {

HttpListener::HttpListener(HttpConnection::Options options, QObject* parent)
    : QTcpServer(parent)
    , _options(std::move(options))
{
    // Connections are taken in incomingConnection; the pending queue is never used.
    setMaxPendingConnections(1);
    // QTcpServer stops accepting after a failed accept (out of descriptors, say); a server
    // that televisions depend on tries again shortly instead of going deaf for good.
    connect(this, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(100, this, [this] {
            if (isListening())
                resumeAccepting();
        });
    });
}

HttpListener::~HttpListener()
{
    closeAll();
}

void HttpListener::closeAll()
{
    close();
    const auto connections = findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly);
    for (HttpConnection* connection : connections)
        connection->abort();
    const auto refused = findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket* socket : refused)
        socket->abort();
}

void HttpListener::incomingConnection(qintptr socketDescriptor)
{
    if (_connectionCount >= _maxConnections) {
        _refuse(socketDescriptor);
        return;
    }
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // Requests waiting behind the one being answered stay in the kernel beyond this.
    socket->setReadBufferSize(HttpConnection::inboxLimit);
    auto* connection = new HttpConnection(socket, _options, this);
    ++_connectionCount;
    connect(connection, &HttpConnection::closed, this, [this, connection] {
        --_connectionCount;
        connection->deleteLater();
    });
    connect(connection, &HttpConnection::clientInterrupted, this, &HttpListener::clientInterrupted);
    connect(connection, &HttpConnection::responseFailed, this, &HttpListener::responseFailed);
    connect(connection, &HttpConnection::peakQueuedBytesChanged, this,
        &HttpListener::peakQueuedBytesChanged);
}

void HttpListener::_refuse(qintptr socketDescriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write("HTTP/1.1 503 Service Unavailable\r\n"
                  "Server: Lumivane/1.0\r\n"
                  "Retry-After: 1\r\n"
                  "Content-Length: 0\r\n"
                  "Connection: close\r\n\r\n");
    socket->disconnectFromHost();
}

} // namespace lumivane
