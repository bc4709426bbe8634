/*
 * Checks how probe data is merged into a media item that may already hold tracks and selections.
 * One item and one probe are set up, and applyTo() is called again as the item's choice or the
 * probe's audio tracks change. The result comes back as a separate value, so the same item can
 * serve as input several times.
 */
#include "features/streaming_engine/domain/probe_result.h"

#include <QTest>

using namespace lumivane;
using namespace std::chrono_literals;

namespace {
MediaTrack audio(const QString& id, bool isDefault)
{
    MediaTrack track;
    track.id = id;
    track.type = MediaTrackType::audio;
    track.label = id;
    track.isDefault = isDefault;
    track.codec = u"aac"_qs;
    return track;
}

MediaTrack subtitle(const QString& id, std::optional<QString> externalPath = std::nullopt)
{
    MediaTrack track;
    track.id = id;
    track.label = id;
    track.externalFilePath = std::move(externalPath);
    return track;
}
} // namespace

class TestProbeResult : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void probeFillsTheItemAndKeepsTheUsersChoices()
    {
        MediaItem item;
        item.id = u"item"_qs;
        // The external path is what lets the second track survive the merge; old-embedded has none
        // and is expected to give way to the probe's s0.
        item.subtitleTracks
            = { subtitle(u"old-embedded"_qs), subtitle(u"side"_qs, u"/v/a.srt"_qs) };
        item.selectedSubtitleTrackId = u"side"_qs;

        ProbeResult probe;
        probe.duration = 90s;
        probe.width = 1920;
        probe.height = 1080;
        probe.videoCodec = u"h264"_qs;
        probe.audioTracks = { audio(u"a0"_qs, false), audio(u"a1"_qs, true) };
        probe.subtitleTracks = { subtitle(u"s0"_qs) };

        const MediaItem probed = probe.applyTo(item);
        QCOMPARE(probed.duration, std::optional<std::chrono::milliseconds>(90s));
        QCOMPARE(probed.width, std::optional<int>(1920));
        QCOMPARE(probed.videoCodec, std::optional<QString>(u"h264"_qs));
        // The test sets no overall audio codec on the probe, so aac has to come from its audio
        // tracks.
        QCOMPARE(probed.audioCodec, std::optional<QString>(u"aac"_qs));
        QCOMPARE(probed.audioTracks.size(), 2);
        // Embedded tracks come from the probe; external ones stay, after them.
        QCOMPARE(probed.subtitleTracks.size(), 2);
        QCOMPARE(probed.subtitleTracks[0].id, u"s0"_qs);
        QCOMPARE(probed.subtitleTracks[1].id, u"side"_qs);
        QCOMPARE(probed.selectedSubtitleTrackId, std::optional<QString>(u"side"_qs));
        // The default audio track wins over the first when nothing was chosen.
        QCOMPARE(probed.selectedAudioTrackId, std::optional<QString>(u"a1"_qs));

        // An earlier choice beats the default flag: a0 is kept although a1 is the default.
        MediaItem chosen = item;
        chosen.selectedAudioTrackId = u"a0"_qs;
        QCOMPARE(probe.applyTo(chosen).selectedAudioTrackId, std::optional<QString>(u"a0"_qs));

        // Without a default flag the first track, x, is taken; without any audio tracks the
        // selection stays empty.
        probe.audioTracks = { audio(u"x"_qs, false), audio(u"y"_qs, false) };
        QCOMPARE(probe.applyTo(item).selectedAudioTrackId, std::optional<QString>(u"x"_qs));
        probe.audioTracks.clear();
        QVERIFY(!probe.applyTo(item).selectedAudioTrackId);
    }
};

QTEST_GUILESS_MAIN(TestProbeResult)
#include "tst_probe_result.moc"
