/*
 * Speaks HTTP over a plain TCP socket and cuts the received bytes into responses. Every wait goes
 * through _waitFor(), which moves socket data into _buffer and then tests a condition. For
 * readResponse() that condition is _take(), which parses from the front of the buffer and removes
 * a response only once it is complete. Bytes of a following pipelined response therefore stay
 * buffered for the next call.
 */
#include "support/http_test_client.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace lumivane::test {

std::optional<QByteArray> HttpTestResponse::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

HttpTestClient::HttpTestClient(QObject* parent)
    : QObject(parent)
{
    connect(&_socket, &QTcpSocket::disconnected, this, [this] {
        // Collect the last bytes before marking the connection closed, as a body delimited by the
        // close ends with them.
        _drain();
        _closed = true;
    });
}

bool HttpTestClient::connectTo(
    quint16 port, const QString& host, qint64 receiveBuffer, std::chrono::milliseconds timeout)
{
    if (receiveBuffer > 0) {
        _socket.setReadBufferSize(receiveBuffer);
        _socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(receiveBuffer));
    }
    _closed = false;
    _socket.connectToHost(host, port);
    return _waitFor([this] { return _socket.state() == QAbstractSocket::ConnectedState; }, timeout);
}

bool HttpTestClient::isConnected() const
{
    return !_closed && _socket.state() == QAbstractSocket::ConnectedState;
}

void HttpTestClient::send(const QByteArray& bytes)
{
    // The bytes are queued and go out as the event loop runs, which the waiting methods take care
    // of.
    _socket.write(bytes);
}

void HttpTestClient::_drain()
{
    if (_socket.bytesAvailable() > 0)
        _buffer += _socket.readAll();
}

bool HttpTestClient::_waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (true) {
        // Drain first, so that the condition sees everything received so far.
        _drain();
        if (done())
            return true;
        if (_closed || _socket.state() == QAbstractSocket::UnconnectedState) {
            // No more data can come, so one last drain and test decide the result without waiting
            // for the deadline.
            _drain();
            return done();
        }
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer tick;
        tick.setSingleShot(true);
        connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(&_socket, &QTcpSocket::readyRead, &loop, &QEventLoop::quit);
        connect(&_socket, &QTcpSocket::stateChanged, &loop, &QEventLoop::quit);
        // The tick wakes the loop at least every 20 ms, so the deadline is noticed even on a
        // silent connection.
        tick.start(20);
        loop.exec();
    }
}

std::optional<HttpTestResponse> HttpTestClient::_take(bool headRequest, bool closed)
{
    const qsizetype headEnd = _buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    HttpTestResponse response;
    // Splitting on the line feed leaves a carriage return on each line, which trimmed() removes.
    // "HTTP/1.1 404 Not Found" then yields 404 from its second word.
    const QList<QByteArray> lines = _buffer.left(headEnd).split('\n');
    const QList<QByteArray> statusParts = lines.value(0).trimmed().split(' ');
    response.status = statusParts.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            response.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    qsizetype bodyStart = headEnd + 4;
    // These responses end with their head even if they carry a Content-Length; waiting for that
    // many bytes would stall or swallow the next response.
    const bool noBody = headRequest || response.status == 204 || response.status == 304
        || (response.status >= 100 && response.status < 200);
    const auto encoding = response.header("Transfer-Encoding");
    const auto length = response.header("Content-Length");
    if (noBody) {
        response.framing = "none";
        _buffer.remove(0, bodyStart);
        return response;
    }
    // Chunked framing is tested before the length, so it wins when both headers are present.
    if (encoding && encoding->toLower().contains("chunked")) {
        response.framing = "chunked";
        qsizetype at = bodyStart;
        QByteArray body;
        // Nothing is removed until the last chunk is in, so an incomplete body is parsed again
        // from its start on the next try. For "4\r\nWiki\r\n0\r\n\r\n", at advances by 3, 6, 3 and
        // 2 bytes and the body is "Wiki".
        while (true) {
            const qsizetype lineEnd = _buffer.indexOf("\r\n", at);
            if (lineEnd < 0)
                return std::nullopt;
            bool ok = false;
            // Sizes are hexadecimal and anything after a semicolon is dropped: "1a;x=y" means 26
            // bytes.
            const qint64 size
                = _buffer.mid(at, lineEnd - at).split(';').value(0).toLongLong(&ok, 16);
            if (!ok)
                return std::nullopt;
            at = lineEnd + 2;
            if (size == 0) {
                if (_buffer.size() < at + 2)
                    return std::nullopt;
                if (_buffer.mid(at, 2) != "\r\n")
                    response.framing = "malformed chunks"; // no trailers from our server
                at += 2;
                break;
            }
            if (_buffer.size() < at + size + 2)
                return std::nullopt;
            body += _buffer.mid(at, size);
            if (_buffer.mid(at + size, 2) != "\r\n")
                response.framing = "malformed chunks";
            at += size + 2;
        }
        response.body = body;
        _buffer.remove(0, at);
        return response;
    }
    if (length) {
        response.framing = "length";
        const qint64 size = length->toLongLong();
        if (_buffer.size() < bodyStart + size)
            return std::nullopt;
        response.body = _buffer.mid(bodyStart, size);
        _buffer.remove(0, bodyStart + size);
        return response;
    }
    // With neither header, only the end of the connection marks the end of the body, so all that
    // is buffered belongs to it.
    response.framing = "close";
    if (!closed)
        return std::nullopt;
    response.body = _buffer.mid(bodyStart);
    _buffer.clear();
    return response;
}

std::optional<HttpTestResponse> HttpTestClient::readResponse(
    bool headRequest, std::chrono::milliseconds timeout)
{
    std::optional<HttpTestResponse> response;
    _waitFor(
        [&] {
            const bool closed = _closed || _socket.state() == QAbstractSocket::UnconnectedState;
            response = _take(headRequest, closed);
            return response.has_value();
        },
        timeout);
    return response;
}

bool HttpTestClient::waitForClosed(std::chrono::milliseconds timeout)
{
    return _waitFor(
        [this] { return _closed || _socket.state() == QAbstractSocket::UnconnectedState; },
        timeout);
}

QByteArray HttpTestClient::readRaw(qint64 count, std::chrono::milliseconds timeout)
{
    // The result of the wait is ignored: the whole buffer is returned, which may be shorter or
    // longer than count.
    _waitFor([&] { return _buffer.size() >= count; }, timeout);
    QByteArray out = _buffer;
    _buffer.clear();
    return out;
}

std::optional<HttpTestResponse> HttpTestClient::fetch(quint16 port, const QByteArray& method,
    const QByteArray& target, const QList<std::pair<QByteArray, QByteArray>>& headers,
    std::chrono::milliseconds timeout)
{
    HttpTestClient client;
    if (!client.connectTo(port))
        return std::nullopt;
    client.send(request(method, target, headers));
    // A HEAD answer has to be announced, since its head alone does not show that no body follows.
    return client.readResponse(method == "HEAD", timeout);
}

QByteArray HttpTestClient::request(const QByteArray& method, const QByteArray& target,
    const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& version)
{
    // The Host line is always written first, so a Host among the given headers is added as a
    // second one.
    QByteArray out = method + ' ' + target + ' ' + version + "\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

} // namespace lumivane::test
