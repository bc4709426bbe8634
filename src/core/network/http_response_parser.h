#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <memory>
#include <optional>
#include <utility>

namespace lumivane {

// One HTTP response as a device on the network sent it, framing undone.
struct DeviceHttpResponse
{
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the first header with this name (case-insensitive), or nothing.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

// Incremental parser of one HTTP/1.x response read from a device (a renderer's SOAP answer,
// a UPnP description): Content-Length, chunked and close-delimited bodies, interim 1xx
// answers skipped. The head and the body are bounded, since the peer is anyone on the LAN.
// The parsing itself is Boost.Beast's, kept out of this header.
class HttpResponseParser
{
public:
    static constexpr qsizetype headerLimit = 64 * 1024;

    enum class Result {
        // More bytes are needed.
        incomplete,
        // The whole response was read; see response().
        complete,
        // Not a valid HTTP/1.x response, or it ended before its body did.
        malformed,
        // The header block is over headerLimit, or so is a chunk's size line or the
        // trailer after the last chunk.
        headerTooLarge,
        // The body is over the limit given at construction.
        bodyTooLarge,
    };

    explicit HttpResponseParser(qint64 bodyLimit);
    ~HttpResponseParser();
    HttpResponseParser(const HttpResponseParser&) = delete;
    HttpResponseParser& operator=(const HttpResponseParser&) = delete;

    // Parses from the front of `input`, removing the bytes it consumed. Once a result other
    // than `incomplete` came, further calls return it again.
    Result feed(QByteArray& input);
    // The peer closed the connection: ends a close-delimited body, or reports a response cut
    // short as malformed.
    Result finish();
    // Whether the status line and the headers have been read.
    bool isHeaderDone() const;
    // Once complete: whether the connection may carry another exchange (HTTP/1.1 without
    // "Connection: close", or 1.0 with keep-alive, and a body that did not run to the close).
    bool keepsAlive() const;
    const DeviceHttpResponse& response() const { return _response; }

private:
    struct State;
    std::unique_ptr<State> _state;
    DeviceHttpResponse _response;
};

} // namespace lumivane
