#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace lumivane::test {

// One HTTP response as read off the wire, framing undone.
struct HttpTestResponse
{
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // How the body was delimited: "length", "chunked", "close" or "none".
    QByteArray framing;

    std::optional<QByteArray> header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const { return header(name).has_value(); }
};

// A raw-socket HTTP/1.x client for tests: sends exactly the bytes it is given (malformed
// requests, pipelined batches) and reads responses one at a time while the event loop keeps
// running, so it can talk to a server in the same thread.
class HttpTestClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpTestClient(QObject* parent = nullptr);

    // Connects to host:port (loopback by default). `receiveBuffer` > 0 caps what the client
    // takes from the kernel until it reads (a slow reader).
    bool connectTo(quint16 port, const QString& host = QStringLiteral("127.0.0.1"),
        qint64 receiveBuffer = 0, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void send(const QByteArray& bytes);
    // Reads the next response; `headRequest` when it answers a HEAD (no body follows).
    // Nothing when the connection ends first or the time runs out.
    std::optional<HttpTestResponse> readResponse(
        bool headRequest = false, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until the server closes the connection.
    bool waitForClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Reads at least `count` raw bytes (or what came before the close or time limit).
    QByteArray readRaw(qint64 count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool isConnected() const;
    // Bytes received and not yet consumed as a response.
    const QByteArray& pending() const { return _buffer; }
    QTcpSocket& socket() { return _socket; }
    void abort() { _socket.abort(); }

    // Opens a connection, sends one request and reads its answer.
    static std::optional<HttpTestResponse> fetch(quint16 port, const QByteArray& method,
        const QByteArray& target, const QList<std::pair<QByteArray, QByteArray>>& headers = {},
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Builds "METHOD target HTTP/1.1" with Host and the given headers.
    static QByteArray request(const QByteArray& method, const QByteArray& target,
        const QList<std::pair<QByteArray, QByteArray>>& headers = {},
        const QByteArray& version = "HTTP/1.1");

private:
    // Runs the event loop until `done` holds, the peer closes or the time runs out.
    bool _waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    void _drain();
    // Parses one response from the front of _buffer; nothing while it is incomplete.
    std::optional<HttpTestResponse> _take(bool headRequest, bool closed);

    QTcpSocket _socket;
    QByteArray _buffer;
    bool _closed = false;
};

} // namespace lumivane::test
