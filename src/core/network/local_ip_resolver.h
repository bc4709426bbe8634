#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace lumivane {

// One network interface as the resolver sees it: its name and its address texts, in the
// order the operating system reports them (loopback interfaces and link-local addresses
// already left out).
struct NetworkInterfaceAddresses
{
    QString name;
    QStringList addresses;
};

// Chooses the one IPv4 address of this computer that televisions on the same network can
// reach: the first private address of a physical interface, else the first private address
// of a virtual one (VPN, bridge, container...).
class LocalIpResolver
{
public:
    using InterfaceLister = std::function<std::vector<NetworkInterfaceAddresses>()>;

    // Lists the machine's interfaces with QNetworkInterface.
    LocalIpResolver();
    // Lists interfaces through `lister` (tests feed a fixed list). The lister may throw.
    explicit LocalIpResolver(InterfaceLister lister);

    QCoro::Task<std::optional<QString>> resolveLanIp() const;

    static std::optional<QString> selectLanIp(
        const std::vector<NetworkInterfaceAddresses>& interfaces);
    static bool isVirtualInterface(const QString& name);
    static bool _isValidPrivateIpv4(const QString& text);

    static std::vector<NetworkInterfaceAddresses> systemInterfaces();

private:
    InterfaceLister _lister;
};

} // namespace lumivane
