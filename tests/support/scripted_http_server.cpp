/*
 * Accepts loopback connections and collects the bytes of each socket in its own buffer until a
 * whole request is there. The request is then recorded and handed to the handler, and the answer
 * is written from a timer once its delay has passed.
 */
#include "support/scripted_http_server.h"

#include "core/network/http_request.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace lumivane::test {

std::optional<QByteArray> ScriptedRequest::header(QByteArrayView name) const
{
    return findHttpHeader(headers, name);
}

QList<QByteArray> ScriptedRequest::headerNames() const
{
    QList<QByteArray> names;
    for (const auto& header : headers)
        names.append(header.first);
    return names;
}

ScriptedHttpServer::ScriptedHttpServer(Handler handler, QObject* parent)
    : QObject(parent)
    , _handler(std::move(handler))
{
    // Port 0 lets the system pick a free port. The number is kept in _port, so url() still names
    // the same address after close().
    if (_server.listen(QHostAddress::LocalHost, 0))
        _port = _server.serverPort();
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = _server.nextPendingConnection()) {
            // As children of this object the sockets can be found by close(), which looks them up
            // with findChildren.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                _buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

QString ScriptedHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path);
}

void ScriptedHttpServer::close()
{
    _server.close();
    for (QTcpSocket* socket : findChildren<QTcpSocket*>())
        socket->abort();
}

void ScriptedHttpServer::_read(QTcpSocket* socket)
{
    QByteArray& buffer = _buffers[socket];
    buffer += socket->readAll();
    // One read may bring part of a request or several at once, so the loop takes out whole
    // requests and leaves the rest for the next readyRead.
    while (true) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        ScriptedRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        qsizetype length = 0;
        for (const QByteArray& rawLine : lines.mid(1)) {
            const QByteArray line = rawLine.endsWith('\r') ? rawLine.chopped(1) : rawLine;
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon);
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({ name, value });
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // Nothing has been removed yet, so an incomplete body means the headers are parsed again
        // on the next read. Example: with the blank line found at 100 and a Content-Length of 20,
        // 124 bytes are needed; at 110 it returns and waits.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        // Recorded before the handler runs, so a handler that looks at requests finds the current
        // one last.
        requests.append(request);

        const ScriptedAnswer answer = _handler(request);
        // No byte is written and the socket stays open, while requests that follow on the same
        // connection are still handled.
        if (answer.hang)
            continue;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Scripted\r\n";
        for (const auto& [name, value] : answer.headers)
            reply += name + ": " + value + "\r\n";
        reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n"
            + answer.body;
        // The client may leave during the delay and its socket be deleted; the pointer is then
        // null and the reply is dropped.
        QPointer<QTcpSocket> target(socket);
        QTimer::singleShot(answer.delayMs, this, [target, reply] {
            if (target)
                target->write(reply);
        });
    }
}

} // namespace lumivane::test
