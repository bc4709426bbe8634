/*
 * Checks the arithmetic behind the playback time shown during a cast, as three table-driven tests.
 * One function picks the length to use, one computes the shown time when the receiver reports a
 * position, and one advances it on each tick between reports. The functions get all their input as
 * arguments, including the time shown so far and the last report, so each row stands alone and
 * needs no event loop or waiting.
 */
#include "features/cast_protocols/domain/shown_playback_time.h"

#include <QTest>

using namespace lumivane;
using namespace std::chrono_literals;
using std::chrono::microseconds;
using Optional = std::optional<microseconds>;

// A cell must have exactly the type of its column, which is why values in seconds are wrapped in
// microseconds(...) in the rows, while 0us already fits.
Q_DECLARE_METATYPE(microseconds)
Q_DECLARE_METATYPE(Optional)

namespace {
// The furthest the shown time may run ahead of the last report; the expected values below are
// worked out with these 2 s.
constexpr microseconds poll = 2s;
// Marks "no value" in the tables. It is negative because 0us is a genuine input, for example as a
// previous report.
constexpr microseconds none = -1us;

// Turns the table's marker into an empty optional just before the call, so the marker never
// reaches the tested functions.
Optional optional(microseconds value)
{
    return value == none ? std::nullopt : Optional(value);
}
} // namespace

// The time shown for a cast between the receiver's reports: never past the length, never more
// than one poll interval ahead of the last report, never jittering back between two reports.
class TestShownPlaybackTime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lengthIsTheReceiversElseTheProbedOne_data()
    {
        QTest::addColumn<microseconds>("reported");
        QTest::addColumn<microseconds>("probed");
        QTest::addColumn<microseconds>("shown");
        QTest::newRow("the receiver's length")
            << microseconds(90s) << microseconds(95s) << microseconds(90s);
        // A reported length of zero counts as unknown, so the probed 4 s is used. With no probed
        // length either, the result is zero.
        QTest::newRow("none reported: probed") << 0us << microseconds(4s) << microseconds(4s);
        QTest::newRow("nothing known") << 0us << none << 0us;
        QTest::newRow("probed zero") << 0us << 0us << 0us;
    }
    void lengthIsTheReceiversElseTheProbedOne()
    {
        QFETCH(microseconds, reported);
        QFETCH(microseconds, probed);
        QFETCH(microseconds, shown);
        QCOMPARE(shown_playback_time::duration(reported, optional(probed)), shown);
    }

    void aReportSetsThePosition_data()
    {
        QTest::addColumn<microseconds>("reported");
        QTest::addColumn<microseconds>("previous");
        QTest::addColumn<microseconds>("shownBefore");
        QTest::addColumn<microseconds>("duration");
        QTest::addColumn<microseconds>("shown");
        QTest::newRow("first report of a medium")
            << microseconds(7s) << none << 0us << microseconds(60s) << microseconds(7s);
        QTest::newRow("first report past the length")
            << microseconds(7s) << none << 0us << microseconds(4s) << microseconds(4s);
        // The shown 10 s is ahead of the repeated 9 s but within 9 + 2 = 11, so it stays.
        QTest::newRow("the same report again: the ticker's time stands")
            << microseconds(9s) << microseconds(9s) << microseconds(10s) << microseconds(60s)
            << microseconds(10s);
        // Here 15 s lies beyond the ceiling of 9 + 2, so the shown time is pulled back to 11 s.
        QTest::newRow("the same report again: at most one poll ahead")
            << microseconds(9s) << microseconds(9s) << microseconds(15s) << microseconds(60s)
            << microseconds(11s);
        // The report moved forward from 0 to 1 s but lags behind the shown 2 s. As 2 is below 1 +
        // 2 = 3, the display holds still instead of stepping back.
        QTest::newRow("a late report does not step back")
            << microseconds(1s) << 0us << microseconds(2s) << microseconds(60s) << microseconds(2s);
        // A report lower than the previous one (10 after 58) means the position really moved back,
        // so the shown 60 s is dropped. Applying the poll ceiling alone would give 12 s.
        QTest::newRow("a jump back on the receiver is followed")
            << microseconds(10s) << microseconds(58s) << microseconds(60s) << microseconds(90s)
            << microseconds(10s);
        QTest::newRow("a new report ahead wins")
            << microseconds(30s) << microseconds(20s) << microseconds(21s) << microseconds(90s)
            << microseconds(30s);
        // A length of zero means unknown and must not act as a limit, or the result would be 0.
        QTest::newRow("unknown length: no ceiling")
            << microseconds(500s) << microseconds(498s) << microseconds(499s) << 0us
            << microseconds(500s);
        // The length is applied last: the report of 5 s beats the shown 4 s, then is cut to 4 s.
        QTest::newRow("never past the length")
            << microseconds(5s) << microseconds(3s) << microseconds(4s) << microseconds(4s)
            << microseconds(4s);
    }
    void aReportSetsThePosition()
    {
        QFETCH(microseconds, reported);
        QFETCH(microseconds, previous);
        QFETCH(microseconds, shownBefore);
        QFETCH(microseconds, duration);
        QFETCH(microseconds, shown);
        QCOMPARE(shown_playback_time::onReport({ .reported = reported,
                     .previousReport = optional(previous),
                     .shown = shownBefore,
                     .duration = duration,
                     .pollInterval = poll }),
            shown);
    }

    void theTickerMovesThePositionOn_data()
    {
        QTest::addColumn<microseconds>("shownBefore");
        QTest::addColumn<microseconds>("lastReport");
        QTest::addColumn<microseconds>("duration");
        QTest::addColumn<microseconds>("shown");
        QTest::newRow("one second on")
            << microseconds(7s) << microseconds(7s) << microseconds(60s) << microseconds(8s);
        // 9 + 1 = 10 would pass the ceiling of 7 + 2 = 9, so the clock stands until a new report
        // arrives.
        QTest::newRow("a silent receiver: one poll ahead at most")
            << microseconds(9s) << microseconds(7s) << microseconds(60s) << microseconds(9s);
        QTest::newRow("stops at the length")
            << microseconds(4s) << microseconds(3s) << microseconds(4s) << microseconds(4s);
        QTest::newRow("unknown length runs on")
            << microseconds(100s) << microseconds(100s) << 0us << microseconds(101s);
        // Without a report the tick still counts from the shown time: 0 + 1 = 1 s.
        QTest::newRow("before any report") << 0us << none << microseconds(60s) << microseconds(1s);
        // The shown 12 s is already past the ceiling of 7 + 2 = 9. A tick then leaves it alone;
        // unlike a repeated report, it does not pull the time back.
        QTest::newRow("never backwards")
            << microseconds(12s) << microseconds(7s) << microseconds(60s) << microseconds(12s);
    }
    void theTickerMovesThePositionOn()
    {
        QFETCH(microseconds, shownBefore);
        QFETCH(microseconds, lastReport);
        QFETCH(microseconds, duration);
        QFETCH(microseconds, shown);
        QCOMPARE(shown_playback_time::onTick({ .shown = shownBefore,
                     .tick = 1s,
                     .lastReport = optional(lastReport),
                     .duration = duration,
                     .pollInterval = poll }),
            shown);
    }
};

// The tested functions need no GUI, so a plain core application is enough.
QTEST_GUILESS_MAIN(TestShownPlaybackTime)
#include "tst_shown_playback_time.moc"
