#pragma once

#include <QList>
#include <QNetworkInterface>

namespace lumivane {

// The interfaces discovery multicasts on: up, running, multicast-capable, not loopback, and
// holding an IPv4 address (mDNS and SSDP both search over IPv4 only).
bool isMulticastIpv4Interface(const QNetworkInterface& iface);
QList<QNetworkInterface> multicastIpv4Interfaces();

} // namespace lumivane
