#pragma once

#include <QString>

#include <stdexcept>

namespace lumivane {

// Failures of the transports under the protocol controllers. They are thrown by the network
// and parsing code and turned into user-facing error codes in one place (the cast error
// mapper), so each kind is its own type.
class TransportError : public std::runtime_error
{
public:
    explicit TransportError(const QString& message)
        : std::runtime_error(message.toStdString())
    { }
    QString message() const { return QString::fromUtf8(what()); }
};

// A time limit on an asynchronous operation ran out.
class TimeoutError : public TransportError
{
    using TransportError::TransportError;
};

// Connection refused, host unreachable, connection reset, or any other socket failure.
class SocketError : public TransportError
{
    using TransportError::TransportError;
};

// TLS handshake or certificate failure.
class TlsError : public TransportError
{
    using TransportError::TransportError;
};

// A malformed or unusable HTTP exchange (bad status line, redirect, oversized body...).
class HttpProtocolError : public TransportError
{
    using TransportError::TransportError;
};

// Malformed input: XML, JSON, protobuf or number parsing.
class FormatError : public TransportError
{
    using TransportError::TransportError;
};

// An operation on an object in the wrong state; the message tells which.
class StateError : public TransportError
{
    using TransportError::TransportError;
};

} // namespace lumivane
