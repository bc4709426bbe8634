#pragma once

#include "core/network/http_response_parser.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <utility>

namespace lumivane {

// A plain HTTP/1.1 client for the devices the program drives on the LAN (UPnP renderers and
// their descriptions; other receivers later). One exchange per connection, and the request
// carries exactly the headers the caller gives plus Host, Content-Length (when there is a
// body), "Accept-Encoding: identity" (a device's answer is parsed as it comes, never
// decompressed), the program's User-Agent and "Connection: close": nothing of a browser's
// (no Accept-Language, no compression offers). Redirects are answers like any other.
//
// Failures: SocketError when the device cannot be reached or the connection breaks before
// an answer, TimeoutError when the whole exchange outlasts its limit, HttpProtocolError for
// a malformed or oversized answer, StateError when the client is destroyed meanwhile.
class DeviceHttpClient : public QObject
{
    Q_OBJECT
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Request
    {
        QByteArray method = "GET";
        // An http URL; its path and query are sent in their encoded form.
        QUrl url;
        Headers headers {};
        QByteArray body {};
        // For the whole exchange: connecting, sending and reading the answer.
        std::chrono::milliseconds timeout { 6000 };
        qint64 maxBodyBytes = 1024 * 1024;
    };

    explicit DeviceHttpClient(QObject* parent = nullptr);
    ~DeviceHttpClient() override;

    QCoro::Task<DeviceHttpResponse> send(Request request);

    // The bytes of the request head (request line and headers) that send() writes.
    static QByteArray requestHead(const Request& request);
};

} // namespace lumivane
