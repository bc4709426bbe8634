/*
 * Checks how a media length, with or without keyframe times, is split into HLS segments, and how
 * the resulting plan is written as a playlist and searched by time or file name. The table tests
 * turn plain milliseconds into plan times with ms() and read the boundaries back with startsOf(),
 * so rows stay readable as numbers. They also check the end of the last segment against the full
 * duration, so the segments must reach exactly to the end of the media.
 */
#include "features/streaming_engine/domain/hls_segment_plan.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumivane;
using Time = HlsSegmentPlan::Time;

namespace {
Time ms(qint64 value)
{
    return std::chrono::milliseconds(value);
}

// Keyframes every `gop` ms from `first` up to `until`.
std::vector<Time> every(qint64 gop, qint64 until, qint64 first = 0)
{
    std::vector<Time> times;
    // The upper bound is exclusive: every(1000, 12000, 21) ends at 11021, because 12021 is not
    // below 12000. The gop must be positive, or the loop does not end.
    for (qint64 t = first; t < until; t += gop)
        times.push_back(ms(t));
    return times;
}

// Divides microsecond counts by 1000 to get milliseconds, which drops anything finer: a boundary
// at 4004000 compares as 4004.
std::vector<qint64> startsOf(const HlsSegmentPlan& plan)
{
    std::vector<qint64> starts;
    for (int i = 0; i < plan.count(); ++i)
        starts.push_back(plan.start(i).count() / 1000);
    return starts;
}
} // namespace

Q_DECLARE_METATYPE(std::vector<lumivane::HlsSegmentPlan::Time>)
Q_DECLARE_METATYPE(std::vector<qint64>)

class TestHlsSegmentPlan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fixedGridEndsWithTheRemainder_data();
    void fixedGridEndsWithTheRemainder();
    void keyframesAreGroupedIntoSegmentsOfAboutTheTarget_data();
    void keyframesAreGroupedIntoSegmentsOfAboutTheTarget();
    void noKeyframeIndexOrLengthGivesNoPlan();
    void playlistListsEverySegmentWithItsLength();
    void segmentNamesAndTimesMapBack();
};

void TestHlsSegmentPlan::fixedGridEndsWithTheRemainder_data()
{
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<std::vector<qint64>>("starts");
    QTest::addColumn<qint64>("lastMs");
    QTest::newRow("short last segment")
        << qint64(10000) << std::vector<qint64> { 0, 4000, 8000 } << qint64(2000);
    // A length that divides evenly must not leave an empty third segment: 8000 / 4000 = 2.
    QTest::newRow("exact multiple")
        << qint64(8000) << std::vector<qint64> { 0, 4000 } << qint64(4000);
    // A 0.2 s tail is no segment of its own.
    QTest::newRow("tiny tail joins the last")
        << qint64(8200) << std::vector<qint64> { 0, 4000 } << qint64(4200);
    QTest::newRow("shorter than one target")
        << qint64(1500) << std::vector<qint64> { 0 } << qint64(1500);
}

void TestHlsSegmentPlan::fixedGridEndsWithTheRemainder()
{
    QFETCH(qint64, durationMs);
    QFETCH(std::vector<qint64>, starts);
    QFETCH(qint64, lastMs);
    const auto plan = HlsSegmentPlan::fixed(ms(durationMs));
    // QVERIFY leaves the test function when there is no plan, so the dereferences below are not
    // reached with an empty result.
    QVERIFY(plan);
    QCOMPARE(startsOf(*plan), starts);
    QCOMPARE(plan->length(plan->count() - 1), ms(lastMs));
    QCOMPARE(plan->end(plan->count() - 1), ms(durationMs));
}

void TestHlsSegmentPlan::keyframesAreGroupedIntoSegmentsOfAboutTheTarget_data()
{
    QTest::addColumn<std::vector<Time>>("keyframes");
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<std::vector<qint64>>("starts");
    // A keyframe exactly on the 4000 ms target is still taken, so four groups fill a segment and
    // 1000 ms remain after 12000.
    QTest::newRow("1 s groups of pictures: 4 s segments")
        << every(1000, 13000) << qint64(13000) << std::vector<qint64> { 0, 4000, 8000, 12000 };
    // From 0, the keyframe at 5000 lies past 4000, so the cut falls back to 2500, and the same
    // happens from the following starts.
    QTest::newRow("2.5 s groups: cut at the last keyframe within 4 s") << every(
        2500, 12000) << qint64(12000) << std::vector<qint64> { 0, 2500, 5000, 7500, 10000 };
    QTest::newRow("group longer than the target: one group per segment")
        << every(10000, 35000) << qint64(35000) << std::vector<qint64> { 0, 10000, 20000, 30000 };
    // 29.97 frames a second with a keyframe every 120 frames lands just past 4 s.
    QTest::newRow("keyframe just past the target") << every(
        4004, 20000) << qint64(20000) << std::vector<qint64> { 0, 4004, 8008, 12012, 16016 };
    // The keyframe at 700 is the last one within 4000 ms of the start, yet the expected cut is
    // 4100, slightly past the target. In the next row, skipping 1800 would give a segment of 12 s,
    // so there the short segment is kept.
    QTest::newRow("scene cut early in a segment is skipped") << std::vector<Time> { ms(0), ms(700),
        ms(4100), ms(8000) } << qint64(11000) << std::vector<qint64> { 0, 4100, 8000 };
    QTest::newRow("short segment before a long group") << std::vector<Time> { ms(0), ms(1800),
        ms(12000) } << qint64(15000) << std::vector<qint64> { 0, 1800, 12000 };
    // Input order must not matter, and the repeated 4042 must give one boundary rather than an
    // empty segment. The plan starts at 0 although the first keyframe is at 42; counted from 42,
    // the one at 4042 is exactly 4000 ms on.
    QTest::newRow("unsorted with duplicates, first picture after zero")
        << std::vector<Time> { ms(8042), ms(42), ms(4042), ms(4042) } << qint64(12000)
        << std::vector<qint64> { 0, 4042, 8042 };
    // The first picture 21 ms in (audio first): the first segment is measured from it.
    QTest::newRow("first picture after zero opens the first segment")
        << every(1000, 12000, 21) << qint64(12100) << std::vector<qint64> { 0, 4021, 8021, 11021 };
    // A cut at 7800 would leave a segment of 200 ms, so the last one runs from 4000 to 8000
    // instead.
    QTest::newRow("keyframe in the last half second is no boundary") << std::vector<Time> { ms(0),
        ms(4000), ms(7800) } << qint64(8000) << std::vector<qint64> { 0, 4000 };
    QTest::newRow("keyframes past the end are ignored") << std::vector<Time> { ms(0), ms(4000),
        ms(9000), ms(13000) } << qint64(6000) << std::vector<qint64> { 0, 4000 };
}

