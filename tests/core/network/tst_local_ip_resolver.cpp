/*
 * Checks how a LocalIpResolver chooses one LAN address from interfaces and their addresses. Each
 * resolver gets a function that supplies the list, so the rows decide the order, names and
 * addresses it sees. The answer is awaited and may be absent. A separate table drives the private
 * IPv4 check directly.
 */
#include "core/network/local_ip_resolver.h"

#include "support/await.h"

#include <QTest>

#include <stdexcept>

using namespace lumivane;

using InterfaceList = std::vector<NetworkInterfaceAddresses>;
// Lets a whole interface list sit in a QTest data column, whose cells are stored by metatype.
Q_DECLARE_METATYPE(InterfaceList)

class TestLocalIpResolver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void selectsTheReachableAddress_data()
    {
        QTest::addColumn<InterfaceList>("interfaces");
        QTest::addColumn<QString>("expected");

        // Both addresses are private, so only the interface name can make the later en0 win over
        // utun3.
        QTest::newRow("physical after vpn") << InterfaceList { { u"utun3"_qs, { u"10.8.0.2"_qs } },
            { u"en0"_qs, { u"192.168.1.20"_qs } } }
                                            << u"192.168.1.20"_qs;
        // A virtual interface is a last resort, not excluded: with nothing better its address is
        // still the answer.
        QTest::newRow("only docker")
            << InterfaceList { { u"docker0"_qs, { u"172.17.0.1"_qs } } } << u"172.17.0.1"_qs;
        QTest::newRow("first virtual wins over later virtual") << InterfaceList {
            { u"wg0"_qs, { u"10.2.0.1"_qs } }, { u"veth1"_qs, { u"10.3.0.1"_qs } }
        } << u"10.2.0.1"_qs;
        // Bridge0 comes first and is private, yet loses to eth0, so the capital letter must not
        // hide that it is virtual.
        QTest::newRow("names are lower-cased") << InterfaceList {
            { u"Bridge0"_qs, { u"10.0.0.5"_qs } }, { u"eth0"_qs, { u"10.0.0.9"_qs } }
        } << u"10.0.0.9"_qs;
        QTest::newRow("public and ipv6 skipped") << InterfaceList {
            { u"eth0"_qs, { u"fe80::1"_qs, u"8.8.8.8"_qs, u"2001:db8::1"_qs, u"172.20.1.2"_qs } }
        } << u"172.20.1.2"_qs;
        QTest::newRow("first address of interface")
            << InterfaceList { { u"eth0"_qs, { u"192.168.0.1"_qs, u"10.0.0.1"_qs } } }
            << u"192.168.0.1"_qs;
        QTest::newRow("none private")
            << InterfaceList { { u"eth0"_qs, { u"100.64.0.1"_qs } } } << QString();
        QTest::newRow("no interfaces") << InterfaceList {} << QString();
    }

    void selectsTheReachableAddress()
    {
        QFETCH(InterfaceList, interfaces);
        QFETCH(QString, expected);
        LocalIpResolver resolver([interfaces] { return interfaces; });
        const auto result = test::await(resolver.resolveLanIp());
        // An absent result becomes an empty string here, which is how the last two rows express
        // "no address".
        QCOMPARE(result.value_or(QString()), expected);
    }

    void privateIpv4Check_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // 172.15 and 172.32 lie just outside the private block 172.16 to 172.31. The signed parts
        // matter because a plain integer conversion would accept "+1".
        for (const char* rejected : { "172.15.0.1", "172.32.0.1", "192.169.1.1", "169.254.3.4",
                 "127.0.0.1", "8.8.8.8", "10.1.1", "10.1.1.256", "10.a.1.1", "10.1.1.1.1", "",
                 "10..1.1", "10.-1.1.1", "10.+1.1.1" })
            QTest::newRow(rejected) << QString::fromLatin1(rejected) << false;
        for (const char* accepted :
            { "172.16.0.1", "172.31.255.255", "10.0.0.0", "192.168.0.1", "10.255.255.255" })
            QTest::newRow(accepted) << QString::fromLatin1(accepted) << true;
    }

    void privateIpv4Check()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(LocalIpResolver::_isValidPrivateIpv4(text), accepted);
    }

    void enumerationFailureYieldsNothing()
    {
        // The return type is spelled out because a body that only throws would be deduced as void.
        LocalIpResolver resolver([]() -> InterfaceList { throw std::runtime_error("netlink"); });
        QVERIFY(!test::await(resolver.resolveLanIp()).has_value());
    }
};

QTEST_GUILESS_MAIN(TestLocalIpResolver)
#include "tst_local_ip_resolver.moc"
