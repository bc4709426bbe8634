#include "features/discovery/data/dns_message.h"
#include "features/discovery/data/manual_receiver_prober.h"
#include "features/discovery/data/mdns_discovery_source.h"
#include "features/discovery/data/mdns_querier.h"

#include "support/await.h"
#include "support/network_namespace.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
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
const QString responderScript = QStringLiteral(LUMIVANE_TESTS_SOURCE_DIR "/support/mdns_responder.py");
} // namespace

// The mDNS source against a real responder (python3-zeroconf) in a namespace of its own,
// joined to the test's namespace by a veth pair: nothing reaches the host's network.
class TestMdnsDiscovery : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::NetworkNamespacePair> _network;
    QProcess* _responder = nullptr;
    QByteArray _responderOutput;

    bool command(const nlohmann::json& json, const QByteArray& doneMarker)
    {
        _responder->write(QByteArray::fromStdString(json.dump()) + '\n');
        return test::NetworkNamespacePair::waitForOutput(_responder, doneMarker, 15000, &_responderOutput);
    }

    bool registerService(const QString& type, const QString& name, int port, const QString& host,
        const QString& address, const nlohmann::json& txt = nlohmann::json::object())
    {
        return command({ { "op", "register" }, { "type", type.toStdString() },
                           { "name", name.toStdString() }, { "port", port },
                           { "host", host.toStdString() }, { "address", address.toStdString() },
                           { "txt", txt } },
            "registered " + name.toUtf8());
    }

    bool unregisterService(const QString& name)
    {
        return command({ { "op", "unregister" }, { "name", name.toStdString() } },
            "unregistered " + name.toUtf8());
    }

    QString deviceAddress() const { return _network->address(responderSide); }

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            test::NetworkNamespacePair::isRoot(), "needs root for network namespaces");
        QProcess check;
        check.start(u"/usr/bin/python3"_s, { u"-c"_s, u"import zeroconf"_s });
        LUMIVANE_REQUIRE_PREREQUISITE(
            check.waitForFinished(10000) && check.exitCode() == 0, "python3-zeroconf not installed");
        _network = std::make_unique<test::NetworkNamespacePair>();
        QString error;
        QVERIFY2(_network->create(&error), qPrintable(error));
        _responder = _network->startProcess(
            responderSide, u"/usr/bin/python3"_s, { responderScript, deviceAddress() });
        QVERIFY2(test::NetworkNamespacePair::waitForOutput(_responder, "ready", 15000, &_responderOutput),
            _responderOutput.constData());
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
            u"cast-5f2a.local."_s, deviceAddress(), { { "fn", "Living Room TV" }, { "md", "Chromecast" } }));
        QVERIFY(registerService(u"_airplay._tcp"_s, u"Salon"_s, 7100, u"salon.local."_s,
            deviceAddress(), { { "fn", "ignored" } }));
        QVERIFY(registerService(u"_googlecast._tcp"_s, u"Loopback-Cast"_s, 8009, u"mine.local."_s,
            _network->address(testSide), { { "fn", "Mine" } }));

        MdnsDiscoverySource source;
        QList<MdnsDiscoveryUpdate> updates;
        auto subscription
            = source.updates().listen([&updates](const MdnsDiscoveryUpdate& u) { updates.append(u); });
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
        QString error;
        QVERIFY(_network->leave());
        QVERIFY2(_network->enter(responderSide, &error), qPrintable(error));
        QUdpSocket listener;
        QVERIFY(listener.bind(QHostAddress::AnyIPv4, 5353, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
        QVERIFY(listener.joinMulticastGroup(MdnsQuerier::groupAddress(),
            QNetworkInterface::interfaceFromName(_network->interfaceName(responderSide))));
        QVERIFY(_network->leave());
        QVERIFY2(_network->enter(testSide, &error), qPrintable(error));

        std::unique_ptr<QUdpSocket> daemon;
        if (shared) {
            daemon = std::make_unique<QUdpSocket>();
            QVERIFY(daemon->bind(QHostAddress::AnyIPv4, 5353, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
        }
        MdnsQuerier querier;
        QVERIFY(querier.browse(u"_lumivane-probe._tcp"_s));
        QCOMPARE(querier.sharesPort(), shared);

        std::optional<DnsQuestion> first;
        QElapsedTimer elapsed;
        elapsed.start();
        while (!first && elapsed.elapsed() < 5000) {
            QTest::qWait(50);
            while (listener.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = listener.receiveDatagram();
                const auto message = DnsMessage::parse(datagram.data());
                if (!message || message->isResponse() || message->questions.isEmpty())
                    continue;
                const DnsQuestion& question = message->questions.first();
                if (question.name.firstLabelText() == u"_lumivane-probe")
                    first = question;
            }
        }
        QVERIFY(first.has_value());
        QCOMPARE(first->type, DnsType::ptr);
        QCOMPARE(first->unicastResponse, !shared);
    }

    // An address in the test network where nobody answers: the probe gives up after its 2 s.
    void probeOfAnAbsentHostGivesUpAfterTwoSeconds()
    {
        ManualReceiverProber prober;
        QElapsedTimer elapsed;
        elapsed.start();
        const QString absent = _network->address(testSide).section(u'.', 0, 2) + u".77"_s;
        const auto result = test::await(prober.probe(QString(), absent, CastProtocolType::airPlay), 10s);
        QVERIFY(!result.reachable);
        QVERIFY2(elapsed.elapsed() >= 1800 && elapsed.elapsed() < 3500,
            qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(result.receiver.id, u"airPlay:%1:7000"_s.arg(absent));
        QVERIFY(result.receiver.isManual);
    }
};

QTEST_MAIN(TestMdnsDiscovery)
#include "tst_mdns_discovery.moc"
