#include "core/network/route_address.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QUdpSocket>

namespace lumivane {

std::optional<QString> localAddressTowards(const QString& receiverHost)
{
    const QHostAddress target(receiverHost);
    if (target.isNull() || target.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    QUdpSocket socket;
    // Connecting a UDP socket to an address literal is done in the call itself (no lookup, no
    // packet); the bound address is the source address of the route.
    socket.connectToHost(target, 9);
    if (socket.state() != QAbstractSocket::ConnectedState)
        return std::nullopt;
    const QHostAddress local = socket.localAddress();
    socket.abort();
    if (local.isNull() || local.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    if (!QNetworkInterface::allAddresses().contains(local))
        return std::nullopt;
    return local.toString();
}

} // namespace lumivane
