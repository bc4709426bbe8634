/*
 * Pins down which streaming plan is chosen for a media item, a receiver protocol and an encoder.
 * Table rows build an item and its expected plan with the helpers, describe() turns the expected
 * and the actual plan into text, and the two texts are compared. Together the rows fix an order of
 * reasons: subtitle burn-in, then an unsuitable video codec, then the audio codec, then the
 * container or the choice of a later audio track. The compatibility fallback is tested apart,
 * since it takes no protocol and re-encodes even a file that could play directly.
 */
#include "features/streaming_engine/domain/streaming_mode_decider.h"

#include <QTest>

using namespace Qt::StringLiterals;

// QTest carries these types in its data tables through Qt's meta-type system. The macro has to
// stand at global scope, hence the full names before the namespace opens.
Q_DECLARE_METATYPE(lumivane::MediaItem)
Q_DECLARE_METATYPE(lumivane::StreamingPlan)
Q_DECLARE_METATYPE(lumivane::CastProtocolType)
Q_DECLARE_METATYPE(lumivane::HwAccelerator)

namespace lumivane {

namespace {

// The id and the stream index share one number, so selecting audio_2 should show up in the plan as
// index 2.
MediaTrack audioTrack(int index, const QString& codec)
{
    MediaTrack t;
    t.id = u"audio_%1"_s.arg(index);
    t.type = MediaTrackType::audio;
    t.label = u"Audio"_s;
    t.codec = codec;
    t.streamIndex = index;
    return t;
}

// Has a stream index and no external path, so its burn-in is expected by index; externalSubtitle()
// is the reverse and is expected by path.
MediaTrack embeddedSubtitle(int index)
{
    MediaTrack t;
    t.id = u"sub_%1"_s.arg(index);
    t.label = u"Sous-titre"_s;
    t.codec = u"subrip"_s;
    t.streamIndex = index;
    return t;
}

MediaTrack externalSubtitle(const QString& path)
{
    MediaTrack t;
    t.id = u"ext_1"_s;
    t.label = u"Externe"_s;
    t.externalFilePath = path;
    return t;
}

// An empty video codec stands for a file not probed yet, while an empty audio codec next to a
// known video codec means that there is no audio.
MediaItem item(const QString& path, std::optional<QString> video, std::optional<QString> audio)
{
    MediaItem i;
    i.id = u"item"_s;
    i.filePath = path;
    i.title = u"Film"_s;
    i.videoCodec = std::move(video);
    i.audioCodec = std::move(audio);
    return i;
}

// Leaves the burn-in fields, the fallback flag and hasVideoStream at their defaults. Rows that
// expect burn-in or the fallback set those afterwards, and hasVideoStream has no effect on them
// because describe() omits it.
StreamingPlan plan(StreamingMode mode, const QString& reason, bool copyVideo, bool copyAudio,
    HwAccelerator hw, std::optional<int> audioIndex = std::nullopt)
{
    StreamingPlan p;
    p.mode = mode;
    p.reason = reason;
    p.copyVideo = copyVideo;
    p.copyAudio = copyAudio;
    p.hwAccelerator = hw;
    p.audioStreamIndex = audioIndex;
    return p;
}

// Writes a plan as one line so that a failed comparison shows which choice differs, with a dash
// for an unset optional. What is missing from this text is not compared, so a new plan field must
// be added here before the table tests can cover it.
QString describe(const StreamingPlan& p)
{
    // The multi-argument arg() fills the placeholders in one pass, so a percent sign inside a
    // reason or a path is not taken for a placeholder.
    return u"%1 | %2 | video:%3 audio:%4 | index:%5 | burnPath:%6 burnIndex:%7 | %8 | fallback:%9"_s
        .arg(streamingModeName(p.mode), p.reason, p.copyVideo ? u"copy"_s : u"encode"_s,
            p.copyAudio ? u"copy"_s : u"encode"_s,
            p.audioStreamIndex ? QString::number(*p.audioStreamIndex) : u"-"_s,
            p.burnInSubtitlePath.value_or(u"-"_s),
            p.burnInSubtitleStreamIndex ? QString::number(*p.burnInSubtitleStreamIndex) : u"-"_s,
            hwAcceleratorName(p.hwAccelerator), p.isCompatibilityFallback ? u"yes"_s : u"no"_s);
}

constexpr auto cast = CastProtocolType::googleCast;
constexpr auto dlna = CastProtocolType::dlna;
constexpr auto airPlay = CastProtocolType::airPlay;
constexpr auto nvenc = HwAccelerator::nvenc;
constexpr auto x264 = HwAccelerator::softwareFallback;
constexpr auto openH264 = HwAccelerator::openH264;

} // namespace

class TestStreamingModeDecider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decide_data()
    {
        QTest::addColumn<MediaItem>("input");
        QTest::addColumn<CastProtocolType>("protocol");
        QTest::addColumn<HwAccelerator>("hw");
        QTest::addColumn<StreamingPlan>("expected");

