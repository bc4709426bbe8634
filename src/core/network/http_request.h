#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

#include <chrono>

#include <optional>
#include <utility>

namespace lumivane {

// The value of the first header named `name` (case-insensitive) in a header list, or nothing.
std::optional<QByteArray> findHttpHeader(
    const QList<std::pair<QByteArray, QByteArray>>& headers, QByteArrayView name);

// One parsed HTTP request head, as the connection layer hands it to a request handler.
// Request bodies are never kept: the connection reads and discards small ones.
struct HttpRequest
{
    QByteArray method;
    // The request target exactly as sent (origin form "/a/b?c", absolute form or "*").
    QByteArray target;
    // 10 for HTTP/1.0, 11 for HTTP/1.1.
    int version = 11;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Whether the client wants the connection kept after the response.
    bool keepAlive = true;
    // Our own IPv4 address on the connection, dotted (the address the client reached us
    // on); empty when the transport is not a socket.
    QByteArray localAddress;
    // How long the connection has held this request back already (see
    // HttpResponse::setDeferred); zero on its first turn.
    std::chrono::milliseconds heldFor { 0 };

    // The value of the first header with this name (case-insensitive), or nothing.
    std::optional<QByteArray> header(QByteArrayView name) const;
    // The path of the target: without query or fragment, without scheme and authority.
    QByteArray path() const;
    // The path's segments after the leading "/", each percent-decoded on its own (so an
    // encoded "/" stays inside its segment) and read as UTF-8. Nothing when an escape is
    // malformed or decodes to a NUL byte.
    std::optional<QStringList> pathSegments() const;
};

} // namespace lumivane
