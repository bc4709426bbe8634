#include "features/discovery/data/dns_message.h"
#include "features/discovery/data/manual_receiver_prober.h"
#include "features/discovery/data/mdns_discovery_source.h"
#include "features/discovery/data/mdns_querier.h"

#include "support/await.h"
#include "support/fake_dns_sd_browser.h"
#include "support/log_capture.h"
#include "support/mdns_recordings.h"
#include "support/mdns_responder.h"
#include "support/network_namespace.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QUdpSocket>

#include <nlohmann/json.hpp>

#include <memory>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
constexpr int responderSide = 0;
constexpr int testSide = 1;
} // namespace

// The mDNS source against a real responder (python3-zeroconf) in a namespace of its own,
// joined to the test's namespace by a veth pair: nothing reaches the host's network.
class TestMdnsDiscovery : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::NetworkNamespacePair> _network;
    test::MdnsResponder _responder;

    bool command(const nlohmann::json& json, const QByteArray& doneMarker)
    {
        return _responder.send(json, doneMarker);
    }

    bool registerService(const QString& type, const QString& name, int port, const QString& host,
        const QString& address, const nlohmann::json& txt = nlohmann::json::object())
    {
        return command(
            { { "op", "register" }, { "type", type.toStdString() }, { "name", name.toStdString() },
                { "port", port }, { "host", host.toStdString() },
                { "address", address.toStdString() }, { "txt", txt } },
            "registered " + name.toUtf8());
    }

    bool unregisterService(const QString& name)
    {
        return command({ { "op", "unregister" }, { "name", name.toStdString() } },
            "unregistered " + name.toUtf8());
    }

    QString deviceAddress() const { return _network->address(responderSide); }

    // A listener on the responder's side that collects the queries our querier sends.
    std::unique_ptr<QUdpSocket> queryListener()
    {
        QString error;
        auto listener = std::make_unique<QUdpSocket>();
        if (!_network->leave() || !_network->enter(responderSide, &error))
            return nullptr;
        const bool ok = listener->bind(QHostAddress::AnyIPv4, 5353,
                            QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
            && listener->joinMulticastGroup(MdnsQuerier::groupAddress(),
                QNetworkInterface::interfaceFromName(_network->interfaceName(responderSide)));
        if (!_network->leave() || !_network->enter(testSide, &error) || !ok)
            return nullptr;
        return listener;
    }

    // The first question about `label` that reaches `listener` within `timeoutMs`.
    static std::optional<DnsQuestion> firstQuestion(
        QUdpSocket* listener, const QString& label, int timeoutMs)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < timeoutMs) {
            QTest::qWait(50);
            while (listener->hasPendingDatagrams()) {
                const QNetworkDatagram datagram = listener->receiveDatagram();
                const auto message = DnsMessage::parse(datagram.data());
                if (!message || message->isResponse())
                    continue;
                for (const DnsQuestion& question : message->questions) {
                    if (question.name.firstLabelText() == label)
                        return question;
                }
            }
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            test::NetworkNamespacePair::isRoot(), "needs root for network namespaces");
        QProcess check;
        check.start(u"/usr/bin/python3"_s, { u"-c"_s, u"import zeroconf"_s });
        LUMIVANE_REQUIRE_PREREQUISITE(check.waitForFinished(10000) && check.exitCode() == 0,
            "python3-zeroconf not installed");
        _network = std::make_unique<test::NetworkNamespacePair>();
        QString error;
        QVERIFY2(_network->create(&error), qPrintable(error));
        QVERIFY2(_responder.start(*_network, responderSide, deviceAddress()),
            _responder.output().constData());
        // Everything this process creates from here on lives in the test namespace.
        QVERIFY2(_network->enter(testSide, &error), qPrintable(error));
    }

    void cleanupTestCase() { _network.reset(); }

    // Both types arrive with their names, hosts and ports; a service that points at this
    // machine's own address is never listed; withdrawing a service removes exactly the
    // receiver it produced, even when that receiver is named after "fn".
    void servicesArriveAndLeave()
    {
        QVERIFY(registerService(u"_googlecast._tcp"_s, u"Chromecast-5f2a"_s, 8009,
            u"cast-5f2a.local."_s, deviceAddress(),
            { { "fn", "Living Room TV" }, { "md", "Chromecast" } }));
        QVERIFY(registerService(u"_airplay._tcp"_s, u"Salon"_s, 7100, u"salon.local."_s,
            deviceAddress(), { { "fn", "ignored" } }));
        QVERIFY(registerService(u"_googlecast._tcp"_s, u"Loopback-Cast"_s, 8009, u"mine.local."_s,
            _network->address(testSide), { { "fn", "Mine" } }));

        MdnsDiscoverySource source;
        QList<MdnsDiscoveryUpdate> updates;
        auto subscription = source.updates().listen(
            [&updates](const MdnsDiscoveryUpdate& u) { updates.append(u); });
        test::await(source.start(), 5s);

        const auto arrival = [&updates](const QString& name) -> std::optional<TvReceiver> {
            for (const MdnsDiscoveryUpdate& update : updates) {
                if (!update.isRemoval && update.receiver && update.receiver->name == name)
                    return update.receiver;
            }
            return std::nullopt;
        };
        QTRY_VERIFY_WITH_TIMEOUT(arrival(u"Living Room TV"_s) && arrival(u"Salon"_s), 10000);
        const TvReceiver cast = *arrival(u"Living Room TV"_s);
        QCOMPARE(cast.id, u"googleCast:%1:8009"_s.arg(deviceAddress()));
        QCOMPARE(cast.host, deviceAddress());
        QCOMPARE(cast.port, 8009);
        QCOMPARE(cast.protocol, CastProtocolType::googleCast);
        QVERIFY(!cast.isManual);
        const TvReceiver airPlay = *arrival(u"Salon"_s);
        QCOMPARE(airPlay.id, u"airPlay:%1:7100"_s.arg(deviceAddress()));
        QCOMPARE(airPlay.protocol, CastProtocolType::airPlay);

        QVERIFY(unregisterService(u"Chromecast-5f2a"_s));
        const auto removal = [&updates]() -> std::optional<MdnsDiscoveryUpdate> {
            for (const MdnsDiscoveryUpdate& update : updates) {
                if (update.isRemoval)
                    return update;
            }
            return std::nullopt;
        };
        QTRY_VERIFY_WITH_TIMEOUT(removal().has_value(), 5000);
        QCOMPARE(removal()->serviceName, std::optional(u"Chromecast-5f2a"_s));
        QCOMPARE(removal()->protocol, std::optional(CastProtocolType::googleCast));
        QCOMPARE(removal()->receiverId, std::optional(cast.id));

        // By now the own-address service has long been resolved: it produced nothing.
        for (const MdnsDiscoveryUpdate& update : std::as_const(updates))
            QVERIFY(!update.receiver || update.receiver->name != u"Mine");
        QVERIFY(unregisterService(u"Salon"_s));
        QVERIFY(unregisterService(u"Loopback-Cast"_s));
        test::await(source.dispose(), 5s);
    }

    // Another host on the link floods it with 5,000 complete Cast services while the real
    // responder announces a television: the television is listed and stays listed, once the
    // flood is over no more of the flooder's services are listed than its share of the cache,
    // and the flood does not turn into thousands of lookups by the system resolver.
    void aFloodFromOneHostLeavesTheTelevisionListed()
    {
        const QString floodAddress = deviceAddress().section(u'.', 0, 2) + u".3"_s;
        const QString veth = _network->interfaceName(responderSide);
        QCOMPARE(_network->run(responderSide,
                     { u"ip"_s, u"addr"_s, u"add"_s, floodAddress + u"/24"_s, u"dev"_s, veth }),
            0);
        const auto removeAddress = qScopeGuard([&] {
            _network->run(responderSide,
                { u"ip"_s, u"addr"_s, u"del"_s, floodAddress + u"/24"_s, u"dev"_s, veth });
        });
        QString error;
        QVERIFY(_network->leave());
        QVERIFY2(_network->enter(responderSide, &error), qPrintable(error));
        QUdpSocket flooder;
        const bool bound = flooder.bind(QHostAddress(floodAddress), 5353,
            QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
        flooder.setMulticastInterface(QNetworkInterface::interfaceFromName(veth));
        QVERIFY(_network->leave());
        QVERIFY2(_network->enter(testSide, &error), qPrintable(error));
        QVERIFY2(bound, qPrintable(flooder.errorString()));

        // Eight services a datagram, each with its pointer, service, text and address records.
        const DnsName castType = *DnsName::fromText(u"_googlecast._tcp.local"_s);
        const quint32 floodIpv4 = QHostAddress(floodAddress).toIPv4Address();
        const auto floodDatagram = [&](int first) {
            DnsMessage message;
            message.flags = DnsMessage::flagResponse | DnsMessage::flagAuthoritative;
            for (int i = first; i < first + 8; ++i) {
                const QByteArray label = "flood-" + QByteArray::number(i);
                const DnsName instance
                    = *DnsName::fromLabels({ label, "_googlecast", "_tcp", "local" });
                const DnsName host = *DnsName::fromLabels({ label, "local" });
                const auto record = [](const DnsName& name, quint16 type, quint32 ttl) {
                    DnsRecord r;
                    r.name = name;
                    r.type = type;
                    r.ttl = ttl;
                    r.cacheFlush = type != DnsType::ptr;
                    return r;
                };
                DnsRecord pointer = record(castType, DnsType::ptr, 4500);
                pointer.target = instance;
                DnsRecord service = record(instance, DnsType::srv, 120);
                service.target = host;
                service.port = quint16(10000 + i);
                DnsRecord text = record(instance, DnsType::txt, 4500);
                text.texts = { "fn=Flood " + QByteArray::number(i) };
                DnsRecord address = record(host, DnsType::a, 120);
                address.ipv4 = floodIpv4;
                message.answers += { pointer, service, text, address };
            }
            return message.encode();
        };
        QVERIFY(floodDatagram(0).size() <= 1400);

        test::LogCapture logs;
        MdnsDiscoverySource source;
        const QString television = u"Téléviseur du salon"_s;
        QSet<QString> floodListed;
        QSet<QString> televisionIds;
        int televisionRemovals = 0;
        auto subscription = source.updates().listen([&](const MdnsDiscoveryUpdate& update) {
            if (!update.isRemoval && update.receiver) {
                if (update.receiver->name.startsWith(u"Flood "))
                    floodListed.insert(update.receiver->id);
                else if (update.receiver->name == television)
                    televisionIds.insert(update.receiver->id);
            } else if (update.isRemoval && update.receiverId) {
                floodListed.remove(*update.receiverId);
                televisionRemovals += televisionIds.contains(*update.receiverId) ? 1 : 0;
            }
        });
        test::await(source.start(), 5s);

        constexpr int services = 5000;
        constexpr int perBurst = 25 * 8;
        for (int first = 0; first < services; first += 8) {
            QVERIFY(
                flooder.writeDatagram(floodDatagram(first), MdnsQuerier::groupAddress(), 5353) > 0);
            if (first == perBurst) {
                QVERIFY(registerService(u"_googlecast._tcp"_s, u"Chromecast-9c1d"_s, 8009,
                    u"cast-9c1d.local."_s, deviceAddress(),
                    { { "fn", television.toStdString() } }));
            }
            // Paced so that the receiving socket keeps up: a flood that the kernel drops
            // proves nothing.
            if (first % perBurst == 0)
                QTest::qWait(20);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!televisionIds.isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(floodListed.size() <= 64, 5000);
        QTest::qWait(300);
        QVERIFY2(floodListed.size() <= 64, qPrintable(QString::number(floodListed.size())));
        QCOMPARE(televisionRemovals, 0);
        // A flooded service whose address record was pushed out before it was resolved goes
        // to the system resolver: with the flooder held to its share, few of them do.
        int systemLookups = 0;
        for (const auto& line : logs.lines())
            systemLookups += line.message.startsWith(u"Impossible de résoudre flood-"_s) ? 1 : 0;
        QVERIFY2(systemLookups < 500, qPrintable(QString::number(systemLookups)));
        QVERIFY(unregisterService(u"Chromecast-9c1d"_s));
        test::await(source.dispose(), 5s);
    }

    // With another process on port 5353 a unicast answer could go to it: the first query
    // asks for one only when the port is ours alone.
    void firstQueryAsksForUnicastOnlyWhenThePortIsOurs_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::newRow("port of our own") << false;
        QTest::newRow("port shared with a daemon") << true;
    }

    void firstQueryAsksForUnicastOnlyWhenThePortIsOurs()
    {
        QFETCH(bool, shared);
        const auto listener = queryListener();
        QVERIFY(listener);

        std::unique_ptr<QUdpSocket> daemon;
        if (shared) {
            daemon = std::make_unique<QUdpSocket>();
            QVERIFY(daemon->bind(QHostAddress::AnyIPv4, 5353,
                QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
            QVERIFY(daemon->joinMulticastGroup(MdnsQuerier::groupAddress(),
                QNetworkInterface::interfaceFromName(_network->interfaceName(testSide))));
        }
        MdnsQuerier querier;
        QVERIFY(querier.browse(u"_lumivane-probe._tcp"_s));
        QCOMPARE(querier.sharesPort(), shared);

        const std::optional<DnsQuestion> first
            = firstQuestion(listener.get(), u"_lumivane-probe"_s, 5000);
        QVERIFY(first.has_value());
        QCOMPARE(first->type, DnsType::ptr);
        QCOMPARE(first->unicastResponse, !shared);
        // Multicast loopback is off: a daemon on this machine does not get our queries back.
        if (daemon)
            QVERIFY(!firstQuestion(daemon.get(), u"_lumivane-probe"_s, 300));
    }

    // An address in the test network where nobody answers: the probe gives up after its 2 s.
    void probeOfAnAbsentHostGivesUpAfterTwoSeconds()
    {
        ManualReceiverProber prober;
        QElapsedTimer elapsed;
        elapsed.start();
        const QString absent = _network->address(testSide).section(u'.', 0, 2) + u".77"_s;
        const auto result
            = test::await(prober.probe(QString(), absent, CastProtocolType::airPlay), 10s);
        QVERIFY(!result.reachable);
        QVERIFY2(elapsed.elapsed() >= 1800 && elapsed.elapsed() < 3500,
            qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(result.receiver.id, u"airPlay:%1:7000"_s.arg(absent));
        QVERIFY(result.receiver.isManual);
    }

    // A host name that neither our A records nor the system resolver know gives no receiver
    // and one log line (there is no DNS server in the namespace, so nothing leaks).
    void anUnresolvableHostIsLoggedAndSkipped()
    {
        test::LogCapture logs;
        test::FakeBrowserFactory browsers;
        MdnsDiscoverySource source(browsers.factory());
        QList<MdnsDiscoveryUpdate> updates;
        auto subscription = source.updates().listen(
            [&updates](const MdnsDiscoveryUpdate& u) { updates.append(u); });
        test::await(source.start(), 5s);
        browsers.cast()->resolved(u"Ghost"_s, u"ghost-tv.local."_s, 8009);
        const QString category = u"lumivane.MdnsDiscoverySource"_s;
        const QString line = u"Impossible de résoudre ghost-tv.local en IPv4"_s;
        QTRY_VERIFY_WITH_TIMEOUT(logs.contains(category, line), 8000);
        QTest::qWait(50);
        QCOMPARE(logs.count(category, line), 1);
        QVERIFY(updates.isEmpty());
    }

    // An interface that comes up after browsing started is joined at the next look at the
    // interfaces, and queried at once.
    void followsAnInterfaceThatComesUp()
    {
        const auto listener = queryListener();
        QVERIFY(listener);
        const QString veth = _network->interfaceName(testSide);
        QCOMPARE(_network->run(testSide, { u"ip"_s, u"link"_s, u"set"_s, veth, u"down"_s }), 0);
        MdnsQuerier querier;
        QVERIFY(querier.browse(u"_lumivane-late._tcp"_s));
        QVERIFY(!firstQuestion(listener.get(), u"_lumivane-late"_s, 1000));

        QCOMPARE(_network->run(testSide, { u"ip"_s, u"link"_s, u"set"_s, veth, u"up"_s }), 0);
        // The link's multicast route went down with it.
        QCOMPARE(_network->run(testSide,
                     { u"ip"_s, u"route"_s, u"replace"_s, u"224.0.0.0/4"_s, u"dev"_s, veth }),
            0);
        QElapsedTimer elapsed;
        elapsed.start();
        const auto question = firstQuestion(listener.get(), u"_lumivane-late"_s, 8000);
        QVERIFY(question.has_value());
        QVERIFY2(elapsed.elapsed() < MdnsQuerier::interfaceRescanInterval.count() + 1500,
            qPrintable(QString::number(elapsed.elapsed())));
    }

    // Multicast DNS answers come from port 5353: the same answer from any other port is
    // someone else's traffic and is ignored.
    void acceptsAnswersFromPort5353Only()
    {
        MdnsQuerier querier;
        QStringList found;
        connect(&querier, &MdnsQuerier::serviceEvent, this,
            [&found](const QString&, const MdnsQueryEngine::Event& event) {
                if (event.type == MdnsQueryEngine::EventType::found)
                    found.append(event.service.instanceName);
            });
        QVERIFY(querier.browse(u"_googlecast._tcp"_s));

        QString error;
        QVERIFY(_network->leave());
        QVERIFY2(_network->enter(responderSide, &error), qPrintable(error));
        QUdpSocket stranger;
        QUdpSocket responder;
        const bool bound = stranger.bind(QHostAddress::AnyIPv4, 0)
            && responder.bind(QHostAddress::AnyIPv4, 5353,
                QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
        for (QUdpSocket* socket : { &stranger, &responder })
            socket->setMulticastInterface(
                QNetworkInterface::interfaceFromName(_network->interfaceName(responderSide)));
        QVERIFY(_network->leave());
        QVERIFY2(_network->enter(testSide, &error), qPrintable(error));
        QVERIFY(bound);

        const QByteArray answer = test::recordedCastAndAirPlayAnswer();
        QVERIFY(stranger.writeDatagram(answer, MdnsQuerier::groupAddress(), 5353) > 0);
        QTest::qWait(500);
        QVERIFY(found.isEmpty());
        QVERIFY(responder.writeDatagram(answer, MdnsQuerier::groupAddress(), 5353) > 0);
        QTRY_COMPARE(found, QStringList { u"Chromecast-5f2a"_s });
    }
};

QTEST_MAIN(TestMdnsDiscovery)
#include "tst_mdns_discovery.moc"