        const auto direct = StreamingMode::directPlay;
        const auto remux = StreamingMode::remux;
        const auto transcode = StreamingMode::transcode;

        // Direct play never carries the encoder the caller detected.
        QTest::newRow("mp4 h264 aac to cast")
            << item(u"/v/a.mp4"_s, u"h264"_s, u"aac"_s) << cast << nvenc
            << plan(direct, u"Conteneur et codecs nativement supportés"_s, true, true, openH264);
        // The suffix and the codec names are in capitals here, and direct play is still expected.
        QTest::newRow("m4v, codec case ignored")
            << item(u"/v/a.M4V"_s, u"H264"_s, u"MP3"_s) << airPlay << x264
            << plan(direct, u"Conteneur et codecs nativement supportés"_s, true, true, openH264);
        // Both codecs suit each protocol, so the mkv container alone forces the remux. Unlike
        // direct play, this plan carries the caller's nvenc although both streams are copied.
        for (const auto protocol : allCastProtocolTypes) {
            QTest::addRow("mkv h264 aac to %s", qPrintable(castProtocolName(protocol)))
                << item(u"/v/a.mkv"_s, u"h264"_s, u"aac"_s) << protocol << nvenc
                << plan(remux, u"Remuxage instantané sans réencodage (.mkv -> HLS)"_s, true, true,
                       nvenc);
        }
        // Re-encoding is limited to the stream that does not fit: the aac audio is still copied.
        QTest::newRow("mp4 hevc aac to cast")
            << item(u"/v/a.mp4"_s, u"hevc"_s, u"aac"_s) << cast << x264
            << plan(transcode, u"Codec vidéo incompatible (hevc -> H.264)"_s, false, true, x264);
        QTest::newRow("mp4 hevc aac to dlna")
            << item(u"/v/a.mp4"_s, u"hevc"_s, u"aac"_s) << dlna << x264
            << plan(direct, u"Conteneur et codecs nativement supportés"_s, true, true, openH264);
        QTest::newRow("mp4 h265 aac to airplay")
            << item(u"/v/a.mp4"_s, u"h265"_s, u"aac"_s) << airPlay << x264
            << plan(direct, u"Conteneur et codecs nativement supportés"_s, true, true, openH264);
        QTest::newRow("mp4 h264 ac3 to cast")
            << item(u"/v/a.mp4"_s, u"h264"_s, u"ac3"_s) << cast << x264
            << plan(transcode, u"Codec audio incompatible (ac3 -> AAC)"_s, true, false, x264);
        // The codec given as AC3 appears as ac3 in the reason, so its case is normalised before
        // the text is built.
        QTest::newRow("mp4 h264 ac3 to airplay")
            << item(u"/v/a.mp4"_s, u"h264"_s, u"AC3"_s) << airPlay << x264
            << plan(transcode, u"Codec audio incompatible (ac3 -> AAC)"_s, true, false, x264);
        QTest::newRow("mp4 h264 eac3 to dlna")
            << item(u"/v/a.mp4"_s, u"h264"_s, u"eac3"_s) << dlna << x264
            << plan(direct, u"Conteneur et codecs nativement supportés"_s, true, true, openH264);
        // DLNA takes hevc and ac3 as they are, so no codec reason applies and the container
        // decides.
        QTest::newRow("mkv hevc ac3 to dlna remuxes")
            << item(u"/v/a.mkv"_s, u"hevc"_s, u"ac3"_s) << dlna << x264
            << plan(
                   remux, u"Remuxage instantané sans réencodage (.mkv -> HLS)"_s, true, true, x264);
        QTest::newRow("hevc and dts to cast: the video reason wins")
            << item(u"/v/a.mp4"_s, u"hevc"_s, u"dts"_s) << cast << nvenc
            << plan(transcode, u"Codec vidéo incompatible (hevc -> H.264)"_s, false, false, nvenc);
        QTest::newRow("no audio at all counts as compatible")
            << item(u"/v/a.mp4"_s, u"h264"_s, std::nullopt) << cast << nvenc
            << plan(direct, u"Conteneur et codecs nativement supportés"_s, true, true, openH264);
        // Without a video codec the suffix decides: MP4 goes direct and, in the next row, avi is
        // remuxed. That row has an audio codec, which shows that the missing video codec is what
        // marks an item as unprobed.
        QTest::newRow("unprobed .MP4")
            << item(u"/v/a.MP4"_s, std::nullopt, std::nullopt) << cast << nvenc
            << plan(direct, u"Conteneur MP4 (Direct Play)"_s, true, true, openH264);
        QTest::newRow("unprobed .avi")
            << item(u"/v/a.avi"_s, std::nullopt, u"mp3"_s) << dlna << nvenc
            << plan(remux, u"Conteneur .avi nécessitant un remuxage HLS"_s, true, true, nvenc);

