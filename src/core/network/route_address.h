#pragma once

#include <QString>

#include <optional>

namespace lumivane {

// The IPv4 address of this computer that the system would use as the source of packets sent to
// `receiverHost` (an IPv4 address text), when that address belongs to one of this computer's
// interfaces; nothing otherwise (a name, no route, an address the system does not own).
// Nothing is sent: a UDP socket connected to the host only selects the route.
//
// On a computer with several networks (a VPN, a container bridge, a second card), the one LAN
// address chosen for the server is not always the one a given receiver can reach; the URLs of a
// cast are therefore given the address of the route towards that receiver.
std::optional<QString> localAddressTowards(const QString& receiverHost);

} // namespace lumivane
