#include "features/discovery/data/mdns_query_engine.h"

#include "support/mdns_recordings.h"

#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
DnsName name(const QString& text)
{
    return *DnsName::fromText(text);
}

const DnsName castType = name(u"_googlecast._tcp.local"_s);
const DnsName airPlayType = name(u"_airplay._tcp.local"_s);

DnsRecord ptr(const DnsName& type, const QByteArray& instance, quint32 ttl)
{
    DnsRecord record;
    record.name = type;
    record.type = DnsType::ptr;
    record.ttl = ttl;
    record.target = *type.child(instance);
    return record;
}

DnsMessage response(QList<DnsRecord> answers)
{
    DnsMessage message;
    message.flags = DnsMessage::flagResponse | DnsMessage::flagAuthoritative;
    message.answers = std::move(answers);
    return message;
}

// Drives an engine with a hand-held clock: every datagram it sends and event it reports is
// recorded with the time.
struct Harness
{
    struct Sent
    {
        MdnsTime at;
        DnsMessage message;
        qsizetype size;
    };
    MdnsTime now { 0 };
    QList<Sent> sent;
    QList<MdnsQueryEngine::Event> events;
    MdnsQueryEngine engine;

    explicit Harness(int cap = MdnsCache::defaultMaxRecords,
        int perSender = MdnsCache::defaultMaxRecordsPerSender)
        : engine(
            [this](const QByteArray& bytes) {
                sent.append({ now, *DnsMessage::parse(bytes), bytes.size() });
            },
            [this](const MdnsQueryEngine::Event& event) { events.append(event); }, cap, perSender)
    { }

    // Moves the clock to `until`, waking the engine whenever it asked to be woken.
    void runUntil(MdnsTime until)
    {
        while (true) {
            const auto next = engine.nextWakeUp();
            if (!next || *next > until)
                break;
            now = std::max(now, *next);
            engine.advance(now);
        }
        now = until;
        engine.advance(now);
    }

    void receive(const QByteArray& bytes) { engine.handleMessage(*DnsMessage::parse(bytes), now); }

    QList<MdnsQueryEngine::Event> eventsOf(MdnsQueryEngine::EventType type) const
    {
        QList<MdnsQueryEngine::Event> found;
        for (const auto& event : events) {
            if (event.type == type)
                found.append(event);
        }
        return found;
    }

    // The times of the queries that asked for `question` (PTR of `type`).
    QList<qint64> queryTimes(const DnsName& question, quint16 type = DnsType::ptr) const
    {
        QList<qint64> times;
        for (const Sent& s : sent) {
            for (const DnsQuestion& q : s.message.questions) {
                if (q.name == question && q.type == type)
                    times.append(s.at.count());
            }
        }
        return times;
    }
};
} // namespace

class TestMdnsQueryEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // At once (unicast answer asked for when allowed), then 1, 2, 4 ... s apart, never more
    // than an hour.
    void queriesContinuouslyWithDoublingIntervals_data()
    {
        QTest::addColumn<bool>("unicastAllowed");
        QTest::newRow("port of our own") << true;
        QTest::newRow("port shared") << false;
    }

    void queriesContinuouslyWithDoublingIntervals()
    {
        QFETCH(bool, unicastAllowed);
        Harness h;
        h.engine.setUnicastResponsesAllowed(unicastAllowed);
        h.engine.browse(castType, 0ms);
        h.runUntil(std::chrono::hours(5));
        const QList<qint64> times = h.queryTimes(castType);
        QVERIFY(times.size() > 14);
        QCOMPARE(times[0], 0);
        QList<qint64> intervals;
        for (qsizetype i = 1; i < times.size(); ++i)
            intervals.append(times[i] - times[i - 1]);
        QCOMPARE(intervals.mid(0, 12),
            (QList<qint64> { 1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 512000,
                1024000, 2048000 }));
        for (qint64 interval : intervals.mid(12))
            QCOMPARE(interval, 3600000);
        QCOMPARE(h.sent.first().message.questions.first().unicastResponse, unicastAllowed);
        for (const auto& s : h.sent.mid(1))
            QVERIFY(!s.message.questions.first().unicastResponse);
    }

    // The recorded answer: both services are found; resolving one needs no further query;
    // the recorded goodbye makes it lost one second later, and only then.
    void recordedAnswerIsFoundResolvedAndLostAfterItsGoodbye()
    {
        Harness h;
        h.engine.browse(castType, 0ms);
        h.engine.browse(airPlayType, 0ms);
        h.now = 50ms;
        h.receive(test::recordedCastAndAirPlayAnswer());
        const auto found = h.eventsOf(MdnsQueryEngine::EventType::found);
        QCOMPARE(found.size(), 2);
        QStringList names { found[0].service.instanceName, found[1].service.instanceName };
        names.sort();
        QCOMPARE(names, (QStringList { u"Chromecast-5f2a"_s, u"Salon"_s }));

        const qsizetype queriesBefore = h.sent.size();
        h.engine.resolve(castType, u"Chromecast-5f2a"_s, h.now);
        const auto resolved = h.eventsOf(MdnsQueryEngine::EventType::resolved);
        QCOMPARE(resolved.size(), 1);
        QCOMPARE(resolved[0].service.host->toText(), u"cast-5f2a.local."_s);
        QCOMPARE(resolved[0].service.port, 8009);
        QCOMPARE(dnsSdTxtAttributes(resolved[0].service.texts).value(u"fn"_s), u"Living Room TV"_s);
        QCOMPARE(
            h.engine.ipv4Addresses(name(u"cast-5f2a.local"_s)), QList<quint32> { 0x0AC90101u });
        QCOMPARE(h.sent.size(), queriesBefore);

        h.runUntil(10s);
        h.receive(test::recordedCastGoodbye());
        h.runUntil(10999ms);
        QVERIFY(h.eventsOf(MdnsQueryEngine::EventType::lost).isEmpty());
        h.runUntil(11000ms);
        const auto lost = h.eventsOf(MdnsQueryEngine::EventType::lost);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(lost[0].service.instanceName, u"Chromecast-5f2a"_s);
        QVERIFY(h.engine.ipv4Addresses(name(u"cast-5f2a.local"_s)).isEmpty());
    }

    // Each browsed type says once that its first query has had its answers' time, counted
    // from that query: an answer heard inside the window comes before it, the queries that
    // follow (or a network change) do not bring another.
    void firstRoundIsAnsweredOnceAfterTheResponseWindow()
    {
        const auto answeredTypes = [](const Harness& h) {
            QList<DnsName> types;
            for (const auto& event : h.eventsOf(MdnsQueryEngine::EventType::firstRoundAnswered))
                types.append(event.service.serviceType);
            return types;
        };
        Harness h;
        h.engine.browse(castType, 0ms);
        h.runUntil(100ms);
        h.engine.browse(airPlayType, h.now);
        h.runUntil(MdnsQueryEngine::firstRoundWindow - 50ms);
        h.receive(test::recordedCastAndAirPlayAnswer());
        h.runUntil(MdnsQueryEngine::firstRoundWindow - 1ms);
        QVERIFY(answeredTypes(h).isEmpty());
        h.runUntil(MdnsQueryEngine::firstRoundWindow);
        QCOMPARE(answeredTypes(h), QList<DnsName> { castType });
        // What the answer named was reported before.
        QCOMPARE(h.events.first().type, MdnsQueryEngine::EventType::found);
        h.runUntil(MdnsQueryEngine::firstRoundWindow + 99ms);
        QCOMPARE(answeredTypes(h).size(), 1);
        h.runUntil(MdnsQueryEngine::firstRoundWindow + 100ms);
        QCOMPARE(answeredTypes(h), (QList<DnsName> { castType, airPlayType }));
        h.engine.restartQuerying(h.now);
        h.runUntil(30s);
        QCOMPARE(answeredTypes(h).size(), 2);
        QVERIFY(h.queryTimes(castType).size() > 3);
    }

    // Known answers are listed while more than half their TTL remains; a record nobody
    // confirms is asked for again from 80 % of its TTL and lost when it runs out.
    void knownAnswersAndExpiry()
    {
        Harness h;
        h.engine.browse(castType, 0ms);
        h.now = 100ms;
        h.engine.handleMessage(response({ ptr(castType, "Bureau", 100) }), h.now);
        h.runUntil(1000ms);
        const auto& second = h.sent.last();
        QCOMPARE(second.at, 1000ms);
        QCOMPARE(second.message.answers.size(), 1);
        QCOMPARE(second.message.answers[0].target.firstLabelText(), u"Bureau"_s);
        QCOMPARE(second.message.answers[0].ttl, 99u);

        // Queries at 63 s (TTL half gone by then) carry no known answer.
        h.runUntil(63000ms);
        QCOMPARE(h.sent.last().at, 63000ms);
        QVERIFY(h.sent.last().message.answers.isEmpty());

        h.runUntil(100099ms);
        QVERIFY(h.eventsOf(MdnsQueryEngine::EventType::lost).isEmpty());
        QList<qint64> refreshes;
        for (qint64 at : h.queryTimes(castType)) {
            if (at > 63000)
                refreshes.append(at);
        }
        QCOMPARE(refreshes.size(), 4);
        for (qsizetype i = 0; i < 4; ++i) {
            const qint64 point = 100 + (80 + 5 * i) * 1000;
            QVERIFY2(refreshes[i] >= point && refreshes[i] <= point + 2000,
                qPrintable(QString::number(refreshes[i])));
        }
        h.runUntil(100100ms);
        QCOMPARE(h.eventsOf(MdnsQueryEngine::EventType::lost).size(), 1);
    }

    // Known answers that do not fit in one datagram continue in the next, with TC set on all
    // but the last.
    void knownAnswersSpillOverWithTruncation()
    {
        Harness h(MdnsCache::defaultMaxRecords, 128);
        h.engine.browse(castType, 0ms);
        QList<DnsRecord> many;
        for (int i = 0; i < 80; ++i)
            many.append(ptr(castType, "Televiseur-du-salon-numero-" + QByteArray::number(i), 4500));
        h.engine.handleMessage(response(many), 10ms);
        h.runUntil(1000ms);
        QList<Harness::Sent> burst;
        for (const auto& s : h.sent) {
            if (s.at == 1000ms)
                burst.append(s);
        }
        QVERIFY(burst.size() >= 2);
        int answers = 0;
        for (qsizetype i = 0; i < burst.size(); ++i) {
            QVERIFY(burst[i].size <= MdnsQueryEngine::maxQueryBytes);
            const bool truncated = burst[i].message.flags & DnsMessage::flagTruncated;
            QCOMPARE(truncated, i + 1 < burst.size());
            answers += static_cast<int>(burst[i].message.answers.size());
        }
        QCOMPARE(answers, 80);
        QCOMPARE(burst.first().message.questions.size(), 1);
        QVERIFY(burst.last().message.questions.isEmpty());
    }

    // Resolution asks for the SRV and TXT first, then the A of the SRV target, and reports
    // what it has when time runs out.
    void resolutionAsksForWhatIsMissing()
    {
        Harness h;
        h.engine.browse(castType, 0ms);
        h.engine.browse(airPlayType, 0ms);
        h.now = 10ms;
        h.engine.handleMessage(
            response({ ptr(castType, "Cuisine", 4500), ptr(airPlayType, "Garage", 4500) }), h.now);
        h.engine.resolve(castType, u"Cuisine"_s, h.now);
        h.engine.resolve(airPlayType, u"Garage"_s, h.now);
        const DnsName cuisine = *castType.child("Cuisine");
        QCOMPARE(h.queryTimes(cuisine, DnsType::srv), QList<qint64> { 10 });
        QCOMPARE(h.queryTimes(cuisine, DnsType::txt), QList<qint64> { 10 });

        DnsRecord srv;
        srv.name = cuisine;
        srv.type = DnsType::srv;
        srv.ttl = 120;
        srv.port = 8009;
        srv.target = name(u"cuisine.local"_s);
        DnsRecord txt;
        txt.name = cuisine;
        txt.type = DnsType::txt;
        txt.ttl = 4500;
        txt.texts = { "fn=Cuisine" };
        h.now = 200ms;
        h.engine.handleMessage(response({ srv }), h.now);
        h.runUntil(1010ms);
        QCOMPARE(h.queryTimes(name(u"cuisine.local"_s), DnsType::a), QList<qint64> { 1010 });
        QCOMPARE(h.queryTimes(cuisine, DnsType::srv), QList<qint64> { 10 });
        QVERIFY(h.eventsOf(MdnsQueryEngine::EventType::resolved).isEmpty());

        DnsRecord a;
        a.name = name(u"cuisine.local"_s);
        a.type = DnsType::a;
        a.ttl = 120;
        a.ipv4 = 0x0A000005;
        h.now = 1100ms;
        h.engine.handleMessage(response({ txt, a }), h.now);
        auto resolved = h.eventsOf(MdnsQueryEngine::EventType::resolved);
        QCOMPARE(resolved.size(), 1);
        QCOMPARE(resolved[0].service.instanceName, u"Cuisine"_s);

        // Nothing ever answers for Garage: no SRV, so it cannot be reached.
        h.runUntil(5009ms);
        QVERIFY(h.eventsOf(MdnsQueryEngine::EventType::resolutionFailed).isEmpty());
        h.runUntil(5010ms);
        const auto failed = h.eventsOf(MdnsQueryEngine::EventType::resolutionFailed);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0].service.instanceName, u"Garage"_s);
    }

    // A flood of answers from one sender fills that sender's share and no more: its newest
    // records replace its oldest, found only while they are kept and lost once replaced.
    void aFloodOfAnswersIsCapped()
    {
        Harness h(1024, 16);
        h.engine.browse(castType, 0ms);
        QList<DnsRecord> flood;
        for (int i = 0; i < 500; ++i)
            flood.append(ptr(castType, "flood-" + QByteArray::number(i), 4500));
        h.engine.handleMessage(response(flood), 10ms, "10.0.0.66");
        QCOMPARE(h.engine.cache().size(), 16);
        QCOMPARE(h.engine.cache().sizeFrom("10.0.0.66"), 16);
        const auto found = h.eventsOf(MdnsQueryEngine::EventType::found);
        QCOMPARE(found.size(), 16);
        QCOMPARE(found.first().service.instanceName, u"flood-484"_s);
        h.engine.handleMessage(response({ ptr(castType, "flood-500", 4500) }), 20ms, "10.0.0.66");
        h.runUntil(30ms);
        const auto lost = h.eventsOf(MdnsQueryEngine::EventType::lost);
        QCOMPARE(lost.size(), 1);
        QCOMPARE(lost.first().service.instanceName, u"flood-484"_s);
        QCOMPARE(h.engine.cache().size(), 16);
    }

    // Thousands of services from one sender beside a real television: the flood fills its
    // share, a full cache makes room from the largest sender, and the television still gets in
    // and stays.
    void aFloodFromOneSenderLeavesRoomForOthers()
    {
        Harness h(128, 64);
        h.engine.browse(castType, 0ms);
        for (int sender = 1; sender <= 3; ++sender) {
            QList<DnsRecord> flood;
            for (int i = 0; i < 2000; ++i)
                flood.append(
                    ptr(castType, "flood-" + QByteArray::number(sender * 10000 + i), 4500));
            h.engine.handleMessage(
                response(flood), MdnsTime(sender), "10.0.0." + QByteArray::number(sender));
        }
        QCOMPARE(h.engine.cache().size(), 128);
        for (int sender = 1; sender <= 3; ++sender)
            QVERIFY(h.engine.cache().sizeFrom("10.0.0." + QByteArray::number(sender)) <= 64);
        h.engine.handleMessage(response({ ptr(castType, "Salon", 4500) }), 10ms, "10.0.0.20");
        for (int round = 0; round < 3; ++round) {
            QList<DnsRecord> more;
            for (int i = 0; i < 500; ++i)
                more.append(ptr(castType, "again-" + QByteArray::number(round * 1000 + i), 4500));
            h.engine.handleMessage(response(more), MdnsTime(20 + round), "10.0.0.1");
        }
        h.runUntil(50ms);
        QCOMPARE(h.engine.cache().sizeFrom("10.0.0.20"), 1);
        bool salonFound = false;
        for (const auto& event : h.eventsOf(MdnsQueryEngine::EventType::found))
            salonFound = salonFound || event.service.instanceName == u"Salon"_s;
        QVERIFY(salonFound);
        for (const auto& event : h.eventsOf(MdnsQueryEngine::EventType::lost))
            QVERIFY(event.service.instanceName != u"Salon"_s);
    }

    // A cache-flush announcement replaces the host's old address: at once for what the engine
    // hands out, and in the cache one second later.
    void cacheFlushReplacesAnOldAddress()
    {
        Harness h;
        h.engine.browse(castType, 0ms);
        h.now = 10ms;
        h.receive(test::recordedCastAndAirPlayAnswer());
        h.engine.resolve(castType, u"Chromecast-5f2a"_s, h.now);
        DnsRecord moved;
        moved.name = name(u"cast-5f2a.local"_s);
        moved.type = DnsType::a;
        moved.ttl = 120;
        moved.cacheFlush = true;
        moved.ipv4 = 0x0AC90109;
        h.runUntil(5000ms);
        h.engine.handleMessage(response({ moved }), h.now);
        QCOMPARE(h.engine.ipv4Addresses(moved.name), QList<quint32> { 0x0AC90109u });
        QCOMPARE(h.engine.cache().find(moved.name, DnsType::a).size(), 2);
        h.runUntil(6000ms);
        QCOMPARE(h.engine.cache().find(moved.name, DnsType::a).size(), 1);
        // The resolved service was reported again with its new address.
        QCOMPARE(h.eventsOf(MdnsQueryEngine::EventType::resolved).size(), 2);
    }
};

QTEST_MAIN(TestMdnsQueryEngine)
#include "tst_mdns_query_engine.moc"