        // An empty suffix counts as a container that cannot play directly, and the reason then has
        // its own wording in place of the suffix.
        QTest::newRow("file without an extension")
            << item(u"/v/film"_s, u"h264"_s, u"aac"_s) << cast << nvenc
            << plan(remux, u"Remuxage instantané sans réencodage (sans extension -> HLS)"_s, true,
                   true, nvenc);
        QTest::newRow("unprobed file without an extension")
            << item(u"/v/film"_s, std::nullopt, std::nullopt) << dlna << nvenc
            << plan(remux, u"Conteneur sans extension nécessitant un remuxage HLS"_s, true, true,
                   nvenc);

        // Both tracks are aac in an mp4, so the selection is the one thing that can change the
        // mode in the three rows built from this item.
        MediaItem twoTracks = item(u"/v/b.mp4"_s, u"h264"_s, u"aac"_s);
        twoTracks.audioTracks = { audioTrack(1, u"aac"_s), audioTrack(2, u"aac"_s) };
        MediaItem second = twoTracks;
        second.selectedAudioTrackId = u"audio_2"_s;
        QTest::newRow("mp4 second audio track selected")
            << second << cast << nvenc
            << plan(remux, u"Remuxage HLS pour sélectionner la piste audio choisie"_s, true, true,
                   nvenc, 2);
        // The first track needs no remux, and the plan leaves the audio index empty although a
        // track is selected.
        MediaItem first = twoTracks;
        first.selectedAudioTrackId = u"audio_1"_s;
        QTest::newRow("mp4 first audio track selected stays direct")
            << first << cast << nvenc
            << plan(direct, u"Conteneur et codecs nativement supportés"_s, true, true, openH264);
        MediaItem unknownTrack = twoTracks;
        unknownTrack.selectedAudioTrackId = u"audio_9"_s;
        QTest::newRow("unknown selected audio id is no selection")
            << unknownTrack << cast << nvenc
            << plan(direct, u"Conteneur et codecs nativement supportés"_s, true, true, openH264);

