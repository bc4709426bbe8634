#pragma once

#include "core/network/http_request.h"

#include <QByteArray>

#include <memory>

namespace lumivane {

// Incremental parser of HTTP/1.x requests, one request at a time, with the limits of our
// server: the header block is bounded, and request bodies are read only up to a small size
// and thrown away. The parsing itself is Boost.Beast's proven, fuzzed parser, kept out of
// this header.
class HttpRequestParser
{
public:
    static constexpr qsizetype headerLimit = 16 * 1024;
    static constexpr qint64 bodyLimit = 64 * 1024;

    enum class Result {
        // More bytes are needed.
        incomplete,
        // A whole request (head and any small body) was consumed; see request().
        complete,
        // The header block is over headerLimit.
        headerTooLarge,
        // Not a valid HTTP/1.x request.
        malformed,
        // The head is complete (see request()) but the body is over bodyLimit; the body was
        // not read, so the connection cannot carry another request.
        bodyTooLarge,
    };

    HttpRequestParser();
    ~HttpRequestParser();
    HttpRequestParser(const HttpRequestParser&) = delete;
    HttpRequestParser& operator=(const HttpRequestParser&) = delete;

    // Parses from the front of `input`, removing the bytes it consumed. After a result
    // other than `incomplete`, the next call starts a new request.
    Result parse(QByteArray& input);
    // The request of the last `complete` or `bodyTooLarge` result.
    const HttpRequest& request() const { return _request; }
    // Whether part of a request has been consumed and not yet finished.
    bool isMidRequest() const;

private:
    struct State;
    std::unique_ptr<State> _state;
    HttpRequest _request;
};

} // namespace lumivane
