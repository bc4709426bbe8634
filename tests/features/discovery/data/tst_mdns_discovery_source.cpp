/*
 * Tests how the mDNS source turns browser events into receiver updates, using fake browsers for
 * Cast and AirPlay so that no network traffic is needed. A test emits found, resolved, lost or
 * first-round events on a fake, lets the event loop run, then inspects the updates collected from
 * the source's channel. Deliveries are queued, so checks made before the loop has turned see
 * nothing new. The cases cover naming and ports, address filtering, removals, the "answered"
 * signal, and what restarting or disposing the source does to its browsers.
 */
#include "features/discovery/data/mdns_discovery_source.h"

#include "support/await.h"
#include "support/fake_dns_sd_browser.h"
#include "support/log_capture.h"

#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
using Attributes = QHash<QString, QString>;

// A started source over fake browsers, with every update it delivers.
struct Fixture
{
    // Members are initialised in this order and destroyed in reverse: the source needs the
    // factory, and the subscription needs both the source and the list its handler appends to.
    test::FakeBrowserFactory browsers;
    MdnsDiscoverySource source { browsers.factory() };
    QList<MdnsDiscoveryUpdate> updates;
    BroadcastChannel<MdnsDiscoveryUpdate>::Subscription subscription
        = source.updates().listen([this](const MdnsDiscoveryUpdate& u) { updates.append(u); });

    // The subscription already exists when the source starts, so no update can be missed.
    Fixture() { test::await(source.start(), 2s); }

    // Lets the fake events, the source's handling and the queued deliveries run.
    void settle() { QTest::qWait(20); }
};
} // namespace