        // The selected track's codec decides, not the item's first codec.
        MediaItem ac3Second = item(u"/v/c.mkv"_s, u"h264"_s, u"aac"_s);
        ac3Second.audioTracks = { audioTrack(1, u"aac"_s), audioTrack(2, u"ac3"_s) };
        ac3Second.selectedAudioTrackId = u"audio_2"_s;
        QTest::newRow("selected ac3 track to cast")
            << ac3Second << cast << x264
            << plan(transcode, u"Codec audio incompatible (ac3 -> AAC)"_s, true, false, x264, 2);

        // Container and codecs would allow direct play, so the transcode comes from the burn-in
        // alone. The video has to be encoded because the text becomes part of the picture, while
        // the aac audio can still be copied.
        MediaItem burnEmbedded = item(u"/v/d.mp4"_s, u"h264"_s, u"aac"_s);
        burnEmbedded.subtitleTracks = { embeddedSubtitle(3) };
        burnEmbedded.selectedSubtitleTrackId = u"sub_3"_s;
        burnEmbedded.burnInSubtitles = true;
        StreamingPlan burnEmbeddedPlan = plan(
            transcode, u"Incrustation des sous-titres (burn-in) activée"_s, false, true, nvenc);
        burnEmbeddedPlan.burnInSubtitleStreamIndex = 3;
        QTest::newRow("burn-in of an embedded subtitle")
            << burnEmbedded << cast << nvenc << burnEmbeddedPlan;

        // hevc and ac3 both clash with Cast, yet the burn-in reason is expected, which puts it
        // ahead of the codec reasons. The external track is second in the list, so it has to be
        // found by id, not by position. Audio index 1 is filled in although this is the first
        // track, unlike in the direct-play row above.
        MediaItem burnExternal = item(u"/v/e.mkv"_s, u"hevc"_s, u"ac3"_s);
        burnExternal.audioTracks = { audioTrack(1, u"ac3"_s) };
        burnExternal.selectedAudioTrackId = u"audio_1"_s;
        burnExternal.subtitleTracks = { embeddedSubtitle(2), externalSubtitle(u"/v/e.fr.srt"_s) };
        burnExternal.selectedSubtitleTrackId = u"ext_1"_s;
        burnExternal.burnInSubtitles = true;
        StreamingPlan burnExternalPlan = plan(
            transcode, u"Incrustation des sous-titres (burn-in) activée"_s, false, false, x264, 1);
        burnExternalPlan.burnInSubtitlePath = u"/v/e.fr.srt"_s;
        QTest::newRow("burn-in of an external file to cast")
            << burnExternal << cast << x264 << burnExternalPlan;
        // DLNA accepts ac3, so the copied audio is the one difference from the Cast plan.
        StreamingPlan burnExternalDlna = burnExternalPlan;
        burnExternalDlna.copyAudio = true;
        QTest::newRow("burn-in keeps audio the receiver plays")
            << burnExternal << dlna << x264 << burnExternalDlna;

        // The burn-in flag stays set, but sub_9 matches no track, so the file gets the plan it
        // would have without subtitles.
        MediaItem burnMissing = burnEmbedded;
        burnMissing.selectedSubtitleTrackId = u"sub_9"_s;
        QTest::newRow("burn-in with an unknown subtitle id is skipped")
            << burnMissing << cast << nvenc
            << plan(direct, u"Conteneur et codecs nativement supportés"_s, true, true, openH264);
        MediaItem burnOff = burnEmbedded;
        burnOff.burnInSubtitles = false;
        QTest::newRow("selected subtitle without burn-in does not transcode")
            << burnOff << cast << nvenc
            << plan(direct, u"Conteneur et codecs nativement supportés"_s, true, true, openH264);
    }
    void decide()
    {
        QFETCH(MediaItem, input);
        QFETCH(CastProtocolType, protocol);
        QFETCH(HwAccelerator, hw);
        QFETCH(StreamingPlan, expected);
        QCOMPARE(describe(StreamingModeDecider::decide(input, protocol, hw)), describe(expected));
    }