void TestHlsSegmentPlan::keyframesAreGroupedIntoSegmentsOfAboutTheTarget()
{
    QFETCH(std::vector<Time>, keyframes);
    QFETCH(qint64, durationMs);
    QFETCH(std::vector<qint64>, starts);
    const auto plan = HlsSegmentPlan::fromKeyframes(keyframes, ms(durationMs));
    QVERIFY(plan);
    QCOMPARE(startsOf(*plan), starts);
    QCOMPARE(plan->end(plan->count() - 1), ms(durationMs));
}

void TestHlsSegmentPlan::noKeyframeIndexOrLengthGivesNoPlan()
{
    // Without a keyframe index a copy cannot be cut where the playlist says.
    QVERIFY(!HlsSegmentPlan::fromKeyframes({}, ms(9000)));
    // A short clip with its one keyframe at the start is one segment.
    const auto single = HlsSegmentPlan::fromKeyframes({ ms(0) }, ms(3000));
    QVERIFY(single);
    QCOMPARE(single->count(), 1);
    QVERIFY(!HlsSegmentPlan::fromKeyframes(every(1000, 5000), ms(0)));
    QVERIFY(!HlsSegmentPlan::fixed(ms(-1)));
}

void TestHlsSegmentPlan::playlistListsEverySegmentWithItsLength()
{
    // Keyframes fall at 0, 5005, 10010 and 15015. The last is 485 ms before the end, too close to
    // open a segment, so the third segment lasts 15500 - 10010 = 5490 ms.
    const auto plan = HlsSegmentPlan::fromKeyframes(every(5005, 20000), ms(15500));
    QVERIFY(plan);
    // The longest segment, 5.49 s, is announced as a target duration of 6. Rounding to the nearest
    // second would give 5, less than the segment really lasts.
    QCOMPARE(plan->playlist(),
        QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-PLAYLIST-TYPE:VOD\n"
                   "#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-TARGETDURATION:6\n"
                   "#EXT-X-MEDIA-SEQUENCE:0\n"
                   "#EXTINF:5.005000,\nseg_00000.ts\n#EXTINF:5.005000,\nseg_00001.ts\n"
                   "#EXTINF:5.490000,\nseg_00002.ts\n#EXT-X-ENDLIST\n"));
}

void TestHlsSegmentPlan::segmentNamesAndTimesMapBack()
{
    const auto plan = HlsSegmentPlan::fixed(ms(7200000));
    QVERIFY(plan);
    QCOMPARE(plan->count(), 1800);
    QCOMPARE(plan->indexAt(ms(3600000)), 900);
    // A segment owns its start but not its end: 3603999 is the last millisecond of segment 900,
    // which begins at 3600000.
    QCOMPARE(plan->indexAt(ms(3603999)), 900);
    // Times outside the media are clamped to the first or last segment instead of being refused.
    QCOMPARE(plan->indexAt(ms(-5)), 0);
    QCOMPARE(plan->indexAt(ms(9000000)), 1799);
    QCOMPARE(plan->indexOfSegmentName(u"seg_00900.ts"_s), std::optional<int>(900));
    // A name must have the exact form and refer to an existing segment. 01800 is one past the last
    // index, 000900 has six digits, -0001 fills the five places with the help of a sign, and the
    // rest have a suffix, another name or a letter among the digits.
    for (const QString& name : { u"seg_01800.ts"_s, u"seg_000900.ts"_s, u"seg_-0001.ts"_s,
             u"seg_00900.ts.part"_s, u"index.m3u8"_s, u"seg_0090x.ts"_s })
        QVERIFY2(!plan->indexOfSegmentName(name), qPrintable(name));
    QCOMPARE(secondsText(ms(12021)), u"12.021000"_s);
}

QTEST_GUILESS_MAIN(TestHlsSegmentPlan)
#include "tst_hls_segment_plan.moc"