class TestMdnsDiscoverySource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buildsReceiversFromResolvedServices_data()
    {
        QTest::addColumn<bool>("cast");
        QTest::addColumn<Attributes>("attributes");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        // The "fn" attribute is trimmed before it becomes the name; when nothing remains, as in
        // the next row, the service's instance name is used instead.
        QTest::newRow("Cast named by fn")
            << true << Attributes { { u"fn"_s, u"  Living Room TV "_s } } << 8009
            << u"Living Room TV"_s << u"googleCast:10.0.0.5:8009"_s;
        QTest::newRow("Cast with blank fn") << true << Attributes { { u"fn"_s, u"   "_s } } << 8010
                                            << u"Chromecast-1"_s << u"googleCast:10.0.0.5:8010"_s;
        QTest::newRow("Cast without fn")
            << true << Attributes {} << 8009 << u"Chromecast-1"_s << u"googleCast:10.0.0.5:8009"_s;
        QTest::newRow("AirPlay ignores fn")
            << false << Attributes { { u"fn"_s, u"Other"_s } } << 7100 << u"Chromecast-1"_s
            << u"airPlay:10.0.0.5:7100"_s;
        // Port 0 stands for an unknown port and is replaced by the protocol's default, 8009 for
        // Cast and 7000 for AirPlay; the id is built from the replaced port.
        QTest::newRow("Cast without port")
            << true << Attributes {} << 0 << u"Chromecast-1"_s << u"googleCast:10.0.0.5:8009"_s;
        QTest::newRow("AirPlay without port")
            << false << Attributes {} << 0 << u"Chromecast-1"_s << u"airPlay:10.0.0.5:7000"_s;
    }

    void buildsReceiversFromResolvedServices()
    {
        QFETCH(bool, cast);
        QFETCH(Attributes, attributes);
        QFETCH(int, port);
        QFETCH(QString, name);
        QFETCH(QString, id);
        Fixture f;
        test::FakeDnsSdBrowser* browser = cast ? f.browsers.cast() : f.browsers.airPlay();
        browser->found(u"Chromecast-1"_s);
        f.settle();
        // Being told of a service is not enough to list it: the source must ask the browser, once,
        // to resolve it.
        QCOMPARE(browser->resolveRequests, QStringList { u"Chromecast-1"_s });
        // The host is one of the browser's own A records, final dot and all.
        browser->addresses.insert(u"tv.local"_s, u"10.0.0.5"_s);
        browser->resolved(u"Chromecast-1"_s, u"tv.local."_s, port, attributes);
        QVERIFY(f.updates.isEmpty()); // delivered on a later turn of the loop
        f.settle();
        QCOMPARE(f.updates.size(), 1);
        const MdnsDiscoveryUpdate& update = f.updates.first();
        QVERIFY(!update.isRemoval);
        QCOMPARE(update.receiver->id, id);
        QCOMPARE(update.receiver->name, name);
        // The receiver carries the resolved address, not the host name, and its id is built from
        // that same address.
        QCOMPARE(update.receiver->host, u"10.0.0.5"_s);
        QCOMPARE(update.receiver->protocol,
            cast ? CastProtocolType::googleCast : CastProtocolType::airPlay);
        QVERIFY(!update.receiver->isManual);
        QVERIFY(!update.receiver->avTransportControlUrl);
    }

    void ignoresServicesOnThisMachine_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("loopback") << u"127.0.0.1"_s;
        QTest::newRow("any loopback address") << u"127.8.9.10"_s;
        QTest::newRow("wildcard") << u"0.0.0.0"_s;
        QTest::newRow("empty host") << QString();
        // The rows depend on the machine running the test: each of its interface addresses becomes
        // one. Loopback and wildcard addresses are left out here because fixed rows above already
        // cover them.
        const QSet<QString> local = MdnsDiscoverySource::_collectLocalIpv4Addresses();
        for (const QString& address : local) {
            if (!address.startsWith(u"127.") && address != u"0.0.0.0")
                QTest::newRow(qPrintable(u"interface "_s + address)) << address;
        }
    }

    void ignoresServicesOnThisMachine()
    {
        QFETCH(QString, host);
        Fixture f;
        f.browsers.cast()->resolved(u"Self"_s, host, 8009);
        // This second service is the control: its arrival shows that events were processed, so the
        // missing update for the first means it was filtered rather than still pending.
        f.browsers.cast()->resolved(u"Other"_s, u"10.9.9.9"_s, 8009);
        f.settle();
        QCOMPARE(f.updates.size(), 1);
        QCOMPARE(f.updates.first().receiver->host, u"10.9.9.9"_s);
    }

    // An announcement may name any address or host: only receivers on this machine's
    // networks or in private ranges are listed, and a host outside .local is never handed to
    // the system's resolver (which would ask the Internet's DNS servers for it).
    void onlyLocalNetworkReceiversAreListed_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("listed");
        // The expected message ends with the service name in some rows, so the "TV" announced in
        // the test body and the one in these texts must change together.
        QTest::addColumn<QString>("logLine");
        QTest::newRow("RFC 1918, 10/8") << u"10.1.2.3"_s << true << QString();
        QTest::newRow("RFC 1918, 172.16/12") << u"172.20.0.4"_s << true << QString();
        QTest::newRow("RFC 1918, 192.168/16") << u"192.168.7.7"_s << true << QString();
        QTest::newRow("link-local") << u"169.254.9.9"_s << true << QString();
        QTest::newRow("public") << u"8.8.8.8"_s << false
                                << u"Adresse mDNS hors des réseaux locaux ignorée : 8.8.8.8 (TV)"_s;
        QTest::newRow("carrier-grade NAT") << u"100.64.0.1"_s << false
                                           << u"Adresse mDNS hors des réseaux locaux ignorée : "
                                              "100.64.0.1 (TV)"_s;
        QTest::newRow("host outside .local") << u"tv.example.com."_s << false
                                             << u"Cible mDNS hors de .local non résolue : "
                                                "tv.example.com"_s;
    }
    void onlyLocalNetworkReceiversAreListed()
    {
        QFETCH(QString, host);
        QFETCH(bool, listed);
        QFETCH(QString, logLine);
        // The capture is set up before the source exists, so that it covers everything the source
        // logs.
        test::LogCapture logs;
        Fixture f;
        f.browsers.cast()->resolved(u"TV"_s, host, 8009);
        f.settle();
        // A refused receiver must produce no update at all, and the log must say why.
        QCOMPARE(f.updates.size(), listed ? 1 : 0);
        if (!listed)
            QVERIFY2(
                logs.contains(u"lumivane.MdnsDiscoverySource"_s, logLine), qPrintable(logLine));
    }

    void addressRulesFollowThisMachinesNetworks_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("public address of a network of ours") << u"203.0.113.5"_s << true;
        QTest::newRow("public address elsewhere") << u"198.51.100.5"_s << false;
        QTest::newRow("IPv6 unique local") << u"fd12::5"_s << true;
        QTest::newRow("IPv6 link-local") << u"fe80::1"_s << true;
        QTest::newRow("IPv6 global") << u"2001:db8::1"_s << false;
        QTest::newRow("IPv6 loopback") << u"::1"_s << false;
        QTest::newRow("loopback") << u"127.0.0.5"_s << false;
        QTest::newRow("broadcast") << u"255.255.255.255"_s << false;
        QTest::newRow("multicast") << u"224.0.0.251"_s << false;
    }
    void addressRulesFollowThisMachinesNetworks()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        const QList<QPair<QHostAddress, int>> ours { { QHostAddress(u"203.0.113.1"_s), 24 } };
        QCOMPARE(MdnsDiscoverySource::_isReachableReceiverAddress(QHostAddress(address), ours),
            accepted);
    }

    // A lost service names the receiver it produced, and a service that moves takes its old
    // entry with it; a service lost before it arrived still gives a removal.
    void removalsCarryTheReceiverEachServiceProduced()
    {
        Fixture f;
        test::FakeDnsSdBrowser* cast = f.browsers.cast();
        cast->lost(u"Never-Seen"_s);
        cast->resolved(u"Chromecast-1"_s, u"10.0.0.5"_s, 8009, { { u"fn"_s, u"Salon"_s } });
        f.settle();
        // Same service and same display name at a new address: only the id tells the old entry
        // from the new one, which is why removals have to carry it.
        cast->resolved(u"Chromecast-1"_s, u"10.0.0.6"_s, 8009, { { u"fn"_s, u"Salon"_s } });
        f.settle();
        cast->lost(u"Chromecast-1"_s);
        f.settle();
        QCOMPARE(f.updates.size(), 5);
        QVERIFY(f.updates[0].isRemoval);
        QCOMPARE(f.updates[0].serviceName, std::optional(u"Never-Seen"_s));
        QCOMPARE(f.updates[0].protocol, std::optional(CastProtocolType::googleCast));
        // No receiver was ever produced for this service, so only its name and protocol can
        // identify it.
        QVERIFY(!f.updates[0].receiverId);
        QCOMPARE(f.updates[1].receiver->id, u"googleCast:10.0.0.5:8009"_s);
        QVERIFY(f.updates[2].isRemoval);
        QCOMPARE(f.updates[2].receiverId, std::optional(u"googleCast:10.0.0.5:8009"_s));
        QCOMPARE(f.updates[3].receiver->id, u"googleCast:10.0.0.6:8009"_s);
        QVERIFY(f.updates[4].isRemoval);
        QCOMPARE(f.updates[4].serviceName, std::optional(u"Chromecast-1"_s));
        QCOMPARE(f.updates[4].receiverId, std::optional(u"googleCast:10.0.0.6:8009"_s));
    }

    void aBrowserThatCannotStartLeavesTheOtherRunning()
    {
        test::LogCapture logs;
        test::FakeBrowserFactory browsers;
        // Must be set before the source starts, since that is when the browsers are asked to
        // browse.
        browsers.failingTypes = { u"_googlecast._tcp"_s };
        MdnsDiscoverySource source(browsers.factory());
        test::await(source.start(), 2s);
        const QString category = u"lumivane.MdnsDiscoverySource"_s;
        QVERIFY(logs.contains(category, u"Impossible de démarrer le scan mDNS _googlecast._tcp"_s));
        QVERIFY(logs.contains(category, u"Scan mDNS démarré pour _airplay._tcp"_s));
        QVERIFY(!browsers.cast()); // dropped with its failure
        QVERIFY(browsers.airPlay() && browsers.airPlay()->browsing);
    }

    // The source has answered once both types had their first round and every service heard
    // of is listed or set aside, and says so after the receivers it listed; a later
    // announcement holds it back again until that service is settled. A type that cannot
    // browse does not hold it back.
    void answeredOnceBothTypesAreAndWhatTheyHeardIsSettled()
    {
        // Keeps only the updates that carry an answered flag, in order of arrival, so receivers
        // listed in between do not disturb the comparison.
        const auto answers = [](const QList<MdnsDiscoveryUpdate>& updates) {
            QList<bool> values;
            for (const MdnsDiscoveryUpdate& update : updates) {
                if (update.answered)
                    values.append(*update.answered);
            }
            return values;
        };
        Fixture f;
        f.browsers.cast()->found(u"Chromecast-1"_s);
        f.browsers.cast()->firstRoundAnswered();
        f.browsers.airPlay()->firstRoundAnswered();
        // Both types have finished their first round, yet Chromecast-1 is found and not resolved,
        // so the source must stay silent.
        f.settle();
        QVERIFY(f.updates.isEmpty());
        QVERIFY(!f.source.hasAnswered());
        f.browsers.cast()->resolved(u"Chromecast-1"_s, u"10.0.0.5"_s, 8009);
        f.settle();
        // One update for the receiver and one for the answer, in that order: a listener told that
        // the source has answered already holds what it found.
        QCOMPARE(f.updates.size(), 2);
        QCOMPARE(f.updates[0].receiver->host, u"10.0.0.5"_s);
        QCOMPARE(answers(f.updates), QList<bool> { true });
        QVERIFY(f.source.hasAnswered());

        f.browsers.airPlay()->found(u"Salon"_s);
        f.settle();
        QCOMPARE(answers(f.updates), (QList<bool> { true, false }));
        // A failed resolution settles a service just as a successful one does; otherwise one
        // unreachable device would keep the source from ever answering.
        f.browsers.airPlay()->emitEvent(
            DnsSdEventType::resolutionFailed, DnsSdService { u"Salon"_s });
        // A service on this machine is set aside, not listed.
        f.browsers.cast()->found(u"Self"_s);
        f.browsers.cast()->resolved(u"Self"_s, u"127.0.0.1"_s, 8009);
        f.settle();
        // Salon's failure gives the third value, finding Self the fourth and setting it aside the
        // fifth. The loop does not run between these events, so the brief return to false must be
        // reported and not merged away.
        QCOMPARE(answers(f.updates), (QList<bool> { true, false, true, false, true }));

        test::FakeBrowserFactory browsers;
        browsers.failingTypes = { u"_airplay._tcp"_s };
        MdnsDiscoverySource source(browsers.factory());
        QList<bool> alone;
        // Subscribed before the start, like the fixture, so that an answer given too early would
        // show up as an extra value.
        auto subscription = source.updates().listen([&alone](const MdnsDiscoveryUpdate& update) {
            if (update.answered)
                alone.append(*update.answered);
        });
        test::await(source.start(), 2s);
        browsers.cast()->firstRoundAnswered();
        // This only runs the event loop, so it serves the separate source as well as the fixture's
        // own.
        f.settle();
        QCOMPARE(alone, QList<bool> { true });
    }

    // start is a restart: the first pair of browsers goes and its events no longer count;
    // after dispose nothing is reported at all.
    void restartReplacesBrowsersAndDisposeEndsUpdates()
    {
        Fixture f;
        // A QPointer turns null when its object is destroyed, which lets the test see that the
        // restart really deleted the old browser; the factory itself returns the newer one from
        // then on.
        QPointer<test::FakeDnsSdBrowser> firstCast = f.browsers.cast();
        test::await(f.source.start(), 2s);
        // Two browsers for each start, one per service type.
        QCOMPARE(f.browsers.created, 4);
        QVERIFY(!firstCast);
        test::FakeDnsSdBrowser* secondCast = f.browsers.cast();
        QVERIFY(secondCast->browsing);

        QPointer<test::FakeDnsSdBrowser> secondAirPlay = f.browsers.airPlay();
        // The service is resolved just before the source is disposed, with no turn of the loop
        // requested in between, so its update may still be queued. Disposal has to stop it from
        // reaching the listener.
        secondCast->resolved(u"A"_s, u"10.0.0.7"_s, 8009);
        test::await(f.source.dispose(), 2s);
        // Gives a wrongly surviving delivery the time to arrive before the list is checked.
        f.settle();
        QVERIFY(f.updates.isEmpty());
        QVERIFY(f.source.updates().isClosed());
        QVERIFY(!secondAirPlay);
    }
};

QTEST_MAIN(TestMdnsDiscoverySource)
#include "tst_mdns_discovery_source.moc"
