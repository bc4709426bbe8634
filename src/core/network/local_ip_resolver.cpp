/*
 * Picks one LAN IPv4 address from a list of network interfaces. resolveLanIp() calls the lister it
 * was built with, by default the Qt enumeration, and hands the result to selectLanIp(), where list
 * order decides between equals. An exception from the lister is logged and ends in no address.
 */
#include "core/network/local_ip_resolver.h"

#include "core/utils/logger.h"

#include <QNetworkInterface>

#include <array>
#include <exception>

namespace lumivane {

namespace {
const Logger logger { "LocalIpResolver" };

// Name prefixes of tunnels, bridges, container and VM networks: their addresses are usually
// not reachable from a television.
constexpr std::array<const char16_t*, 13> virtualPrefixes {
    u"lo",
    u"utun",
    u"tun",
    u"tap",
    u"awdl",
    u"llw",
    u"bridge",
    u"docker",
    u"veth",
    u"vmnet",
    u"vboxnet",
    u"tailscale",
    u"wg",
};
} // namespace

LocalIpResolver::LocalIpResolver()
    : _lister(&LocalIpResolver::systemInterfaces)
{ }

LocalIpResolver::LocalIpResolver(InterfaceLister lister)
    : _lister(std::move(lister))
{ }

std::vector<NetworkInterfaceAddresses> LocalIpResolver::systemInterfaces()
{
    std::vector<NetworkInterfaceAddresses> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        NetworkInterfaceAddresses entry { iface.name(), {} };
        for (const QNetworkAddressEntry& address : iface.addressEntries()) {
            if (address.ip().isLinkLocal())
                continue;
            entry.addresses.append(address.ip().toString());
        }
        // An interface left without addresses is still listed; selectLanIp() simply finds nothing
        // to try in it.
        result.push_back(std::move(entry));
    }
    return result;
}

QCoro::Task<std::optional<QString>> LocalIpResolver::resolveLanIp() const
{
    try {
        co_return selectLanIp(_lister());
    } catch (const std::exception& e) {
        logger.warning(QStringLiteral("Impossible d'énumérer les interfaces réseau : %1")
                           .arg(QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

std::optional<QString> LocalIpResolver::selectLanIp(
    const std::vector<NetworkInterfaceAddresses>& interfaces)
{
    std::optional<QString> firstVirtual;
    for (const auto& iface : interfaces) {
        const bool isVirtual = isVirtualInterface(iface.name);
        for (const QString& address : iface.addresses) {
            if (!_isValidPrivateIpv4(address))
                continue;
            if (!isVirtual)
                return address;
            if (!firstVirtual)
                firstVirtual = address;
        }
    }
    return firstVirtual;
}

bool LocalIpResolver::isVirtualInterface(const QString& name)
{
    // The prefixes are lower case, so the name is lowered to match: "Docker0" becomes "docker0"
    // and counts as virtual.
    const QString lower = name.toLower();
    for (const char16_t* prefix : virtualPrefixes) {
        if (lower.startsWith(QStringView(prefix)))
            return true;
    }
    return false;
}

bool LocalIpResolver::_isValidPrivateIpv4(const QString& text)
{
    const QStringList parts = text.split(u'.');
    // IPv6 texts, which systemInterfaces() does not filter out, end here: "fd00::1" has no dot and
    // gives a single part.
    if (parts.size() != 4)
        return false;
    std::array<int, 4> octets {};
    for (int i = 0; i < 4; ++i) {
        const QString& part = parts[i];
        // Digits only: toInt would accept signs and surrounding spaces.
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return false;
        }
        // One to three digits reach this point, so the conversion cannot fail or overflow; 999 is
        // the largest value the next check has to refuse.
        octets[i] = part.toInt();
        if (octets[i] > 255)
            return false;
    }
    if (octets[0] == 10)
        return true;
    if (octets[0] == 172 && octets[1] >= 16 && octets[1] <= 31)
        return true;
    return octets[0] == 192 && octets[1] == 168;
}

} // namespace lumivane
