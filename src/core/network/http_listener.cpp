/*
 * Decides whether there is room for each accepted socket, then either wraps it in an
 * HttpConnection or answers 503 and closes it. Room is counted in total and per client address, in
 * _connectionCount and _byAddress; both change only when incomingConnection adds a connection and
 * when its closed() signal arrives. At a limit, a connection that has stalled long enough is
 * aborted to free a slot. closeAll stops listening first, then cuts connections and refused
 * sockets, which it finds as child objects.
 */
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
    // Done here, while _connectionCount and _byAddress still exist, because the closed() handlers
    // that the aborts trigger use both.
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

QString HttpListener::_addressKey(const QHostAddress& address)
{
    // An IPv4-mapped IPv6 address yields the same key as the plain IPv4 one, so a client counts
    // against one share whichever form the socket reports.
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : address.toString();
}

int HttpListener::openConnectionCount(const QHostAddress& address) const
{
    return int(_byAddress.value(_addressKey(address)).size());
}

bool HttpListener::_closeLongestStalled(const std::optional<QString>& address)
{
    HttpConnection* longest = nullptr;
    std::chrono::milliseconds longestStall { 0 };
    const auto consider = [&](const QList<QPointer<HttpConnection>>& connections) {
        for (const QPointer<HttpConnection>& connection : connections) {
            if (!connection || connection->isClosed())
                continue;
            const std::chrono::milliseconds stall = connection->stalledFor();
            // With a threshold of 15000 ms and stalls of 14000, 16000 and 40000, the first is
            // passed over and the third is chosen. A stall of 0 does not qualify even at threshold
            // 0.
            if (stall >= _stallThreshold && stall > longestStall) {
                longest = connection;
                longestStall = stall;
            }
        }
    };
    if (address) {
        consider(_byAddress.value(*address));
    } else {
        for (const auto& connections : std::as_const(_byAddress))
            consider(connections);
    }
    if (!longest)
        return false;
    // closed() fires at once and frees the slot.
    longest->abort();
    return true;
}

void HttpListener::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    const QString address = _addressKey(socket->peerAddress());
    if (_byAddress.value(address).size() >= _maxPerAddress && !_closeLongestStalled(address)) {
        _refuse(socket);
        return;
    }
    // Checked after the address limit, which may already have freed a slot: with 512 open and 32
    // from this address, one eviction leaves 511 and no second connection is closed.
    if (_connectionCount >= _maxConnections && !_closeLongestStalled(std::nullopt)) {
        _refuse(socket);
        return;
    }
    // Requests waiting behind the one being answered stay in the kernel beyond this.
    socket->setReadBufferSize(HttpConnection::inboxLimit);
    auto* connection = new HttpConnection(socket, _options, this);
    ++_connectionCount;
    _byAddress[address].append(connection);
    connect(connection, &HttpConnection::closed, this, [this, connection, address] {
        --_connectionCount;
        const auto found = _byAddress.find(address);
        if (found != _byAddress.end()) {
            found->removeIf(
                [connection](const QPointer<HttpConnection>& c) { return !c || c == connection; });
            if (found->isEmpty())
                _byAddress.erase(found);
        }
        // The signal can come from inside the connection's own abort(), so the object must outlive
        // that call.
        connection->deleteLater();
    });
    connect(connection, &HttpConnection::clientInterrupted, this, &HttpListener::clientInterrupted);
    connect(connection, &HttpConnection::responseFailed, this, &HttpListener::responseFailed);
    connect(connection, &HttpConnection::peakQueuedBytesChanged, this,
        &HttpListener::peakQueuedBytesChanged);
}

void HttpListener::_refuse(QTcpSocket* socket)
{
    // As a child of the listener the socket is reached by closeAll. It counts against neither
    // limit, and disconnectFromHost lets the queued bytes go out before disconnected() frees it.
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->write("HTTP/1.1 503 Service Unavailable\r\n"
                  "Server: Lumivane/1.0\r\n"
                  "Retry-After: 1\r\n"
                  "Content-Length: 0\r\n"
                  "Connection: close\r\n\r\n");
    socket->disconnectFromHost();
}

} // namespace lumivane
