/*
 * Checks the streaming plan that StreamingModeDecider builds from a media item, a cast protocol,
 * an encoder choice and what is known of the receiver. Every test slot has a twin with the suffix
 * _data that fills a table; Qt Test runs the twin first, then the slot once per row, where QFETCH
 * reads the columns back by name and type. Items come from the file() helper, and receivers from a
 * Sink list, a model name or ReceiverCapabilities::unknown(). Enums travel through the tables as
 * int and are cast back where the decider needs them. Reasons are matched as French text, so
 * rewording them in the decider breaks rows here.
 */
#include "features/streaming_engine/domain/streaming_mode_decider.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumivane;

// Lets a MediaItem travel as a test column, which Qt Test stores through the meta-type system. The
// macro specialises a Qt template, so it has to stay at global scope and name the type in full.
Q_DECLARE_METATYPE(lumivane::MediaItem)

namespace {

// Describes a file without needing one on disk. The defaults are a 1920x1080, 8-bit, High profile
// picture at level 4.0, written as 40. They stay in place whatever codec is passed, so an HEVC or
// MPEG-4 row also carries them unless it overrides them.
MediaItem file(const QString& path, const QString& video, const QString& audio, int width = 1920,
    int height = 1080, const QString& profile = u"High"_s, int level = 40,
    const QString& pixelFormat = u"yuv420p"_s)
{
    MediaItem item;
    item.id = u"item"_s;
    item.filePath = path;
    item.title = u"Film"_s;
    item.videoCodec = video;
    item.audioCodec = audio;
    item.width = width;
    item.height = height;
    item.videoProfile = profile;
    item.videoLevel = level;
    item.videoPixelFormat = pixelFormat;
    MediaTrack track;
    track.id = u"audio_1"_s;
    track.type = MediaTrackType::audio;
    track.codec = audio;
    track.streamIndex = 1;
    // The one audio track repeats the codec set in item.audioCodec, so code that reads either
    // place sees the same answer.
    item.audioTracks = { track };
    return item;
}

// The item gets no separate container field from file(), so the extension of these paths is what
// sets one container apart from another.
const QString mp4 = u"/v/film.mp4"_s;
const QString mkv = u"/v/film.mkv"_s;
const QString avi = u"/v/film.avi"_s;

// The Sink lists of the renderers the rows stand for.
const QString gstreamerSink
    = u"http-get:*:video/mpeg:*,http-get:*:video/x-matroska:*,http-get:*:video/mp4:*,"
      "http-get:*:video/x-msvideo:*,http-get:*:audio/mpeg:*"_s;
// Declares no Matroska type, so an MKV needs another container. The DLNA.ORG_PN in the fourth
// field is what dlnaProfileOnlyWhenItTrulyMatches relies on; without it no row there could expect
// a profile name.
const QString mp2tSink
    = u"http-get:*:video/mp2t:DLNA.ORG_PN=AVC_TS_MP_HD_AAC_MULT5_ISO,http-get:*:video/mp4:*"_s;
// Offers MPEG-TS only under its timestamped name, which forces the choice of the other packet
// form.
const QString ttsOnlySink = u"http-get:*:video/vnd.dlna.mpeg-tts:*,http-get:*:video/mp4:*"_s;
// Trimmed from what gmediarender 0.0.9 answers (330 entries, from its GStreamer registry).
const QString gmediarenderSink
    = u"http-get:*:audio/mp4:*,http-get:*:video/mpeg:*,http-get:*:video/mpegts:*,"
      "http-get:*:video/quicktime:*,http-get:*:video/x-matroska:*,http-get:*:video/x-msvideo:*"_s;
// Declares AVI besides Matroska, but neither MP4 nor any MPEG-TS type, so a live stream has to be
// Matroska. It spells the type video/x-mkv where the lists above say video/x-matroska, and the
// plans must repeat the renderer's own spelling.
const QString matroskaOnlySink = u"http-get:*:video/x-mkv:*,http-get:*:video/avi:*"_s;

} // namespace

