#pragma once

#include "core/network/http_response_parser.h"
#include "core/utils/completer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>
#include <utility>

class QTcpSocket;

namespace lumivane {

// An HTTP/1.1 client that keeps one connection to one device and sends every request over
// it, one at a time and in the order they were made. For peers that tie state to the
// connection: an AirPlay receiver plays a video for as long as the connection that sent
// "/play" stays open, so the commands and status requests that follow must travel on that
// same connection rather than on a pool of them.
//
// Everything a peer sends is bounded before it is kept: the head (HttpResponseParser's
// headerLimit), the body whatever its framing (Content-Length, chunked, or up to the close),
// and the socket's own buffer (readBufferBytes), so a peer that streams without end costs at
// most the limits, and the exchange fails as soon as they are passed. A failed exchange of
// any kind (time-out, oversized or malformed answer, a connection broken midway) drops the
// connection, since what comes next on it can no longer be told apart; the next request opens
// a fresh one. A request that finds its reused connection closed by the peer before any byte
// of the answer (an idle keep-alive the peer let go) is sent once more on a new connection.
//
// The request carries the caller's headers plus Host, "Accept-Encoding: identity" (answers
// are read as they come, never decompressed) and Content-Length when there is a body or the
// method is POST or PUT. Redirects are answers like any other.
//
// Failures: SocketError when the device cannot be reached or the connection breaks before an
// answer, TimeoutError when the request (its wait for its turn included) outlasts its limit,
// HttpProtocolError for a malformed or oversized answer, FormatError for a request that
// cannot be written (HEAD among them), StateError when the client is destroyed meanwhile.
// Each message starts with the label given at construction and the request
// ("AirPlay GET /playback-info : ...").
class KeepAliveHttpClient : public QObject
{
    Q_OBJECT
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Request
    {
        QByteArray method = "GET";
        // Path and query, already encoded ("/scrub?position=83.250").
        QByteArray target = "/";
        Headers headers {};
        QByteArray body {};
        // For the whole request: waiting for its turn, connecting, sending, reading.
        std::chrono::milliseconds timeout { 6000 };
    };

    // What the socket buffers ahead of the parser: the peer is held back by TCP beyond it.
    static constexpr qint64 readBufferBytes = 64 * 1024;

    // `host` is a name or an address (an IPv6 one with or without brackets).
    KeepAliveHttpClient(
        QString label, QString host, quint16 port, qint64 maxBodyBytes, QObject* parent = nullptr);
    ~KeepAliveHttpClient() override;

    QCoro::Task<DeviceHttpResponse> send(Request request);

    // Whether a connection is open now (it may still have been closed by the peer unseen).
    bool isConnected() const;

    // The bytes of the request head (request line and headers) that send() writes.
    QByteArray requestHead(const Request& request) const;

private:
    // How an exchange on an open connection ended, short of a thrown failure.
    enum class Outcome { answered, closedBeforeAnswer };

    QCoro::Task<> _takeTurn(QDeadlineTimer deadline, QString what);
    void _passTurn();
    void _handOver();
    QCoro::Task<> _connect(QDeadlineTimer deadline, QString what);
    QCoro::Task<Outcome> _exchange(
        QByteArray bytes, QDeadlineTimer deadline, QString what, DeviceHttpResponse* response);
    void _drop();

    const QString _label;
    const QString _host;
    const quint16 _port;
    const qint64 _maxBodyBytes;
    QPointer<QTcpSocket> _socket;
    // Whether a request holds the connection (or is being handed it).
    bool _busy = false;
    // Requests waiting for their turn, oldest first.
    std::deque<std::unique_ptr<Completer<bool>>> _waiting;
};

} // namespace lumivane
