/*
 * Checks two lookups behind casting from the command line: turning a typed start position into
 * milliseconds, and choosing receivers from a list by what the user typed. Both tests are
 * table-driven: a `_data` slot fills rows, and Qt Test runs the slot of the same name once per
 * row, which reads its columns back with QFETCH. The receivers are constants here, so results do
 * not depend on what the network announces. Expected matches are written as receiver ids, in order
 * of preference.
 */
#include "app/cli/cast_command.h"

#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
TvReceiver receiver(const QString& name, const QString& host, int port, CastProtocolType protocol)
{
    return TvReceiver::make(name, host, port, protocol, std::nullopt, std::nullopt, false);
}

// A media centre announcing one name over DLNA and AirPlay, a Cast stick of the same name
// elsewhere, and a lone TV.
const QList<TvReceiver> known {
    receiver(u"Salon"_s, u"10.0.0.5"_s, 49152, CastProtocolType::dlna),
    receiver(u"salon"_s, u"10.0.0.5"_s, 36667, CastProtocolType::airPlay),
    receiver(u"Chambre"_s, u"10.0.0.7"_s, 8009, CastProtocolType::googleCast),
    receiver(u"Bureau"_s, u"10.0.0.9"_s, 7000, CastProtocolType::airPlay),
    receiver(u"Bureau"_s, u"10.0.0.8"_s, 8009, CastProtocolType::googleCast),
};
} // namespace

class TestCastTarget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What --start takes, in milliseconds; -1: refused (a usage error).
    void startPositionForms_data()
    {
        QTest::addColumn<QString>("text");
        // Each value must have exactly the column's type, hence the qint64(...) casts: Qt Test
        // rejects a plain int here at run time.
        QTest::addColumn<qint64>("ms");
        QTest::newRow("seconds") << u"90"_s << qint64(90'000);
        QTest::newRow("zero") << u"0"_s << qint64(0);
        QTest::newRow("minutes and seconds") << u"1:30"_s << qint64(90'000);
        // 1 × 3600 + 2 × 60 + 3 = 3723 seconds.
        QTest::newRow("hours, minutes and seconds") << u"01:02:03"_s << qint64(3'723'000);
        QTest::newRow("one-digit units") << u"1:2:3"_s << qint64(3'723'000);
        QTest::newRow("decimals") << u"1:30.5"_s << qint64(90'500);
        QTest::newRow("milliseconds") << u"0.125"_s << qint64(125);
        // One millisecond short of 100 hours. The rows `100:00:00` and `360000` are that limit
        // itself, in both notations, and are refused.
        QTest::newRow("largest") << u"99:59:59.999"_s << qint64(359'999'999);
        // Seconds standing alone may exceed 59; the limit applies once a larger unit precedes
        // them, as `1:60` shows below.
        QTest::newRow("seconds beyond a minute alone") << u"5400"_s << qint64(5'400'000);
        QTest::newRow("empty") << QString() << qint64(-1);
        QTest::newRow("seconds 60 after minutes") << u"1:60"_s << qint64(-1);
        QTest::newRow("minutes 60 after hours") << u"1:60:00"_s << qint64(-1);
        QTest::newRow("three-digit seconds after minutes") << u"1:005"_s << qint64(-1);
        QTest::newRow("beyond 99:59:59") << u"100:00:00"_s << qint64(-1);
        QTest::newRow("too many seconds") << u"360000"_s << qint64(-1);
        QTest::newRow("four units") << u"1:2:3:4"_s << qint64(-1);
        QTest::newRow("empty unit") << u"1::30"_s << qint64(-1);
        QTest::newRow("leading colon") << u":30"_s << qint64(-1);
        QTest::newRow("negative") << u"-5"_s << qint64(-1);
        QTest::newRow("four decimals") << u"1.2345"_s << qint64(-1);
        QTest::newRow("unit letters") << u"90s"_s << qint64(-1);
        QTest::newRow("spaces") << u" 90"_s << qint64(-1);
        // Unicode counts these as decimal digits, and QChar::isDigit() accepts them, so the parser
        // has to test for ASCII digits.
        QTest::newRow("non-ASCII digits") << u"٩٠"_s << qint64(-1);
    }
    void startPositionForms()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        const std::optional<std::chrono::milliseconds> parsed = parseCastStart(text);
        // A refused text becomes -1, which no accepted position can equal, so one column covers
        // both outcomes.
        QCOMPARE(parsed ? parsed->count() : -1, ms);
    }

    void picksByRuleThenProtocolOrder_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("protocol"); // -1: not given
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("exact");
        // The match ignores case. DLNA comes first in `known`, yet AirPlay is expected first: the
        // order follows the protocol, not the list.
        QTest::newRow("one name over AirPlay and DLNA: AirPlay first")
            << u"SALON"_s << -1
            << QStringList { u"airPlay:10.0.0.5:36667"_s, u"dlna:10.0.0.5:49152"_s } << false;
        QTest::newRow("Cast before AirPlay")
            << u"Bureau"_s << -1
            << QStringList { u"googleCast:10.0.0.8:8009"_s, u"airPlay:10.0.0.9:7000"_s } << false;
        QTest::newRow("protocol given") << u"salon"_s << int(CastProtocolType::dlna)
                                        << QStringList { u"dlna:10.0.0.5:49152"_s } << false;
        QTest::newRow("id") << u"dlna:10.0.0.5:49152"_s << -1
                            << QStringList { u"dlna:10.0.0.5:49152"_s } << true;
        // Two receivers share this host, but the port belongs to one of them, so the match is
        // exact; the bare host in the next row gives both and is not.
        QTest::newRow("endpoint with its port")
            << u"10.0.0.5:36667"_s << -1 << QStringList { u"airPlay:10.0.0.5:36667"_s } << true;
        QTest::newRow("host") << u"10.0.0.5"_s << -1
                              << QStringList { u"airPlay:10.0.0.5:36667"_s,
                                     u"dlna:10.0.0.5:49152"_s }
                              << false;
        QTest::newRow("nothing") << u"Cuisine"_s << -1 << QStringList {} << false;
        // The receiver exists, but only over Cast: a protocol that was asked for is never swapped
        // for another.
        QTest::newRow("protocol leaves none")
            << u"Chambre"_s << int(CastProtocolType::dlna) << QStringList {} << false;
    }
    void picksByRuleThenProtocolOrder()
    {
        QFETCH(QString, target);
        QFETCH(int, protocol);
        QFETCH(QStringList, ids);
        QFETCH(bool, exact);
        const auto asked = protocol < 0
            ? std::nullopt
            : std::optional<CastProtocolType>(static_cast<CastProtocolType>(protocol));
        const CastTargetMatch match = findCastTargets(known, target, asked);
        QStringList found;
        for (const TvReceiver& candidate : match.candidates)
            found.append(candidate.id);
        QCOMPARE(found, ids);
        // `exact` has a meaning only when something matched, so the empty rows leave it unchecked.
        // findCastTarget(), which gives a single receiver, must agree with the head of the list,
        // or give nothing when the list is empty.
        if (!ids.isEmpty()) {
            QCOMPARE(match.exact, exact);
            QCOMPARE(findCastTarget(known, target, asked)->id, ids.first());
        } else {
            QVERIFY(!findCastTarget(known, target, asked));
        }
    }
};

// The class is declared in a .cpp file, so the moc output that Q_OBJECT needs is included after
// it.
QTEST_MAIN(TestCastTarget)
#include "tst_cast_target.moc"
