/*
 * Pins down how the playlist's value types are copied and searched, and which playback position is
 * kept when a cast stops. Items and states are plain values: copyWith takes a set of optional
 * changes and returns a new value, so the tests build a starting value, copy it, then compare what
 * changed and what was carried over. A separate clear flag goes with the optional ids because an
 * empty optional already means keep. The resume rule is checked on its own, as a function from a
 * position and an optional length to an optional position.
 */
#include "domain/media_item.h"
#include "domain/resume_policy.h"

#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// The id doubles as title and file name, so id a gives /v/a.mkv and a comparison on any of these
// tells which item came back.
MediaItem itemWithId(const QString& id)
{
    MediaItem item;
    item.id = id;
    item.filePath = u"/v/"_s + id + u".mkv"_s;
    item.title = id;
    item.fileSizeBytes = 10;
    return item;
}

MediaTrack track(const QString& id, MediaTrackType type)
{
    MediaTrack t;
    t.id = id;
    t.type = type;
    t.label = id;
    return t;
}
} // namespace

// Qt Test pairs slots by name: a slot ending in _data fills the table and its namesake runs once
// per row, so the two must be renamed together.
class TestMediaItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void itemCopyChangesOnlyWhatIsGiven()
    {
        // The values set here are compared again after the second copy, so a field that copyWith
        // failed to carry over fails on its own line.
        MediaItem item = itemWithId(u"a"_s).copyWith({ .duration = 90s,
            .width = 1920,
            .height = 1080,
            .videoCodec = u"h264"_s,
            .audioCodec = u"aac"_s,
            .streamingMode = StreamingMode::remux,
            .audioTracks = QList<MediaTrack> { track(u"a1"_s, MediaTrackType::audio) },
            .subtitleTracks = QList<MediaTrack> { track(u"s1"_s, MediaTrackType::subtitle) },
            .selectedAudioTrackId = u"a1"_s,
            .selectedSubtitleTrackId = u"s1"_s,
            .burnInSubtitles = true });
        // A single field is given; every other one has to come from item.
        const MediaItem next = item.copyWith({ .streamingMode = StreamingMode::transcode });
        QCOMPARE(next.streamingMode, StreamingMode::transcode);
        QCOMPARE(next.id, u"a"_s);
        QCOMPARE(next.filePath, u"/v/a.mkv"_s);
        QCOMPARE(next.fileSizeBytes, 10);
        QCOMPARE(next.duration, std::optional<std::chrono::milliseconds>(90s));
        QCOMPARE(next.width, 1920);
        QCOMPARE(next.height, 1080);
        QCOMPARE(next.videoCodec, u"h264"_s);
        QCOMPARE(next.audioCodec, u"aac"_s);
        QCOMPARE(next.audioTracks.size(), 1);
        QCOMPARE(next.subtitleTracks.first().id, u"s1"_s);
        QCOMPARE(next.selectedAudioTrackId, u"a1"_s);
        QCOMPARE(next.selectedSubtitleTrackId, u"s1"_s);
        QCOMPARE(next.burnInSubtitles, true);
        // The original is a value: untouched.
        QCOMPARE(item.streamingMode, StreamingMode::remux);
    }

    void clearingTheSubtitleWinsOverANewOne_data()
    {
        // Optional columns let a row tell nothing given, which keeps s1, from an id that replaces
        // it, and let it expect no selection at all.
        QTest::addColumn<std::optional<QString>>("given");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("new id") << std::optional<QString>(u"s2"_s) << false
                                << std::optional<QString>(u"s2"_s);
        QTest::newRow("nothing given keeps")
            << std::optional<QString>() << false << std::optional<QString>(u"s1"_s);
        QTest::newRow("clear") << std::optional<QString>() << true << std::optional<QString>();
        // Both at once is the conflict this test is named for: the flag wins and s2 is dropped.
        QTest::newRow("clear with a new id")
            << std::optional<QString>(u"s2"_s) << true << std::optional<QString>();
    }

    void clearingTheSubtitleWinsOverANewOne()
    {
        QFETCH(std::optional<QString>, given);
        QFETCH(bool, clear);
        QFETCH(std::optional<QString>, expected);
        // Starting from s1 makes the three outcomes distinct: s1 kept, s2 set, or none.
        const MediaItem item = itemWithId(u"a"_s).copyWith({ .selectedSubtitleTrackId = u"s1"_s });
        const MediaItem next = item.copyWith(
            { .selectedSubtitleTrackId = given, .clearSelectedSubtitleTrack = clear });
        QCOMPARE(next.selectedSubtitleTrackId, expected);
    }

    void clearingTheActiveItemWinsOverANewOne_data()
    {
        QTest::addColumn<std::optional<QString>>("given");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("new id") << std::optional<QString>(u"b"_s) << false
                                << std::optional<QString>(u"b"_s);
        QTest::newRow("nothing given keeps")
            << std::optional<QString>() << false << std::optional<QString>(u"a"_s);
        QTest::newRow("clear with a new id")
            << std::optional<QString>(u"b"_s) << true << std::optional<QString>();
    }

    void clearingTheActiveItemWinsOverANewOne()
    {
        QFETCH(std::optional<QString>, given);
        QFETCH(bool, clear);
        QFETCH(std::optional<QString>, expected);
        const PlaylistState state = PlaylistState {}.copyWith(
            { .items = QList<MediaItem> { itemWithId(u"a"_s) }, .activeItemId = u"a"_s });
        // Both flags are true in a fresh state, so passing false shows that a given false is
        // applied and not taken for nothing given. The items are left out and must survive, even
        // when the active id is cleared.
        const PlaylistState next = state.copyWith({ .activeItemId = given,
            .autoplay = false,
            .isLoading = false,
            .clearActiveItem = clear });
        QCOMPARE(next.activeItemId, expected);
        QCOMPARE(next.items.size(), 1);
        QCOMPARE(next.autoplay, false);
        QCOMPARE(next.isLoading, false);
    }

    // What the playlist keeps when a cast stops: past the first 30 s, before the last 5 % or
    // the last minute (whichever is longer), both bounds excluded; -1 means nothing is kept.
    void resumePolicyKeepsTheMiddleOfTheFilm_data()
    {
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<qint64>("lengthMs");
        QTest::addColumn<qint64>("keptMs");
        const qint64 twoHours = 7'200'000; // end zone 5 % = 360 s
        const qint64 tenMinutes = 600'000; // 5 % = 30 s, so the minute holds
        QTest::newRow("start") << qint64(0) << twoHours << qint64(-1);
        QTest::newRow("at 30 s") << qint64(30'000) << twoHours << qint64(-1);
        QTest::newRow("just past 30 s") << qint64(30'001) << twoHours << qint64(30'001);
        QTest::newRow("middle") << qint64(3'600'000) << twoHours << qint64(3'600'000);
        // The end zone starts at 7 200 000 - 360 000 = 6 840 000 ms, so 6 839 999 is the last
        // position kept.
        QTest::newRow("just before the last 5 %")
            << twoHours - 360'001 << twoHours << twoHours - 360'001;
        QTest::newRow("at the last 5 %") << twoHours - 360'000 << twoHours << qint64(-1);
        // Two minutes from the end clears the one-minute bound but lies within the 6 minutes that
        // 5 % makes here, so the longer zone decides.
        QTest::newRow("inside the last 5 %, outside the last minute")
            << twoHours - 120'000 << twoHours << qint64(-1);
        QTest::newRow("just before the last minute")
            << tenMinutes - 60'001 << tenMinutes << tenMinutes - 60'001;
        QTest::newRow("at the last minute") << tenMinutes - 60'000 << tenMinutes << qint64(-1);
        // The mirror case: 45 s from the end is outside the 30 s that 5 % makes, yet inside the
        // minute.
        QTest::newRow("inside the last minute, outside the last 5 %")
            << tenMinutes - 45'000 << tenMinutes << qint64(-1);
        QTest::newRow("at the end") << tenMinutes << tenMinutes << qint64(-1);
        QTest::newRow("past the end") << tenMinutes + 5'000 << tenMinutes << qint64(-1);
        // For 80 s the minute outweighs 5 % (4 s), so the end zone starts at 20 s, before the
        // opening 30 s are over: no position can be kept.
        QTest::newRow("clip shorter than its end zone")
            << qint64(40'000) << qint64(80'000) << qint64(-1);
        // Without a length there is no end zone to compute, but the 30 s bound still applies.
        QTest::newRow("unknown length, past 30 s") << qint64(45'000) << qint64(0) << qint64(45'000);
        QTest::newRow("unknown length, at 30 s") << qint64(30'000) << qint64(0) << qint64(-1);
    }

    void resumePolicyKeepsTheMiddleOfTheFilm()
    {
        QFETCH(qint64, positionMs);
        QFETCH(qint64, lengthMs);
        QFETCH(qint64, keptMs);
        // A length of 0 in the table stands for unknown and is passed as an empty optional, not as
        // a film of zero length.
        const std::optional<std::chrono::milliseconds> length
            = lengthMs > 0 ? std::optional(std::chrono::milliseconds(lengthMs)) : std::nullopt;
        const auto kept
            = ResumePolicy::positionToKeep(std::chrono::milliseconds(positionMs), length);
        QCOMPARE(kept ? kept->count() : -1, keptMs);
    }

    void initialStateIsEmptyLoadingWithAutoplay()
    {
        // No item and no active id, but autoplay and loading both start true.
        const PlaylistState state;
        QVERIFY(state.items.isEmpty());
        QVERIFY(!state.activeItemId);
        QVERIFY(state.autoplay);
        QVERIFY(state.isLoading);
    }

    void activeItemAndIndex_data()
    {
        QTest::addColumn<std::optional<QString>>("activeId");
        QTest::addColumn<int>("index");
        QTest::newRow("no active id") << std::optional<QString>() << -1;
        QTest::newRow("first") << std::optional<QString>(u"a"_s) << 0;
        QTest::newRow("first of two with the same id") << std::optional<QString>(u"b"_s) << 1;
        QTest::newRow("id of no item") << std::optional<QString>(u"z"_s) << -1;
    }

    void activeItemAndIndex()
    {
        QFETCH(std::optional<QString>, activeId);
        QFETCH(int, index);
        PlaylistState state;
        state.items = { itemWithId(u"a"_s), itemWithId(u"b"_s), itemWithId(u"c"_s) };
        // A second b at index 3, with its own title, shows which of the two is found: the search
        // must stop at index 1.
        MediaItem duplicate = itemWithId(u"b"_s);
        duplicate.title = u"second b"_s;
        state.items.append(duplicate);
        state.activeItemId = activeId;
        QCOMPARE(state.activeIndex(), index);
        const std::optional<MediaItem> active = state.activeItem();
        // activeItem and activeIndex have to agree: no item exactly when the index is -1, which
        // covers both a missing id and an id that matches nothing.
        QCOMPARE(active.has_value(), index >= 0);
        // The guard also keeps at() from being called with -1, which is out of range.
        if (active)
            QCOMPARE(active->title, state.items.at(index).title);
    }
};

// No window is needed, so the guiless main is enough. The moc include after it is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMediaItem)
#include "tst_media_item.moc"
