/*
 * Feeds raw SSDP datagrams to SsdpAnnouncement::parse and plays whole conversations to an
 * SsdpDiscoveryEngine on a simulated clock, with no socket and no real waiting. The parser tests
 * are one table of datagrams with the expected verdict and fields. The engine tests go through
 * Harness: a datagram goes in, the callbacks append searches, fetches and reports to lists, and
 * the test answers a recorded fetch by its index. Time is passed with each call, so a test either
 * sets the clock directly or lets runUntil step through the engine's own wake-ups.
 */
#include "features/discovery/data/ssdp_discovery_engine.h"

#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Lets the two enums be column types of the readsDatagrams table, whose cells QTest stores and
// fetches by meta type.
Q_DECLARE_METATYPE(SsdpAnnouncement::Parse)
Q_DECLARE_METATYPE(SsdpAnnouncement::Type)

namespace {
// The default sender of every datagram. It has to match the host in the location below, because
// the engine ignores an announcement whose LOCATION is on another host than its sender.
const QHostAddress device(u"10.0.0.5"_s);
const QHostAddress other(u"10.0.0.9"_s);
const QByteArray location = "http://10.0.0.5:49152/description.xml";

// The extra argument is inserted as it is, so it must hold whole header lines, each with its own
// CRLF. The default USN has its uuid in capitals while answer() writes it in small letters, so
// tests that mix the two also check that both lead to the same device.
QByteArray notify(const QByteArray& nts, const QByteArray& extra = {},
    const QByteArray& usn = "uuid:ABCD-1::urn:schemas-upnp-org:device:MediaRenderer:1",
    const QByteArray& nt = "urn:schemas-upnp-org:device:MediaRenderer:1")
{
    // The last CRLF is the empty line that ends the headers; it follows the CRLF of the USN line
    // or of extra.
    return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: " + nt + "\r\nNTS: " + nts
        + "\r\nUSN: " + usn + "\r\n" + extra + "\r\n";
}

QByteArray alive(const QByteArray& where = location, const QByteArray& extra = {})
{
    return notify(
        "ssdp:alive", "LOCATION: " + where + "\r\nCACHE-CONTROL: max-age=1800\r\n" + extra);
}

// The USN does not follow the ST: a test that needs a different one for another search target has
// to pass it.
QByteArray answer(const QByteArray& st, const QByteArray& where = location,
    const QByteArray& usn = "uuid:abcd-1::urn:schemas-upnp-org:device:MediaRenderer:1")
{
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: " + where + "\r\nST: " + st
        + "\r\nUSN: " + usn + "\r\n\r\n";
}

TvReceiver renderer(const QString& name, int port = 49152)
{
    return TvReceiver::make(name, u"10.0.0.5"_s, port, CastProtocolType::dlna,
        u"http://10.0.0.5:%1/avt"_s.arg(port), std::nullopt, false);
}

// Drives an engine with a hand-held clock, recording what it asks for and reports.
struct Harness
{
    // A description the engine asked for, with the clock at that moment, so a test can check when
    // the request was made and not just that it was.
    struct Fetch
    {
        quint64 id;
        QUrl location;
        SsdpTime at;
    };
    SsdpTime now { 0 };
    QList<SsdpTime> searches;
    QList<Fetch> fetches;
    QList<TvReceiver> found;
    QStringList lost;
    QList<std::pair<int, QList<TvReceiver>>> finished;
    // Declared last, so the lists that its callbacks fill are constructed before it and destroyed
    // after it.
    SsdpDiscoveryEngine engine;

