#pragma once

#include <QString>

#include <optional>

namespace lumivane {

// An address the user typed for a receiver: a host (an IPv4 address or a name) and, when
// written, a port ("192.168.1.5:36667": media-centre AirPlay servers do not listen on the
// protocol's default port).
struct ReceiverAddress
{
    enum class Problem { none, empty, invalidPort, ipv6Unsupported };

    QString host;
    std::optional<int> port;
    Problem problem = Problem::none;

    bool isValid() const { return problem == Problem::none; }

    // Trims the text; "host", "host:port" with a port from 1 to 65535. An IPv6 address,
    // bracketed or not, is refused: receivers are reached over IPv4 only.
    static ReceiverAddress parse(const QString& text);
};

} // namespace lumivane