    // Only a probe that found the video stream spares the pipeline its own probe; an item not
    // probed yet (no codec) gets none of that, whatever its mode.
    void planKnowsTheVideoStreamOnlyFromAProbe_data()
    {
        QTest::addColumn<MediaItem>("input");
        QTest::addColumn<bool>("known");
        QTest::newRow("probed mkv") << item(u"/v/a.mkv"_s, u"h264"_s, u"aac"_s) << true;
        QTest::newRow("probed hevc") << item(u"/v/a.mp4"_s, u"hevc"_s, u"ac3"_s) << true;
        QTest::newRow("unprobed mkv") << item(u"/v/a.mkv"_s, {}, {}) << false;
        QTest::newRow("unprobed mp4") << item(u"/v/a.mp4"_s, {}, {}) << false;
    }
    void planKnowsTheVideoStreamOnlyFromAProbe()
    {
        QFETCH(MediaItem, input);
        QFETCH(bool, known);
        QCOMPARE(StreamingModeDecider::decide(input, CastProtocolType::dlna).hasVideoStream, known);
        // The fallback encodes whatever the codecs are, but it still has to report whether a probe
        // found the video stream.
        QCOMPARE(
            StreamingModeDecider::compatibilityFallback(input, openH264).hasVideoStream, known);
    }

    void defaultsArePlaylistView()
    {
        // The playlist asks without protocol or encoder: Cast rules and OpenH264.
        const StreamingPlan p
            = StreamingModeDecider::decide(item(u"/v/a.mp4"_s, u"hevc"_s, u"aac"_s));
        QCOMPARE(describe(p),
            describe(plan(StreamingMode::transcode, u"Codec vidéo incompatible (hevc -> H.264)"_s,
                false, true, openH264)));
    }

    void compatibilityFallback_data()
    {
        QTest::addColumn<MediaItem>("input");
        QTest::addColumn<StreamingPlan>("expected");
        const QString reason = u"Repli automatique compatibilité universelle (H.264 + AAC)"_s;

        // The encoder is nvenc because the test passes it to compatibilityFallback(), so the two
        // have to change together.
        StreamingPlan base = plan(StreamingMode::transcode, reason, false, false, nvenc);
        base.isCompatibilityFallback = true;
        QTest::newRow("direct-play file still re-encodes everything")
            << item(u"/v/a.mp4"_s, u"h264"_s, u"aac"_s) << base;

        // The plan must carry 4, the track's own stream index, and not its position 1 in the list.
        MediaItem selected = item(u"/v/a.mkv"_s, u"h264"_s, u"aac"_s);
        selected.audioTracks = { audioTrack(1, u"aac"_s), audioTrack(4, u"ac3"_s) };
        selected.subtitleTracks = { embeddedSubtitle(5) };
        selected.selectedAudioTrackId = u"audio_4"_s;
        selected.selectedSubtitleTrackId = u"sub_5"_s;
        StreamingPlan withAudio = base;
        withAudio.audioStreamIndex = 4;
        QTest::newRow("selected subtitle without burn-in is not burned") << selected << withAudio;

        // The flag is the one change from the previous row, and it adds subtitle stream index 5 to
        // the plan.
        MediaItem burn = selected;
        burn.burnInSubtitles = true;
        StreamingPlan withBurn = withAudio;
        withBurn.burnInSubtitleStreamIndex = 5;
        QTest::newRow("burn-in carried over") << burn << withBurn;
    }
    void compatibilityFallback()
    {
        QFETCH(MediaItem, input);
        QFETCH(StreamingPlan, expected);
        QCOMPARE(describe(StreamingModeDecider::compatibilityFallback(input, nvenc)),
            describe(expected));
    }
};

} // namespace lumivane

QTEST_GUILESS_MAIN(lumivane::TestStreamingModeDecider)
#include "tst_streaming_mode_decider.moc"