class TestCapabilityDecider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Declared lists × files, for DLNA renderers.
    void declaredTypesDecideDlnaPlans_data()
    {
        // Each row must stream its values in this column order and with these exact types, as Qt
        // Test asserts on a mismatch. That is why enums are converted to int and texts are QString
        // literals.
        QTest::addColumn<QString>("sink");
        QTest::addColumn<MediaItem>("item");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("copyVideo");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<int>("liveFormat");
        QTest::addColumn<QString>("reason");
        const int direct = int(StreamingMode::directPlay);
        const int remux = int(StreamingMode::remux);
        const int transcode = int(StreamingMode::transcode);
        const int ts = int(LiveStreamFormat::mpegTs);
        const int tts = int(LiveStreamFormat::mpegTsTimestamped);
        const int mkvLive = int(LiveStreamFormat::matroska);

        QTest::newRow("GStreamer: MP4 H.264/AAC as it is")
            << gstreamerSink << file(mp4, u"h264"_s, u"aac"_s) << direct << true << u"video/mp4"_s
            << ts << u"Le téléviseur déclare video/mp4 pour le conteneur .mp4"_s;
        QTest::newRow("GStreamer: MKV H.264/AAC as it is, declared alias")
            << gstreamerSink << file(mkv, u"h264"_s, u"aac"_s) << direct << true
            << u"video/x-matroska"_s << ts
            << u"Le téléviseur déclare video/x-matroska pour le conteneur .mkv"_s;
        QTest::newRow("GStreamer: MKV HEVC/AC-3 as it is (DLNA codec table)")
            << gstreamerSink << file(mkv, u"hevc"_s, u"ac3"_s) << direct << true
            << u"video/x-matroska"_s << ts << u"codecs nativement supportés"_s;
        // The list does declare AVI as video/x-msvideo, yet the plan is a transcode: a declared
        // container is not enough when the video codec itself has to be converted.
        QTest::newRow("GStreamer: AVI MPEG-4 re-encoded into video/mpeg")
            << gstreamerSink << file(avi, u"mpeg4"_s, u"mp3"_s) << transcode << false
            << u"video/mpeg"_s << ts << u"le téléviseur déclare video/mpeg pour le MPEG-TS"_s;
        QTest::newRow("mp2t renderer: MKV remuxed into video/mp2t")
            << mp2tSink << file(mkv, u"h264"_s, u"aac"_s) << remux << true << u"video/mp2t"_s << ts
            << u"le téléviseur déclare video/mp2t pour le MPEG-TS"_s;
        QTest::newRow("mp2t renderer: MKV HEVC/AC-3 remuxed")
            << mp2tSink << file(mkv, u"hevc"_s, u"ac3"_s) << remux << true << u"video/mp2t"_s << ts
            << u"Remuxage instantané sans réencodage (.mkv -> HLS)"_s;
        // The content type and the packet form must change together: the timestamped name goes
        // with mpegTsTimestamped, while the other MPEG-TS rows expect mpegTs.
        QTest::newRow("timestamped TS only: m2ts packets")
            << ttsOnlySink << file(mkv, u"h264"_s, u"aac"_s) << remux << true
            << u"video/vnd.dlna.mpeg-tts"_s << tts << u"video/vnd.dlna.mpeg-tts"_s;
        // Neither the .mov container nor MPEG-TS is declared, so the H.264 video is copied into a
        // live Matroska stream.
        QTest::newRow("Matroska but no MPEG-TS: live Matroska")
            << matroskaOnlySink << file(u"/v/film.mov"_s, u"h264"_s, u"aac"_s) << remux << true
            << u"video/x-mkv"_s << mkvLive << u"mais déclare video/x-mkv : flux Matroska"_s;
        // QString() stands for a plan without a content type: no declared name fits MP4, so none
        // is claimed, but the file is still sent directly.
        QTest::newRow("MP4 whose container is not declared still goes as it is")
            << matroskaOnlySink << file(mp4, u"h264"_s, u"aac"_s) << direct << true << QString()
            << ts << u"Conteneur et codecs nativement supportés"_s;
        // This list has audio/mp4 but no video/mp4, so the row fails if an audio type is ever
        // taken for a match.
        QTest::newRow("gmediarender: MP4 under the QuickTime name it declares")
            << gmediarenderSink << file(mp4, u"h264"_s, u"aac"_s) << direct << true
            << u"video/quicktime"_s << ts << u"video/quicktime"_s;
        // The list holds both video/mpeg and video/mpegts; the plan is expected to pick the first
        // of these names.
        QTest::newRow("gmediarender: AVI MPEG-4 re-encoded into video/mpeg")
            << gmediarenderSink << file(avi, u"mpeg4"_s, u"mp3"_s) << transcode << false
            << u"video/mpeg"_s << ts << u"video/mpeg pour le MPEG-TS"_s;
        QTest::newRow("Matroska renderer: MKV HEVC/AC-3 as it is")
            << matroskaOnlySink << file(mkv, u"hevc"_s, u"ac3"_s) << direct << true
            << u"video/x-mkv"_s << ts << u"video/x-mkv"_s;
        QTest::newRow("Matroska renderer: AVI MPEG-4 re-encoded into live Matroska")
            << matroskaOnlySink << file(avi, u"mpeg4"_s, u"mp3"_s) << transcode << false
            << u"video/x-mkv"_s << mkvLive << u"mais déclare video/x-mkv : flux Matroska"_s;
    }
    void declaredTypesDecideDlnaPlans()
    {
        QFETCH(QString, sink);
        QFETCH(MediaItem, item);
        QFETCH(int, mode);
        QFETCH(bool, copyVideo);
        QFETCH(QString, contentType);
        QFETCH(int, liveFormat);
        QFETCH(QString, reason);
        const StreamingPlan plan = StreamingModeDecider::decide(item, CastProtocolType::dlna,
            HwAccelerator::openH264, ReceiverCapabilities::fromSinkProtocolInfo(sink));
        QCOMPARE(int(plan.mode), mode);
        QCOMPARE(plan.copyVideo, copyVideo);
        // A missing content type and an empty one compare equal here, because value_or turns the
        // former into an empty string.
        QCOMPARE(plan.contentType.value_or(QString()), contentType);
        QCOMPARE(int(plan.liveFormat), liveFormat);
        // The row holds only a fragment of the reason, so the message prints the whole text when
        // the fragment is not found.
        QVERIFY2(plan.reason.contains(reason), qPrintable(plan.reason));
    }

    // A DLNA.ORG_PN only when codecs, picture size, profile and packet form match it and the
    // renderer declared it.
    void dlnaProfileOnlyWhenItTrulyMatches_data()
    {
        QTest::addColumn<MediaItem>("item");
        QTest::addColumn<QString>("profile");
        // The only row that expects a name. The three rows after it each change a single property,
        // namely profile, picture size or audio codec, so a failure points to the condition that
        // was missed.
        QTest::newRow("Main profile HD with AAC") << file(mkv, u"h264"_s, u"aac"_s, 1920, 1080,
            u"Main"_s) << u"AVC_TS_MP_HD_AAC_MULT5_ISO"_s;
        QTest::newRow("High profile claims no Main profile name")
            << file(mkv, u"h264"_s, u"aac"_s, 1920, 1080, u"High"_s) << QString();
        QTest::newRow("4K is not HD")
            << file(mkv, u"h264"_s, u"aac"_s, 3840, 2160, u"Main"_s) << QString();
        QTest::newRow("AC-3 is not the declared AAC profile")
            << file(mkv, u"h264"_s, u"ac3"_s, 1920, 1080, u"Main"_s) << QString();
    }
    void dlnaProfileOnlyWhenItTrulyMatches()
    {
        QFETCH(MediaItem, item);
        QFETCH(QString, profile);
        const StreamingPlan plan = StreamingModeDecider::decide(item, CastProtocolType::dlna,
            HwAccelerator::openH264, ReceiverCapabilities::fromSinkProtocolInfo(mp2tSink));
        QCOMPARE(plan.dlnaProfile.value_or(QString()), profile);
    }

    // Known Cast and AirPlay models: what their decoder does not take is re-encoded, scaled to
    // fit; unknown models keep the tables.
    void knownModelsDecideCastAndAirPlayPlans_data()
    {
        // In the maxWidth column, -1 means that the plan sets no limit; the test reads the
        // optional with value_or(-1).
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("model");
        QTest::addColumn<MediaItem>("item");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<QString>("reason");
        const int cast = int(CastProtocolType::googleCast);
        const int airPlay = int(CastProtocolType::airPlay);
        const int direct = int(StreamingMode::directPlay);
        const int transcode = int(StreamingMode::transcode);
        // Shared by the first two rows so that only the model name differs between a transcode
        // limited to 1920 and direct play.
        const MediaItem uhd = file(mp4, u"h264"_s, u"aac"_s, 3840, 2160, u"High"_s, 51);
        QTest::newRow("4K H.264 level 5.1 to a 1080p-only model")
            << cast << u"Chromecast Ultra"_s << uhd << transcode << 1920
            << u"Le modèle Chromecast Ultra décode le H.264 jusqu'à 1920x1080 (fichier : 3840x2160)"_s;
        QTest::newRow("the same file to a plain Chromecast: today's plan")
            << cast << u"Chromecast"_s << uhd << direct << -1
            << u"Conteneur et codecs nativement supportés"_s;
        // The picture already fits at 1920x1080, so bit depth alone causes the transcode and no
        // maxWidth is expected.
        QTest::newRow("10-bit H.264 to a known Cast model")
            << cast << u"Chromecast Ultra"_s
            << file(mp4, u"h264"_s, u"aac"_s, 1920, 1080, u"High 10"_s, 40, u"yuv420p10le"_s)
            << transcode << -1 << u"ne décode pas le H.264 10 bits (-> 8 bits)"_s;
        // Level 42 exceeds the model's 40 while the size is within bounds, so the video is
        // re-encoded without scaling.
        QTest::newRow("level above the model's")
            << airPlay << u"AppleTV3,2"_s
            << file(mp4, u"h264"_s, u"aac"_s, 1920, 1080, u"High"_s, 42) << transcode << -1
            << u"jusqu'au niveau 4.0 (fichier : niveau 4.2)"_s;
        QTest::newRow("within the model's limits")
            << airPlay << u"AppleTV5,3"_s << file(mp4, u"h264"_s, u"aac"_s) << direct << -1
            << u"Conteneur et codecs nativement supportés"_s;
        QTest::newRow("HEVC to a model without HEVC")
            << airPlay << u"AppleTV3,1"_s << file(mp4, u"hevc"_s, u"aac"_s) << transcode << -1
            << u"Le modèle AppleTV3,1 ne décode pas le HEVC"_s;
    }
    void knownModelsDecideCastAndAirPlayPlans()
    {
        QFETCH(int, protocol);
        QFETCH(QString, model);
        QFETCH(MediaItem, item);
        QFETCH(int, mode);
        QFETCH(int, maxWidth);
        QFETCH(QString, reason);
        const auto type = static_cast<CastProtocolType>(protocol);
        // The same protocol value goes to decide() and forModel(), since a model name is looked up
        // within its protocol.
        const StreamingPlan plan = StreamingModeDecider::decide(
            item, type, HwAccelerator::openH264, ReceiverCapabilities::forModel(type, model));
        QCOMPARE(int(plan.mode), mode);
        QCOMPARE(plan.maxWidth.value_or(-1), maxWidth);
        QVERIFY2(plan.reason.contains(reason), qPrintable(plan.reason));
        // Copying the video would leave the very stream the model cannot decode, so a transcode
        // must never keep it.
        if (plan.mode == StreamingMode::transcode)
            QVERIFY(!plan.copyVideo);
    }

    // Nothing changes for a receiver that said nothing (or accepts anything).
    void unknownReceiversKeepTodaysPlan_data()
    {
        QTest::addColumn<MediaItem>("item");
        QTest::addColumn<int>("protocol");
        // Three protocols times four items give twelve rows. The values are written out, so a new
        // CastProtocolType is not covered until it is added here.
        for (const int protocol : { 0, 1, 2 }) {
            const QString name = castProtocolName(static_cast<CastProtocolType>(protocol));
            QTest::addRow("%s MP4", qPrintable(name)) << file(mp4, u"h264"_s, u"aac"_s) << protocol;
            QTest::addRow("%s MKV HEVC/AC-3", qPrintable(name))
                << file(mkv, u"hevc"_s, u"ac3"_s) << protocol;
            QTest::addRow("%s AVI MPEG-4", qPrintable(name))
                << file(avi, u"mpeg4"_s, u"mp3"_s) << protocol;
            QTest::addRow("%s 10-bit 4K", qPrintable(name)) << file(mp4, u"h264"_s, u"aac"_s, 3840,
                2160, u"High 10"_s, 51, u"yuv420p10le"_s) << protocol;
        }
    }
    void unknownReceiversKeepTodaysPlan()
    {
        QFETCH(MediaItem, item);
        QFETCH(int, protocol);
        const auto type = static_cast<CastProtocolType>(protocol);
        // The baseline is computed in the same run by leaving out the capabilities argument. The
        // test therefore catches a difference between the two calls, not a change that affects
        // both alike.
        const StreamingPlan today = StreamingModeDecider::decide(item, type, HwAccelerator::qsv);
        // A wildcard Sink list accepts anything but names no concrete type, so it must lead to the
        // same plan as knowing nothing.
        for (const auto& capabilities : { ReceiverCapabilities::unknown(),
                 ReceiverCapabilities::fromSinkProtocolInfo(u"http-get:*:*:*"_s) }) {
            const StreamingPlan plan
                = StreamingModeDecider::decide(item, type, HwAccelerator::qsv, capabilities);
            QCOMPARE(int(plan.mode), int(today.mode));
            QCOMPARE(plan.reason, today.reason);
            QCOMPARE(plan.copyVideo, today.copyVideo);
            QCOMPARE(plan.copyAudio, today.copyAudio);
            // Compared with nullopt directly, so even an empty string would fail here, unlike in
            // the DLNA table.
            QCOMPARE(plan.contentType, std::nullopt);
            QCOMPARE(int(plan.liveFormat), int(LiveStreamFormat::mpegTs));
            QCOMPARE(plan.maxWidth, std::nullopt);
        }
    }

    void usersChoiceDecidesAndSaysSo_data()
    {
        QTest::addColumn<int>("preference");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");
        // Both rows are run with the same AVI item, protocol and unknown receiver, so the
        // preference alone accounts for the different modes.
        QTest::newRow("always convert")
            << int(ConversionPreference::alwaysConvert) << int(StreamingMode::transcode)
            << u"choix de l'utilisateur pour ce téléviseur"_s;
        QTest::newRow("send as it is")
            << int(ConversionPreference::neverConvert) << int(StreamingMode::directPlay)
            << u"Fichier envoyé tel quel : choix de l'utilisateur"_s;
    }
    void usersChoiceDecidesAndSaysSo()
    {
        QFETCH(int, preference);
        QFETCH(int, mode);
        QFETCH(QString, reason);
        const StreamingPlan plan = StreamingModeDecider::decide(file(avi, u"mpeg4"_s, u"mp3"_s),
            CastProtocolType::googleCast, HwAccelerator::openH264, ReceiverCapabilities::unknown(),
            static_cast<ConversionPreference>(preference));
        QCOMPARE(int(plan.mode), mode);
        QVERIFY2(plan.reason.contains(reason), qPrintable(plan.reason));
    }

    void nextMpegTsTypeAfterARefusal_data()
    {
        QTest::addColumn<QString>("sink");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("next");
        // An empty Sink list plays the unknown renderer, for which both names may be tried,
        // video/mp2t first. Refusing video/mpeg ends the sequence, so a caller that retries on
        // refusal cannot loop.
        QTest::newRow("unknown renderer: video/mpeg after video/mp2t")
            << QString() << u"video/mp2t"_s << u"video/mpeg"_s;
        QTest::newRow("unknown renderer: nothing after video/mpeg")
            << QString() << u"video/mpeg"_s << QString();
        QTest::newRow("declared both") << u"http-get:*:video/mp2t:*,http-get:*:video/mpeg:*"_s
                                       << u"video/mp2t"_s << u"video/mpeg"_s;
        // A renderer that did declare its types is not offered an undeclared one, so nothing is
        // left once its single MPEG-TS name is refused.
        QTest::newRow("declared only the refused one")
            << u"http-get:*:video/mp2t:*"_s << u"video/mp2t"_s << QString();
    }
    void nextMpegTsTypeAfterARefusal()
    {
        QFETCH(QString, sink);
        QFETCH(QString, refused);
        QFETCH(QString, next);
        QCOMPARE(StreamingModeDecider::nextMpegTsType(
                     ReceiverCapabilities::fromSinkProtocolInfo(sink), refused)
                     .value_or(QString()),
            next);
    }
};

// Generates a main() around QCoreApplication, so no display is needed. The moc output is included
// afterwards because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestCapabilityDecider)
#include "tst_capability_decider.moc"
