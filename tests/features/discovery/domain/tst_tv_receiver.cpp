/*
 * Checks the id and endpoint text of receivers, and that two receivers are equal when protocol,
 * host and port match, whatever their name, URLs, manual flag or id. The equality rows are each
 * compared with one fixed baseline, in both directions. Hashes and hash containers must then agree
 * with that answer.
 */
#include "features/discovery/domain/tv_receiver.h"

#include <QHash>
#include <QTest>

#include <unordered_set>

using namespace lumivane;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(TvReceiver)

namespace {
// The equality rows repeat these values by hand and change some of them, so a change here has to
// be carried into those rows.
TvReceiver baseReceiver()
{
    return TvReceiver::make(u"Salon"_s, u"192.168.1.40"_s, 49152, CastProtocolType::dlna,
        u"http://192.168.1.40:49152/av"_s);
}
} // namespace

class TestTvReceiver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identity_data()
    {
        QTest::addColumn<TvReceiver>("receiver");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("endpoint");
        // Port 9197 differs from the DLNA default of 49152, which shows that the id takes the port
        // it was given.
        QTest::newRow("DLNA on its description port")
            << TvReceiver::make(u"Salon"_s, u"192.168.1.40"_s, 9197, CastProtocolType::dlna,
                   u"http://192.168.1.40:9197/upnp/control/AVTransport1"_s)
            << u"dlna:192.168.1.40:9197"_s << u"192.168.1.40:9197"_s;
        // The default ports are spelled out in the expected text, so changing a default fails
        // here.
        QTest::newRow("manual DLNA on the default port")
            << TvReceiver::make(u"DLNA (192.168.1.40)"_s, u"192.168.1.40"_s,
                   castProtocolDefaultPort(CastProtocolType::dlna), CastProtocolType::dlna,
                   std::nullopt, std::nullopt, true)
            << u"dlna:192.168.1.40:49152"_s << u"192.168.1.40:49152"_s;
        QTest::newRow("Google Cast") << TvReceiver::make(u"Chambre"_s, u"10.0.0.7"_s,
            castProtocolDefaultPort(CastProtocolType::googleCast), CastProtocolType::googleCast)
                                     << u"googleCast:10.0.0.7:8009"_s << u"10.0.0.7:8009"_s;
        QTest::newRow("AirPlay") << TvReceiver::make(u"Apple TV"_s, u"192.168.1.31"_s,
            castProtocolDefaultPort(CastProtocolType::airPlay), CastProtocolType::airPlay)
                                 << u"airPlay:192.168.1.31:7000"_s << u"192.168.1.31:7000"_s;
    }

    void identity()
    {
        QFETCH(TvReceiver, receiver);
        QFETCH(QString, id);
        QFETCH(QString, endpoint);
        QCOMPARE(receiver.id, id);
        QCOMPARE(receiver.endpoint(), endpoint);
    }

    void equality_data()
    {
        const TvReceiver base = baseReceiver();
        QTest::addColumn<TvReceiver>("other");
        QTest::addColumn<bool>("equal");
        QTest::newRow("renamed, other URLs, manual") << TvReceiver::make(u"Living room"_s,
            u"192.168.1.40"_s, 49152, CastProtocolType::dlna, std::nullopt, u"http://x/rc"_s, true)
                                                     << true;
        QTest::newRow("other protocol")
            << TvReceiver::make(u"Salon"_s, u"192.168.1.40"_s, 49152, CastProtocolType::googleCast)
            << false;
        QTest::newRow("other port") << TvReceiver::make(u"Salon"_s, u"192.168.1.40"_s, 9197,
            CastProtocolType::dlna) << false;
        QTest::newRow("other host") << TvReceiver::make(u"Salon"_s, u"192.168.1.41"_s, 49152,
            CastProtocolType::dlna) << false;
        QTest::newRow("host compared case-sensitively")
            << TvReceiver::make(u"Salon"_s, u"TV.local"_s, 49152, CastProtocolType::dlna) << false;
        // Only the id differs in this copy, so equality that compared id text would fail this row.
        QTest::newRow("same id text is not what counts") << [&] {
            TvReceiver copy = base;
            copy.id = u"something else"_s;
            return copy;
        }() << true;
    }

    void equality()
    {
        QFETCH(TvReceiver, other);
        QFETCH(bool, equal);
        const TvReceiver base = baseReceiver();
        QCOMPARE(base == other, equal);
        QCOMPARE(other == base, equal);
        // Equal receivers must hash alike, or a set could keep both. Unequal ones may collide, so
        // their hashes are not compared.
        if (equal) {
            QCOMPARE(qHash(base), qHash(other));
            // QSet uses qHash and std::unordered_set uses std::hash, so both have to ignore the
            // same fields as equality.
            QCOMPARE(std::hash<TvReceiver> {}(base), std::hash<TvReceiver> {}(other));
        }
        // Equal receivers collapse into one entry; unequal ones stay two even if their hashes
        // collide.
        const QSet<TvReceiver> set { base, other };
        QCOMPARE(set.size(), equal ? 1 : 2);
        const std::unordered_set<TvReceiver> stdSet { base, other };
        QCOMPARE(stdSet.size(), equal ? 1u : 2u);
    }
};

QTEST_GUILESS_MAIN(TestTvReceiver)
#include "tst_tv_receiver.moc"
