#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/discovery/data/discovery_providers.h"
#include "features/discovery/data/manual_receiver_prober.h"
#include "features/discovery/data/mdns_discovery_source.h"
#include "features/discovery/data/ssdp_discovery_source.h"

#include "core/registry/service_registry.h"

#include "support/await.h"
#include "support/fake_dns_sd_browser.h"

#include <QCoroTimer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Answers each scan with the next prepared list (then nothing), after `delay`.
class FakeSsdpSource : public SsdpDiscoverySource
{
public:
    QList<QList<TvReceiver>> results;
    std::chrono::milliseconds delay { 0 };
    int scans = 0;

    void start() override { }
    void searchHost(const QString& host) override { searchedHosts.append(host); }
    QStringList searchedHosts;

    QCoro::Task<QList<TvReceiver>> scan() override
    {
        ++scans;
        const QList<TvReceiver> result
            = results.isEmpty() ? QList<TvReceiver> {} : results.takeFirst();
        if (delay > 0ms)
            co_await QCoro::sleepFor(delay);
        co_return result;
    }
};

TvReceiver dlna(const QString& name, const QString& host)
{
    return TvReceiver::make(
        name, host, 49152, CastProtocolType::dlna, u"http://%1:49152/avt"_s.arg(host));
}

QStringList namesOf(const QList<TvReceiver>& receivers)
{
    QStringList names;
    for (const TvReceiver& receiver : receivers)
        names.append(receiver.name);
    return names;
}

// A registry whose discovery sources are fakes; the notifier, its entry and the prober are
// the real ones.
struct Fixture
{
    test::FakeBrowserFactory browsers;
    FakeSsdpSource* ssdp = nullptr;
    ServiceRegistry registry;
    DiscoveryNotifier* notifier = nullptr;

    explicit Fixture(
        QList<QList<TvReceiver>> ssdpResults = {}, std::chrono::milliseconds ssdpDelay = 0ms)
    {
        registry.overrideWith(
            ssdpDiscoverySourceProvider, [this, ssdpResults, ssdpDelay](ServiceRegistry&) {
                auto source = std::make_unique<FakeSsdpSource>();
                source->results = ssdpResults;
                source->delay = ssdpDelay;
                ssdp = source.get();
                return std::unique_ptr<SsdpDiscoverySource>(std::move(source));
            });
        registry.overrideWith(mdnsDiscoverySourceProvider, [this](ServiceRegistry&) {
            return std::make_unique<MdnsDiscoverySource>(browsers.factory());
        });
        notifier = &registry.read(discoveryProvider);
    }

    const DiscoveryState& state() const { return notifier->state(); }
    test::FakeDnsSdBrowser* cast() const { return browsers.cast(); }
    // Waits until discovery runs (the browsers exist and the first search is done).
    void waitUntilStarted() { QTRY_VERIFY(browsers.cast() && ssdp && !state().isScanning); }
};

// An address on loopback that no other test uses, so that the default ports are free there.
QString freeLoopbackAddress()
{
    const quint32 random = QRandomGenerator::global()->bounded(1u, 250u);
    return u"127.91.%1.%2"_s.arg(random).arg(QRandomGenerator::global()->bounded(1u, 250u));
}
} // namespace

class TestDiscoveryNotifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsScanningThenSelectsTheFirstReceiverFound()
    {
        Fixture f({ {} }, 100ms);
        QVERIFY(f.state().receivers.isEmpty());
        QVERIFY(!f.state().selectedReceiverId);
        QVERIFY(f.state().isScanning);
        f.waitUntilStarted();
        f.cast()->resolved(u"Chromecast-1"_s, u"10.0.0.5"_s, 8009, { { u"fn"_s, u"Salon"_s } });
        QTRY_COMPARE(f.state().receivers.size(), 1);
        QCOMPARE(f.state().selectedReceiverId, std::optional(u"googleCast:10.0.0.5:8009"_s));
        QCOMPARE(f.state().selectedReceiver()->name, u"Salon"_s);
    }

    void sortsByLowerCasedName_data()
    {
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("case does not count") << QStringList { u"Living Room"_s, u"alpha"_s,
            u"bedroom TV"_s } << QStringList { u"alpha"_s, u"bedroom TV"_s, u"Living Room"_s };
        QTest::newRow("code units after lower-casing") << QStringList { u"Élan"_s, u"eve"_s,
            u"Zoé"_s } << QStringList { u"eve"_s, u"Zoé"_s, u"Élan"_s };
        QTest::newRow("digits before letters") << QStringList { u"TV 2"_s, u"10"_s, u"TV 10"_s }
                                               << QStringList { u"10"_s, u"TV 10"_s, u"TV 2"_s };
    }

    void sortsByLowerCasedName()
    {
        QFETCH(QStringList, found);
        QFETCH(QStringList, listed);
        QList<TvReceiver> receivers;
        for (qsizetype i = 0; i < found.size(); ++i)
            receivers.append(dlna(found[i], u"10.0.1.%1"_s.arg(i + 1)));
        Fixture f({ receivers });
        f.waitUntilStarted();
        QCOMPARE(namesOf(f.state().receivers), listed);
        // The first one found after sorting is selected.
        QCOMPARE(f.state().selectedReceiver()->name, listed.first());
    }

    // A later search refreshes a receiver in place and keeps the user's choice.
    void searchesRefreshReceiversAndKeepTheSelection()
    {
        Fixture f({ { dlna(u"B"_s, u"10.0.0.2"_s) } });
        f.waitUntilStarted();
        QCOMPARE(f.state().selectedReceiver()->name, u"B"_s);
        f.ssdp->results = { { dlna(u"A"_s, u"10.0.0.1"_s), dlna(u"B renamed"_s, u"10.0.0.2"_s) } };
        test::await(f.notifier->refreshScan(), 2s);
        QCOMPARE(namesOf(f.state().receivers), (QStringList { u"A"_s, u"B renamed"_s }));
        QCOMPARE(f.state().selectedReceiverId, std::optional(u"dlna:10.0.0.2:49152"_s));
        QVERIFY(!f.state().isScanning);

        f.notifier->selectReceiver(u"dlna:10.0.0.1:49152"_s);
        QCOMPARE(f.state().selectedReceiver()->name, u"A"_s);
        f.notifier->selectReceiver(u"dlna:10.9.9.9:49152"_s);
        QCOMPARE(f.state().selectedReceiver()->name, u"A"_s);
    }

    // mDNS removals: the receiver the lost service produced goes (even when named after
    // "fn"), manual receivers never do, and the selection moves to the first one left.
    void mdnsRemovalsTouchOnlyWhatTheServiceProduced()
    {
        Fixture f;
        f.waitUntilStarted();
        test::FakeDnsSdBrowser* cast = f.cast();
        cast->resolved(
            u"Chromecast-1"_s, u"10.0.0.5"_s, 8009, { { u"fn"_s, u"Living Room TV"_s } });
        cast->resolved(u"Chromecast-2"_s, u"10.0.0.6"_s, 8009, { { u"fn"_s, u"Chromecast-1"_s } });
        QTRY_COMPARE(f.state().receivers.size(), 2);
        // Refused at once: nothing listens there.
        const bool reachable = test::await(f.notifier->addManualReceiver(freeLoopbackAddress(),
                                               u"Living Room TV"_s, CastProtocolType::googleCast),
            5s);
        QVERIFY(!reachable);
        f.notifier->selectReceiver(u"googleCast:10.0.0.5:8009"_s);

        cast->lost(u"Chromecast-1"_s);
        QTRY_COMPARE(f.state().receivers.size(), 2);
        QCOMPARE(
            namesOf(f.state().receivers), (QStringList { u"Chromecast-1"_s, u"Living Room TV"_s }));
        QVERIFY(f.state().receivers[1].isManual);
        QCOMPARE(f.state().selectedReceiverId, std::optional(u"googleCast:10.0.0.6:8009"_s));

        // Without a known id the instance name decides; a manual receiver of that name stays.
        cast->lost(u"Living Room TV"_s);
        cast->lost(u"Chromecast-2"_s);
        QTRY_COMPARE(f.state().receivers.size(), 1);
        QVERIFY(f.state().receivers[0].isManual);
        QCOMPARE(f.state().selectedReceiverId, std::optional(f.state().receivers[0].id));
    }

    void theLastReceiverGoneLeavesNoSelection()
    {
        Fixture f;
        f.waitUntilStarted();
        f.cast()->resolved(u"Chromecast-1"_s, u"10.0.0.5"_s, 8009);
        QTRY_COMPARE(f.state().receivers.size(), 1);
        f.cast()->lost(u"Chromecast-1"_s);
        QTRY_VERIFY(f.state().receivers.isEmpty());
        QVERIFY(!f.state().selectedReceiverId);
    }

    // A manual receiver is added and selected whether or not it answers; one at the address
    // of a discovered receiver takes that entry over and can then be removed.
    void manualReceiversAreAddedAndRemoved()
    {
        const QString address = freeLoopbackAddress();
        QTcpServer renderer;
        QVERIFY(renderer.listen(QHostAddress(address), 49152));
        Fixture f({ { dlna(u"Salon"_s, address) } });
        f.waitUntilStarted();
        const QString dlnaId = u"dlna:%1:49152"_s.arg(address);
        QCOMPARE(f.state().receivers.size(), 1);
        QVERIFY(!f.notifier->removeManualReceiver(dlnaId));
        QCOMPARE(f.state().receivers.size(), 1);

        const bool rendererAnswered = test::await(
            f.notifier->addManualReceiver(u" %1 "_s.arg(address), u"  "_s, CastProtocolType::dlna),
            5s);
        QVERIFY(rendererAnswered);
        QCOMPARE(f.state().receivers.size(), 1);
        QCOMPARE(f.state().receivers[0].name, u"DLNA (%1)"_s.arg(address));
        QVERIFY(f.state().receivers[0].isManual);
        // The renderer there described itself: it is driven as its description says.
        QCOMPARE(f.state().receivers[0].avTransportControlUrl,
            dlna(u"Salon"_s, address).avTransportControlUrl);
        QCOMPARE(f.ssdp->searchedHosts, QStringList { u" %1 "_s.arg(address) });

        const bool airPlayAnswered = test::await(
            f.notifier->addManualReceiver(address, u"Chambre"_s, CastProtocolType::airPlay), 5s);
        QVERIFY(!airPlayAnswered); // nothing on 7000
        QCOMPARE(f.state().selectedReceiverId, std::optional(u"airPlay:%1:7000"_s.arg(address)));
        QCOMPARE(namesOf(f.state().receivers),
            (QStringList { u"Chambre"_s, u"DLNA (%1)"_s.arg(address) }));

        QVERIFY(f.notifier->removeManualReceiver(u"airPlay:%1:7000"_s.arg(address)));
        QCOMPARE(f.state().selectedReceiverId, std::optional(dlnaId));
        QVERIFY(f.notifier->removeManualReceiver(dlnaId));
        QVERIFY(f.state().receivers.isEmpty());
        QVERIFY(!f.state().selectedReceiverId);
    }

    // A receiver away from its protocol's default port (a media centre's AirPlay server) is
    // reached at the port typed with its address.
    void aManualReceiverTakesTheTypedPort()
    {
        const QString address = freeLoopbackAddress();
        QTcpServer airPlay;
        QVERIFY(airPlay.listen(QHostAddress(address), 0));
        Fixture f;
        f.waitUntilStarted();
        const QString typed = u"%1:%2"_s.arg(address).arg(airPlay.serverPort());
        QVERIFY(test::await(
            f.notifier->addManualReceiver(typed, QString(), CastProtocolType::airPlay), 5s));
        QCOMPARE(f.state().receivers.size(), 1);
        const TvReceiver added = f.state().receivers.first();
        QCOMPARE(added.id, u"airPlay:"_s + typed);
        QCOMPARE(added.host, address);
        QCOMPARE(added.port, int(airPlay.serverPort()));
    }

    // Renderers the SSDP source hears of between searches (announcements, answers) are
    // listed and dropped as they come; what the user added stays, and adopts the control
    // URLs of a description that arrives later for its address.
    void ssdpArrivalsAndDeparturesReachTheList()
    {
        Fixture f;
        f.waitUntilStarted();
        Q_EMIT f.ssdp->receiverFound(dlna(u"Salon"_s, u"10.0.0.1"_s));
        QCOMPARE(namesOf(f.state().receivers), QStringList { u"Salon"_s });
        QCOMPARE(f.state().selectedReceiverId, std::optional(u"dlna:10.0.0.1:49152"_s));
        Q_EMIT f.ssdp->receiverLost(u"dlna:10.0.0.1:49152"_s);
        QVERIFY(f.state().receivers.isEmpty());
        QVERIFY(!f.state().selectedReceiverId);

        const QString address = freeLoopbackAddress();
        test::await(f.notifier->addManualReceiver(address, u"Télé"_s, CastProtocolType::dlna), 5s);
        const TvReceiver described = TvReceiver::make(u"Renderer"_s, address, 36000,
            CastProtocolType::dlna, u"http://%1:36000/ctl/avt"_s.arg(address));
        Q_EMIT f.ssdp->receiverFound(described);
        QCOMPARE(f.state().receivers.size(), 1);
        const TvReceiver adopted = f.state().receivers.first();
        QCOMPARE(adopted.id, described.id);
        QCOMPARE(adopted.name, u"Télé"_s);
        QVERIFY(adopted.isManual);
        QCOMPARE(adopted.avTransportControlUrl, described.avTransportControlUrl);
        QCOMPARE(f.state().selectedReceiverId, std::optional(described.id));
        Q_EMIT f.ssdp->receiverLost(described.id);
        QCOMPARE(f.state().receivers.size(), 1);
    }

    // The receiver cast to last time is listed and selected before any source finds it;
    // found, it stays (refreshed in place); never found, it leaves after its grace; and the
    // user's own choice is never overridden.
    void theLastReceiverIsSelectedAgainAtStart()
    {
        Fixture f;
        f.waitUntilStarted();
        const TvReceiver salon = dlna(u"Salon"_s, u"10.0.0.1"_s);
        Q_EMIT f.ssdp->receiverFound(dlna(u"Bureau"_s, u"10.0.0.2"_s));
        f.notifier->rememberReceiver(salon, 300ms);
        QCOMPARE(f.state().selectedReceiverId, std::optional(salon.id));
        QCOMPARE(namesOf(f.state().receivers), (QStringList { u"Bureau"_s, u"Salon"_s }));
        Q_EMIT f.ssdp->receiverFound(TvReceiver::make(u"Salon renamed"_s, u"10.0.0.1"_s, 49152,
            CastProtocolType::dlna, u"http://10.0.0.1:49152/avt"_s));
        QTest::qWait(500);
        QCOMPARE(namesOf(f.state().receivers), (QStringList { u"Bureau"_s, u"Salon renamed"_s }));
        QCOMPARE(f.state().selectedReceiverId, std::optional(salon.id));

        Fixture g;
        g.waitUntilStarted();
        Q_EMIT g.ssdp->receiverFound(dlna(u"Bureau"_s, u"10.0.0.2"_s));
        g.notifier->selectReceiver(u"dlna:10.0.0.2:49152"_s);
        g.notifier->rememberReceiver(salon, 300ms);
        QCOMPARE(g.state().selectedReceiverId, std::optional(u"dlna:10.0.0.2:49152"_s));
        QCOMPARE(g.state().receivers.size(), 2);
        QTRY_COMPARE(g.state().receivers.size(), 1);
        QCOMPARE(g.state().receivers.first().name, u"Bureau"_s);
    }

    // A search that ends at once (no multicast route) is not started again until the next
    // tick: discovery must not spin.
    void aSearchThatFailsAtOnceIsNotRetriedInALoop()
    {
        Fixture f;
        f.waitUntilStarted();
        QTest::qWait(500);
        QCOMPARE(f.ssdp->scans, 1);
    }

    // Searches run every 15 s (made short here); after teardown a search in flight
    // publishes nothing.
    void searchesRepeatAndStopAtTeardown()
    {
        test::FakeBrowserFactory browsers;
        FakeSsdpSource* ssdp = nullptr;
        auto registry = std::make_unique<ServiceRegistry>();
        registry->overrideWith(ssdpDiscoverySourceProvider, [&ssdp](ServiceRegistry&) {
            auto source = std::make_unique<FakeSsdpSource>();
            source->delay = 150ms;
            ssdp = source.get();
            return std::unique_ptr<SsdpDiscoverySource>(std::move(source));
        });
        registry->overrideWith(mdnsDiscoverySourceProvider, [&browsers](ServiceRegistry&) {
            return std::make_unique<MdnsDiscoverySource>(browsers.factory());
        });
        registry->overrideWith(discoveryProvider, [](ServiceRegistry& r) {
            auto notifier = std::make_unique<DiscoveryNotifier>(r, 100ms);
            notifier->build();
            return notifier;
        });
        DiscoveryNotifier& notifier = registry->read(discoveryProvider);
        int publications = 0;
        QObject::connect(&notifier, &NotifierBase::changed, [&publications] { ++publications; });
        QTRY_VERIFY(ssdp && ssdp->scans >= 4);
        const int before = publications;
        ssdp->results = { { dlna(u"Late"_s, u"10.0.0.9"_s) }, { dlna(u"Late"_s, u"10.0.0.9"_s) } };
        registry->dispose();
        QTest::qWait(300);
        QCOMPARE(publications, before);
    }
};

QTEST_MAIN(TestDiscoveryNotifier)
#include "tst_discovery_notifier.moc"