    // The callbacks capture this, so a Harness must stay where it was constructed; a copy would
    // leave its engine writing into the first one's lists.
    Harness()
        : engine(SsdpDiscoveryEngine::Callbacks {
            .sendSearch = [this] { searches.append(now); },
            .fetchDescription =
                [this](quint64 id, const QUrl& url) {
                    // Only records the request. The fetch stays open until the test calls
                    // answerFetch, which is how a test places other events between the request and
                    // its result.
                    fetches.append({ id, url, now });
                },
            .receiverFound = [this](const TvReceiver& r) { found.append(r); },
            .receiverLost = [this](const QString& id) { lost.append(id); },
            .scanFinished =
                [this](int id, const QList<TvReceiver>& r) {
                    finished.append({ id, r });
                },
        })
    { }

    // Does not advance the engine first: after a test has set the clock by hand, timers that came
    // due in between have not run when the datagram arrives.
    void receive(const QByteArray& datagram, const QHostAddress& from = device)
    {
        engine.handleDatagram(datagram, from, now);
    }
    // The index is the position in fetches, counted over the whole test; the engine's own id is
    // looked up from it. An empty receiver stands for a description that could not be read.
    void answerFetch(int index, const std::optional<TvReceiver>& receiver)
    {
        engine.descriptionFetched(fetches.at(index).id, receiver, now);
    }
    // Moves the clock forward, waking the engine whenever it asked to be.
    void runUntil(SsdpTime end)
    {
        // Ends only if each advance moves the next wake-up on or clears it. An engine that kept
        // naming a time already past, say for a scan that is waiting on a fetch, would keep this
        // loop going forever.
        while (true) {
            const auto next = engine.nextWakeUp();
            if (!next || *next > end)
                break;
            // A wake-up can lie before the clock when a test has set it by hand; the maximum keeps
            // time from running backwards.
            now = std::max(now, *next);
            engine.advance(now);
        }
        // The clock ends exactly at the requested time, even when the last wake-up was earlier or
        // there was none.
        now = end;
        engine.advance(now);
    }
};
} // namespace

class TestSsdpDiscoveryEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsDatagrams_data()
    {
        // For rows that are not ok, the type, key and maxAge cells are filled only to complete the
        // row: the test returns before fetching them.
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<SsdpAnnouncement::Parse>("parse");
        QTest::addColumn<SsdpAnnouncement::Type>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("maxAge");
        using P = SsdpAnnouncement::Parse;
        using T = SsdpAnnouncement::Type;
        const QString uuid = u"uuid:abcd-1"_s;

        // The key is the uuid part of the USN in small letters: uuid:ABCD-1::urn:... becomes
        // uuid:abcd-1.
        QTest::newRow("alive") << alive() << P::ok << T::alive << uuid << 1800;
        // The version at the end of the NT does not have to be 1, a USN without a "::" part is a
        // full key, and a missing CACHE-CONTROL gives 1800 seconds.
        QTest::newRow("alive of version 3")
            << notify("ssdp:alive", "LOCATION: " + location + "\r\n", "uuid:ABCD-1",
                   "urn:schemas-upnp-org:device:MediaRenderer:3")
            << P::ok << T::alive << uuid << 1800;
        // Header names in another case are found too, and 60 seconds lies between the bounds of 30
        // and 3600, so it is kept.
        QTest::newRow("alive of the AVTransport service")
            << notify("ssdp:alive", "Location: " + location + "\r\nCache-Control: max-age=60\r\n",
                   "uuid:abcd-1::urn:schemas-upnp-org:service:AVTransport:2",
                   "urn:schemas-upnp-org:service:AVTransport:2")
            << P::ok << T::alive << uuid << 60;
        // Leaving needs no LOCATION, unlike the alive without one further down, which is
        // malformed.
        QTest::newRow("byebye without location")
            << notify("ssdp:byebye") << P::ok << T::byebye << uuid << 1800;
        // The test also checks that the next boot id, 8, is read here and not confused with the
        // current one, 7.
        QTest::newRow("update") << notify("ssdp:update",
            "LOCATION: " + location + "\r\nBOOTID.UPNP.ORG: 7\r\nNEXTBOOTID.UPNP.ORG: 8\r\n")
                                << P::ok << T::update << uuid << 1800;
        QTest::newRow("LF-only line ends")
            << QByteArray(alive()).replace("\r\n", "\n") << P::ok << T::alive << uuid << 1800;
        // With no USN to take a uuid from, the location itself becomes the key, without the spaces
        // around it.
        QTest::newRow("answer without USN is keyed by its location")
            << QByteArray("HTTP/1.1 200 OK\r\nLOCATION:  " + location
                   + "  \r\nST: upnp:rootdevice\r\n\r\n")
            << P::ok << T::answer << QString::fromUtf8(location) << 1800;
        QTest::newRow("answer for another search target still counts")
            << answer("upnp:rootdevice") << P::ok << T::answer << uuid << 1800;

        // A lifetime of 5 seconds is raised to 30.
        QTest::newRow("max-age below the floor")
            << notify("ssdp:alive", "LOCATION: " + location + "\r\nCACHE-CONTROL: max-age=5\r\n")
            << P::ok << T::alive << uuid << 30;
        // The directive is found behind another one and with spaces around its equals sign; 99999
        // is then cut to 3600.
        QTest::newRow("max-age above the ceiling") << notify("ssdp:alive",
            "LOCATION: " + location + "\r\nCACHE-CONTROL: no-cache, max-age = 99999\r\n")
                                                   << P::ok << T::alive << uuid << 3600;
        // An unreadable number does not cost the announcement: it counts as if no max-age had been
        // given.
        QTest::newRow("max-age malformed")
            << notify("ssdp:alive", "LOCATION: " + location + "\r\nCACHE-CONTROL: max-age=soon\r\n")
            << P::ok << T::alive << uuid << 1800;

        // From here on the datagrams are well formed but of no interest. They are told apart from
        // malformed ones by their verdict, ignored.
        QTest::newRow("a media server's alive")
            << notify("ssdp:alive", "LOCATION: " + location + "\r\n", "uuid:abcd-1",
                   "urn:schemas-upnp-org:device:MediaServer:1")
            << P::ignored << T::answer << QString() << 0;
        QTest::newRow("rootdevice alive") << notify(
            "ssdp:alive", "LOCATION: " + location + "\r\n", "uuid:abcd-1", "upnp:rootdevice")
                                          << P::ignored << T::answer << QString() << 0;
        QTest::newRow("another control point's search")
            << QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: "
                          "\"ssdp:discover\"\r\nMX: 1\r\nST: ssdp:all\r\n\r\n")
            << P::ignored << T::answer << QString() << 0;
        // There is neither a uuid nor a location here, so nothing says which device is leaving.
        QTest::newRow("byebye without a uuid")
            << notify("ssdp:byebye", {}, "urn:schemas-upnp-org:device:MediaRenderer:1")
            << P::ignored << T::answer << QString() << 0;

        QTest::newRow("header line without a colon")
            << alive(location, "garbage line\r\n") << P::malformed << T::answer << QString() << 0;
        QTest::newRow("header line starting with a colon")
            << alive(location, ": value\r\n") << P::malformed << T::answer << QString() << 0;
        // The explicit length of 10 is needed: without it the QByteArray would end at the NUL and
        // the row would test a different, truncated line.
        QTest::newRow("NUL byte") << alive(location, QByteArray("X-A: b\0c\r\n", 10))
                                  << P::malformed << T::answer << QString() << 0;
        QTest::newRow("oversized") << alive(location, "X-PAD: " + QByteArray(9000, 'a') + "\r\n")
                                   << P::malformed << T::answer << QString() << 0;
        // With the six headers that alive() writes itself, the datagram has 76 header lines, while
        // its size stays far below that of the oversized row.
        QByteArray many;
        for (int i = 0; i < 70; ++i)
            many += "X-" + QByteArray::number(i) + ": v\r\n";
        QTest::newRow("too many header lines")
            << alive(location, many) << P::malformed << T::answer << QString() << 0;
        QTest::newRow("unknown start line")
            << QByteArray(alive()).replace("NOTIFY *", "SUBSCRIBE *") << P::malformed << T::answer
            << QString() << 0;
        QTest::newRow("unknown NTS") << notify("ssdp:propchange", "LOCATION: " + location + "\r\n")
                                     << P::malformed << T::answer << QString() << 0;
        QTest::newRow("alive without location")
            << notify("ssdp:alive") << P::malformed << T::answer << QString() << 0;
        // Written by hand because notify() always adds a USN. Unlike an answer, a NOTIFY is not
        // keyed by its location instead.
        QTest::newRow("NOTIFY without USN")
            << QByteArray("NOTIFY * HTTP/1.1\r\nNT: urn:schemas-upnp-org:device:MediaRenderer:1\r\n"
                          "NTS: ssdp:alive\r\nLOCATION: "
                   + location + "\r\n\r\n")
            << P::malformed << T::answer << QString() << 0;
        QTest::newRow("answer without location")
            << QByteArray("HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n\r\n") << P::malformed
            << T::answer << QString() << 0;
        // Only the status differs from a valid answer, so it alone causes the refusal.
        QTest::newRow("error answer")
            << QByteArray(answer("upnp:rootdevice")).replace("200 OK", "404 No") << P::malformed
            << T::answer << QString() << 0;
    }
    void readsDatagrams()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(SsdpAnnouncement::Parse, parse);
        SsdpAnnouncement announcement;
        // The fields of the announcement are looked at only when the verdict is ok.
        QCOMPARE(SsdpAnnouncement::parse(datagram, &announcement), parse);
        if (parse != SsdpAnnouncement::Parse::ok)
            return;
        QFETCH(SsdpAnnouncement::Type, type);
        QFETCH(QString, key);
        QFETCH(int, maxAge);
        QCOMPARE(announcement.type, type);
        QCOMPARE(announcement.deviceKey, key);
        QCOMPARE(announcement.maxAge, std::chrono::seconds(maxAge));
        // A byebye row has no LOCATION to compare; the other accepted rows all use the shared one.
        if (type != SsdpAnnouncement::Type::byebye)
            QCOMPARE(announcement.location, QString::fromUtf8(location));
        if (type == SsdpAnnouncement::Type::update)
            QCOMPARE(announcement.nextBootId, std::optional<quint32>(8));
    }

    void aScanSearchesThreeTimesAndEndsAfterMxAndAHalf()
    {
        Harness h;
        const int id = h.engine.startScan(h.now);
        // One millisecond before the end: the three searches are out and the scan must still be
        // open. The last search leaves at 2500 ms, and an MX of 3 s plus half a second after it
        // makes 6000 ms.
        h.runUntil(5999ms);
        QCOMPARE(h.searches, (QList<SsdpTime> { 0ms, 1000ms, 2500ms }));
        QVERIFY(h.finished.isEmpty());
        h.runUntil(6000ms);
        QCOMPARE(h.finished.size(), 1);
        QCOMPARE(h.finished.first().first, id);
        QVERIFY(h.finished.first().second.isEmpty());
        QVERIFY(h.fetches.isEmpty());
        // With no scan running and no device known, the engine asks for no further wake-up.
        QVERIFY(!h.engine.nextWakeUp());
    }

    // One device answers every search target and every repetition with its own USN: its
    // description is read once, as soon as the first answer is in, and it is listed then,
    // not when the window ends.
    void aDeviceIsFetchedOncePerScanAtItsFirstAnswer()
    {
        Harness h;
        h.engine.startScan(h.now);
        h.now = 12ms;
        h.receive(answer("urn:schemas-upnp-org:device:MediaRenderer:1"));
        // The uuid differs in case and the rest of the USN names a service, yet both answers fall
        // under the key uuid:abcd-1, so no second fetch starts.
        h.receive(answer("urn:schemas-upnp-org:service:AVTransport:1", location,
            "uuid:ABCD-1::urn:schemas-upnp-org:service:AVTransport:1"));
        QCOMPARE(h.fetches.size(), 1);
        QCOMPARE(h.fetches.first().at, 12ms);
        QCOMPARE(h.fetches.first().location, QUrl(QString::fromUtf8(location)));
        h.now = 40ms;
        h.answerFetch(0, renderer(u"Salon"_s));
        // Listed at 40 ms, long before the window closes at 6000 ms.
        QCOMPARE(h.found.size(), 1);
        h.runUntil(3000ms);
        // The description has already been read in this scan, so a late repetition does not read
        // it again.
        h.receive(answer("urn:schemas-upnp-org:device:MediaRenderer:1"));
        QCOMPARE(h.fetches.size(), 1);
        h.runUntil(6000ms);
        QCOMPARE(h.finished.size(), 1);
        QCOMPARE(h.finished.first().second.size(), 1);

        // The next scan reads it again once (a renamed TV shows its new name), and reports
        // nothing new when it did not change.
        h.engine.startScan(h.now);
        h.receive(answer("urn:schemas-upnp-org:device:MediaRenderer:1"));
        QCOMPARE(h.fetches.size(), 2);
        h.answerFetch(1, renderer(u"Salon"_s));
        QCOMPARE(h.found.size(), 1);
    }

    // The fetch that an alive started answers a scan that hears the device meanwhile; the
    // scan waits for it beyond its window.
    void announcementsAndAnswersShareOneFetch()
    {
        Harness h;
        h.receive(alive());
        QCOMPARE(h.fetches.size(), 1);
        // The first fetch is still open, so a repeated alive joins it.
        h.receive(alive());
        h.engine.startScan(h.now);
        h.receive(answer("urn:schemas-upnp-org:device:MediaRenderer:1"));
        QCOMPARE(h.fetches.size(), 1);
        // The window closed at 6000 ms, but the scan heard a device whose fetch is unanswered and
        // so has not finished.
        h.runUntil(7000ms);
        QVERIFY(h.finished.isEmpty());
        // The answer itself finishes the scan; no further advance of the clock is needed.
        h.answerFetch(0, renderer(u"Salon"_s));
        QCOMPARE(h.finished.size(), 1);
        QCOMPARE(h.finished.first().second.size(), 1);
        QCOMPARE(h.found.size(), 1);
        // Known and unchanged: later announcements fetch nothing.
        h.receive(alive());
        QCOMPARE(h.fetches.size(), 1);
    }

    // A device that announces before its HTTP server answers is read again at a later
    // announcement, not at every one.
    void aFailedDescriptionIsRetriedAtALaterAnnouncement()
    {
        Harness h;
        h.receive(alive());
        h.answerFetch(0, std::nullopt);
        // One second after the failure is too soon for another read, while the alive at five
        // seconds gets one. The pause before a retry therefore lies between those two times.
        h.now = 1000ms;
        h.receive(alive());
        QCOMPARE(h.fetches.size(), 1);
        h.now = 5000ms;
        h.receive(alive());
        QCOMPARE(h.fetches.size(), 2);
        h.answerFetch(1, renderer(u"Salon"_s));
        QCOMPARE(h.found.size(), 1);
        // Once a read has succeeded, passing time alone does not make an alive read the
        // description again.
        h.now = 20000ms;
        h.receive(alive());
        QCOMPARE(h.fetches.size(), 2);
    }

    void byebyeRemovesOnlyFromTheDevicesOwnAddress()
    {
        Harness h;
        h.receive(alive());
        h.answerFetch(0, renderer(u"Salon"_s));
        // The datagram names the right uuid but comes from another address, so the device stays.
        h.receive(notify("ssdp:byebye"), other);
        QVERIFY(h.lost.isEmpty());
        QCOMPARE(h.engine.deviceCount(), 1);
        h.receive(notify("ssdp:byebye"));
        // The loss is reported with the receiver's id, made of host and port, not with the uuid
        // from the datagram.
        QCOMPARE(h.lost, QStringList { u"dlna:10.0.0.5:49152"_s });
        QCOMPARE(h.engine.deviceCount(), 0);
        // A device that says goodbye while its description is read is not listed after.
        h.receive(alive());
        QCOMPARE(h.fetches.size(), 2);
        h.receive(notify("ssdp:byebye"));
        // The answer arrives for a device that is gone, so nothing is added to the one receiver
        // found at the start.
        h.answerFetch(1, renderer(u"Salon"_s));
        QCOMPARE(h.found.size(), 1);
    }

    // A renderer that a scan heard and that says goodbye before the window ends is not in
    // the scan's result (which would list it again); heard again within the window, it is.
    void aGoodbyeDuringAScanLeavesItsResult()
    {
        const QByteArray mediaRenderer = "urn:schemas-upnp-org:device:MediaRenderer:1";
        Harness h;
        h.engine.startScan(h.now);
        h.receive(answer(mediaRenderer));
        h.answerFetch(0, renderer(u"Salon"_s));
        h.now = 1500ms;
        h.receive(notify("ssdp:byebye"));
        QCOMPARE(h.lost, QStringList { u"dlna:10.0.0.5:49152"_s });
        h.runUntil(6000ms);
        QCOMPARE(h.finished.size(), 1);
        // The description had been read and the receiver listed, but the goodbye at 1500 ms takes
        // it out of the result.
        QCOMPARE(h.finished.first().second, QList<TvReceiver> {});

        h.engine.startScan(h.now);
        h.receive(answer(mediaRenderer));
        h.answerFetch(1, renderer(u"Salon"_s));
        h.now = 7000ms;
        h.receive(notify("ssdp:byebye"));
        h.now = 8000ms;
        // The goodbye dropped what was known of the device, so this answer starts a third fetch,
        // well inside the window that runs from 6000 to 12000 ms.
        h.receive(answer(mediaRenderer));
        QCOMPARE(h.fetches.size(), 3);
        h.answerFetch(2, renderer(u"Salon"_s));
        h.runUntil(12000ms);
        QCOMPARE(h.finished.size(), 2);
        QCOMPARE(h.finished.last().second.size(), 1);
        QCOMPARE(h.finished.last().second.first().id, u"dlna:10.0.0.5:49152"_s);
    }

    void aSilentDeviceExpiresAfterItsMaxAge()
    {
        // The max-age is 30 seconds, which is also the floor, so it is used unchanged and the
        // times below follow from it directly.
        Harness h;
        h.receive(
            notify("ssdp:alive", "LOCATION: " + location + "\r\nCACHE-CONTROL: max-age=30\r\n"));
        h.answerFetch(0, renderer(u"Salon"_s));
        h.runUntil(20s);
        // Announced again: its life starts over.
        h.receive(
            notify("ssdp:alive", "LOCATION: " + location + "\r\nCACHE-CONTROL: max-age=30\r\n"));
        // The first announcement would have run out at 30 s. The second, at 20 s, moves the end to
        // 50 s, so at 49 s nothing is lost.
        h.runUntil(49s);
        QVERIFY(h.lost.isEmpty());
        h.runUntil(50s);
        QCOMPARE(h.lost, QStringList { u"dlna:10.0.0.5:49152"_s });
        QVERIFY(!h.engine.nextWakeUp());
    }

    // A TV that restarted on another port, or with a new boot id, is read again; a
    // LOCATION that changes during a fetch is read once that fetch is over.
    void aNewLocationOrBootIdIsFetchedAgain()
    {
        Harness h;
        h.receive(alive(location, "BOOTID.UPNP.ORG: 1\r\n"));
        h.answerFetch(0, renderer(u"Salon"_s));
        // Same location and same boot id: nothing has changed, so nothing is read.
        h.receive(alive(location, "BOOTID.UPNP.ORG: 1\r\n"));
        QCOMPARE(h.fetches.size(), 1);
        h.receive(alive(location, "BOOTID.UPNP.ORG: 2\r\n"));
        QCOMPARE(h.fetches.size(), 2);
        // The fetch for boot id 2 is still open. The new location is remembered and not requested
        // yet, so there is one open fetch for the device at a time.
        h.receive(alive("http://10.0.0.5:50000/description.xml", "BOOTID.UPNP.ORG: 2\r\n"));
        QCOMPARE(h.fetches.size(), 2);
        // Ending the fetch of the old location starts the one for the new location at once,
        // without another datagram.
        h.answerFetch(1, renderer(u"Salon"_s));
        QCOMPARE(h.fetches.size(), 3);
        QCOMPARE(h.fetches.last().location, QUrl(u"http://10.0.0.5:50000/description.xml"_s));
        // The new port gives a new id, so listeners see the old receiver lost and another found,
        // while the engine still holds just one.
        h.answerFetch(2, renderer(u"Salon"_s, 50000));
        QCOMPARE(h.lost, QStringList { u"dlna:10.0.0.5:49152"_s });
        QCOMPARE(h.found.last().id, u"dlna:10.0.0.5:50000"_s);
        QCOMPARE(h.engine.receivers().size(), 1);
    }

    void aLocationOnAnotherHostIsIgnored()
    {
        Harness h;
        // Three refusals: a location that is not on the sender, one that points to loopback, and
        // one on the right host but with https. None of them may leave an entry in the table.
        h.receive(alive(location), other);
        h.receive(alive("http://127.0.0.1:8089/health"));
        h.receive(alive("https://10.0.0.5/description.xml"));
        QVERIFY(h.fetches.isEmpty());
        QCOMPARE(h.engine.deviceCount(), 0);
    }

    void floodsAreBounded()
    {
        Harness h;
        // Ever new devices from many senders: the table stops at its cap.
        for (int i = 0; i < SsdpDiscoveryEngine::maxDevices + 40; ++i) {
            const QHostAddress sender(quint32(0x0a010000 + i));
            h.receive(notify("ssdp:alive",
                          "LOCATION: http://" + sender.toString().toUtf8() + "/d.xml\r\n",
                          "uuid:d" + QByteArray::number(i)),
                sender);
        }
        QCOMPARE(h.engine.deviceCount(), SsdpDiscoveryEngine::maxDevices);
        // The 40 devices beyond the cap are not fetched either.
        QCOMPARE(h.fetches.size(), SsdpDiscoveryEngine::maxDevices);

        // One sender: a burst, then its rate.
        Harness one;
        // All 500 arrive at time zero with different uuids, so the device count equals the number
        // of datagrams let through. The check needs 500 to stay above senderBurst.
        for (int i = 0; i < 500; ++i)
            one.receive(notify(
                "ssdp:alive", "LOCATION: " + location + "\r\n", "uuid:n" + QByteArray::number(i)));
        QCOMPARE(one.engine.deviceCount(), SsdpDiscoveryEngine::senderBurst);
        // One second gives the sender senderRatePerSecond further datagrams. The uuids go on from
        // 500, so each accepted one is a new device; the sum must stay within maxDevices for this
        // to hold.
        one.now = 1000ms;
        for (int i = 500; i < 1000; ++i)
            one.receive(notify(
                "ssdp:alive", "LOCATION: " + location + "\r\n", "uuid:n" + QByteArray::number(i)));
        QCOMPARE(one.engine.deviceCount(),
            SsdpDiscoveryEngine::senderBurst + SsdpDiscoveryEngine::senderRatePerSecond);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it.
QTEST_MAIN(TestSsdpDiscoveryEngine)
#include "tst_ssdp_discovery_engine.moc"
