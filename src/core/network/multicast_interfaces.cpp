/*
 * Narrows the machine's network interfaces to those whose flags and addresses allow IPv4
 * multicast, asking Qt for the list again on each call.
 */
#include "core/network/multicast_interfaces.h"

#include <algorithm>

namespace lumivane {

bool isMulticastIpv4Interface(const QNetworkInterface& iface)
{
    const auto flags = iface.flags();
    if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
        || !flags.testFlag(QNetworkInterface::CanMulticast)
        || flags.testFlag(QNetworkInterface::IsLoopBack))
        return false;
    const auto entries = iface.addressEntries();
    // One IPv4 entry is enough, whatever IPv6 entries sit beside it; an interface with no address
    // at all gives false.
    return std::any_of(entries.begin(), entries.end(), [](const QNetworkAddressEntry& entry) {
        return entry.ip().protocol() == QAbstractSocket::IPv4Protocol;
    });
}

QList<QNetworkInterface> multicastIpv4Interfaces()
{
    QList<QNetworkInterface> eligible;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (isMulticastIpv4Interface(iface))
            eligible.append(iface);
    }
    return eligible;
}

} // namespace lumivane
