/*
 * Checks how FfprobeParser turns ffprobe's JSON into a ProbeResult, first with real output from
 * generated clips, then with small hand-written documents. Rows are declared in a "_data" slot and
 * fetched by column name in the slot of the same name, so both must be changed together. Absent
 * optional fields are compared through sentinel values such as -1 or an empty string. Several
 * tests store only a JSON fragment per row and wrap it in the outer object just before parsing.
 * Structurally wrong documents must end in a FormatError, while a value that is merely unusable
 * leaves its field absent.
 */
#include "core/utils/transport_errors.h"
#include "features/streaming_engine/data/ffprobe_parser.h"
#include "support/media_clips.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {

// Runs ffprobe synchronously with the argument list the parser itself defines, so the test sees
// the output the parser is written for. A missing tool, a time-out and a non-zero exit code all
// give a null string, which the caller has to check before parsing.
QString ffprobeJson(const QString& path)
{
    QProcess process;
    process.start(
        QStandardPaths::findExecutable(u"ffprobe"_s), FfprobeParser::ffprobeArguments(path));
    // waitForFinished() also returns false when the process never started, so a missing ffprobe
    // ends here. The exit code is read only after the process has finished.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    // JSON text is UTF-8, and decoding it as such keeps accented track titles intact.
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Keeps the order of the tracks, so comparing the result checks their order as well as their
// labels.
QStringList labelsOf(const QList<MediaTrack>& tracks)
{
    QStringList labels;
    for (const MediaTrack& track : tracks)
        labels << track.label;
    return labels;
}

// "id|label|language|codec|index|default" per track, "-" for an absent field.
QStringList describe(const QList<MediaTrack>& tracks)
{
    QStringList lines;
    for (const MediaTrack& t : tracks) {
        // One arg() call with all six strings fills the placeholders in a single pass. Chained
        // calls would substitute again inside a label that itself contains something like "%2".
        lines << u"%1|%2|%3|%4|%5|%6"_s.arg(t.id, t.label, t.language.value_or(u"-"_s),
            t.codec.value_or(u"-"_s), t.streamIndex ? QString::number(*t.streamIndex) : u"-"_s,
            t.isDefault ? u"default"_s : u"-"_s);
    }
    return lines;
}

} // namespace

class TestFfprobeParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip the other tests of the class, so none of
        // them runs on clips that were not generated.
        QVERIFY2(test::mediaClips().ready(), qPrintable(test::mediaClips().error));
    }

    // Real ffprobe output of the generated clips.
    void parsesRealFfprobeOutput_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("videoCodec");
        QTest::addColumn<int>("width");
        // The two list columns hold tracks in the text form made by describe().
        QTest::addColumn<QStringList>("audio");
        QTest::addColumn<QStringList>("subtitles");
        const auto& clips = test::mediaClips();
        QTest::newRow("h264 aac mp4")
            << clips.h264AacMp4 << u"h264"_s << 320
            << QStringList { u"audio_1|Audio 1|-|aac|1|default"_s } << QStringList {};
        // Ids and indexes count all streams of the file, not the tracks of one kind: with video at
        // 0 and audio at 1 and 2, the only subtitle is "sub_3". The language stays the code from
        // the file ("fre") while the label is its French name.
        QTest::newRow("two audio tracks and srt in mkv")
            << clips.twoAudioSrtMkv << u"h264"_s << 320
            << QStringList { u"audio_1|Anglais|eng|aac|1|default"_s,
                   u"audio_2|Commentaire (5.1)|fre|aac|2|-"_s }
            << QStringList { u"sub_3|Français|fre|subrip|3|-"_s };
        // Without a language the label falls back to the position, and a track not flagged as
        // default ends in "-".
        QTest::newRow("hevc ac3 mkv")
            << clips.hevcAc3Mkv << u"hevc"_s << 320
            << QStringList { u"audio_1|Audio 1|-|ac3|1|-"_s } << QStringList {};
        // The cover picture is a video stream; taking it would make a song look like a video.
        QTest::newRow("audio with cover art")
            << clips.coverArtM4a << QString() << -1
            << QStringList { u"audio_0|Audio 1|-|aac|0|default"_s } << QStringList {};
    }
    void parsesRealFfprobeOutput()
    {
        QFETCH(QString, path);
        QFETCH(QString, videoCodec);
        QFETCH(int, width);
        QFETCH(QStringList, audio);
        QFETCH(QStringList, subtitles);

        const QString json = ffprobeJson(path);
        QVERIFY(!json.isEmpty());
        const ProbeResult result = FfprobeParser::parse(json);
        // An absent codec becomes an empty string here, which is what the cover art row expects.
        QCOMPARE(result.videoCodec.value_or(QString()), videoCodec);
        QCOMPARE(result.width.value_or(-1), width);
        // The clips with a picture are all 320x240, so the height has no column of its own. Where
        // no width is expected, the height must be absent too.
        QCOMPARE(result.height.value_or(-1), width == -1 ? -1 : 240);
        // QVERIFY leaves the function on failure, so the next check never dereferences an empty
        // optional.
        QVERIFY(result.duration);
        // Containers report slightly different lengths for the same material, hence a window: 5021
        // ms passes, 4899 ms does not.
        QVERIFY2(*result.duration >= 4900ms && *result.duration <= 5200ms,
            qPrintable(QString::number(result.duration->count())));
        QCOMPARE(describe(result.audioTracks), audio);
        QCOMPARE(describe(result.subtitleTracks), subtitles);
        // The text made by describe() leaves out the track type, so it is checked separately.
        for (const MediaTrack& track : result.audioTracks)
            QCOMPARE(track.type, MediaTrackType::audio);
        for (const MediaTrack& track : result.subtitleTracks)
            QCOMPARE(track.type, MediaTrackType::subtitle);
    }

    void duration_data()
    {
        // Holds the JSON value of "format", so "{}" means a format object without a duration, not
        // a document without a format.
        QTest::addColumn<QString>("format");
        QTest::addColumn<qint64>("milliseconds"); // -1: absent
        // Zero is read as an unknown length, not as an empty file.
        QTest::newRow("zero") << uR"({"duration":"0.000000"})"_s << qint64(-1);
        QTest::newRow("N/A") << uR"({"duration":"N/A"})"_s << qint64(-1);
        QTest::newRow("missing") << u"{}"_s << qint64(-1);
        QTest::newRow("null") << uR"({"duration":null})"_s << qint64(-1);
        QTest::newRow("negative") << uR"({"duration":"-3.5"})"_s << qint64(-1);
        // Qt's text-to-number conversion accepts "inf" as infinity, so a successful conversion
        // alone does not prove a usable duration.
        QTest::newRow("infinite text") << uR"({"duration":"inf"})"_s << qint64(-1);
        // Seconds become milliseconds: 5025.024 s is 5025024 ms. ffprobe writes the value as text,
        // but the rows below show that a JSON number is accepted as well.
        QTest::newRow("text") << uR"({"duration":"5025.024"})"_s << qint64(5025024);
        QTest::newRow("number") << uR"({"duration":12.5})"_s << qint64(12500);
        // 0.0005 s is 0.5 ms, which rounds to 1 ms and so still counts as known.
        QTest::newRow("half millisecond rounds away from zero")
            << uR"({"duration":"0.0005"})"_s << qint64(1);
        QTest::newRow("integer number") << uR"({"duration":7})"_s << qint64(7000);
        // Rounds to no time at all: a zero duration is as unknown as a missing one.
        QTest::newRow("below half a millisecond") << uR"({"duration":"0.0004"})"_s << qint64(-1);
    }
    void duration()
    {
        QFETCH(QString, format);
        QFETCH(qint64, milliseconds);
        const ProbeResult result = FfprobeParser::parse(u"{\"format\":"_s + format + u"}"_s);
        // -1 can stand for "absent" because a negative duration is itself rejected, so it never
        // collides with a parsed value.
        QCOMPARE(result.duration ? result.duration->count() : qint64(-1), milliseconds);
    }

    void startTime_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<qint64>("microseconds"); // INT64_MIN: absent
        // A start time may be negative, so -1 would be a legal value here; the smallest 64-bit
        // integer is used as the sentinel instead.
        const qint64 absent = std::numeric_limits<qint64>::min();
        // Start times are kept in microseconds, finer than the duration: 1.4 s is 1400000.
        QTest::newRow("transport stream") << uR"({"start_time":"1.400000"})"_s << qint64(1400000);
        // The sign must survive the conversion: -0.042 s gives -42000 µs, where a negative
        // duration would be dropped.
        QTest::newRow("negative (an edit list)")
            << uR"({"start_time":"-0.042"})"_s << qint64(-42000);
        QTest::newRow("N/A") << uR"({"start_time":"N/A"})"_s << absent;
        QTest::newRow("missing") << u"{}"_s << absent;
    }
    void startTime()
    {
        QFETCH(QString, format);
        QFETCH(qint64, microseconds);
        const ProbeResult result = FfprobeParser::parse(u"{\"format\":"_s + format + u"}"_s);
        QCOMPARE(result.startTime ? result.startTime->count() : std::numeric_limits<qint64>::min(),
            microseconds);
    }

    void videoStreamChoice_data()
    {
        QTest::addColumn<QString>("streams");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // The attached_pic flag rules out stream 0 although it comes first. The codec name is
        // lower-cased on the way, "H264" to "h264".
        QTest::newRow("cover picture first, real picture second")
            << uR"([{"index":0,"codec_type":"video","codec_name":"mjpeg","width":600,"height":600,"disposition":{"attached_pic":1}},
                   {"index":1,"codec_type":"video","codec_name":"H264","width":1920,"height":1080}])"_s
            << u"h264"_s << 1920 << 1080;
        // The first video stream that is not a cover picture decides codec and size together;
        // nothing is mixed in from stream 1.
        QTest::newRow("later video streams ignored")
            << uR"([{"index":0,"codec_type":"video","codec_name":"hevc","width":3840,"height":2160},
                   {"index":1,"codec_type":"video","codec_name":"h264","width":640,"height":360}])"_s
            << u"hevc"_s << 3840 << 2160;
        // 719.9 is cut to 719, not rounded to 720. Width and height are read independently, so a
        // missing height does not discard the width.
        QTest::newRow("size missing, fractional size truncated")
            << uR"([{"index":0,"codec_type":"video","codec_name":"vp9","width":719.9}])"_s
            << u"vp9"_s << 719 << -1;
        // A file whose only video stream is a picture has no video at all: codec, width and height
        // all stay absent.
        QTest::newRow("only cover art")
            << uR"([{"index":0,"codec_type":"video","codec_name":"png","width":10,"height":10,"disposition":{"attached_pic":1}}])"_s
            << QString() << -1 << -1;
    }
    void videoStreamChoice()
    {
        QFETCH(QString, streams);
        QFETCH(QString, codec);
        QFETCH(int, width);
        QFETCH(int, height);
        const ProbeResult result = FfprobeParser::parse(u"{\"streams\":"_s + streams + u"}"_s);
        QCOMPARE(result.videoCodec.value_or(QString()), codec);
        QCOMPARE(result.width.value_or(-1), width);
        QCOMPARE(result.height.value_or(-1), height);
    }

    // What the plan for a known receiver model needs: profile, level and bit depth.
    void videoProfileLevelAndPixelFormat_data()
    {
        QTest::addColumn<QString>("stream");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("pixelFormat");
        // ffprobe gives H.264 levels multiplied by ten, so 51 is level 5.1.
        QTest::newRow("10-bit H.264")
            << uR"({"index":0,"codec_type":"video","codec_name":"h264","profile":"High 10","level":51,"pix_fmt":"yuv420p10le"})"_s
            << u"High 10"_s << 51 << u"yuv420p10le"_s;
        // The expected -1 means absent. A parser that passed -99 through would fail, because
        // value_or() would then return -99.
        QTest::newRow("unknown level (-99) and no pixel format")
            << uR"({"index":0,"codec_type":"video","codec_name":"mpeg4","profile":"Simple Profile","level":-99})"_s
            << u"Simple Profile"_s << -1 << QString();
        QTest::newRow("none of them")
            << uR"({"index":0,"codec_type":"video","codec_name":"h264"})"_s << QString() << -1
            << QString();
    }
    void videoProfileLevelAndPixelFormat()
    {
        QFETCH(QString, stream);
        QFETCH(QString, profile);
        QFETCH(int, level);
        QFETCH(QString, pixelFormat);
        // Each row holds a single stream object, so the array brackets are added here as well.
        const ProbeResult result = FfprobeParser::parse(u"{\"streams\":["_s + stream + u"]}"_s);
        QCOMPARE(result.videoProfile.value_or(QString()), profile);
        QCOMPARE(result.videoLevel.value_or(-1), level);
        QCOMPARE(result.videoPixelFormat.value_or(QString()), pixelFormat);
        // The id is the only field set by hand, so the pixel format compared below has to come
        // from applyTo().
        MediaItem blank;
        blank.id = u"i"_s;
        const MediaItem item = result.applyTo(blank);
        QCOMPARE(item.videoPixelFormat, result.videoPixelFormat);
        // The expected bit depth is derived from the pixel format name: "yuv420p10le" contains
        // "10", while an absent format must count as not high. This shortcut suits the formats in
        // these rows; a new row could need its own column.
        QCOMPARE(item.isHighBitDepth(), pixelFormat.contains(u"10"));
    }

    void trackLabels_data()
    {
        QTest::addColumn<QString>("streams");
        QTest::addColumn<QStringList>("audio");
        QTest::addColumn<QStringList>("subtitles");
        // Equal labels are numbered from 1 in stream order, and the first one gets a number too.
        QTest::newRow("two English tracks numbered")
            << uR"([{"index":1,"codec_type":"audio","tags":{"language":"eng"}},
                   {"index":2,"codec_type":"audio","tags":{"language":"eng"}}])"_s
            << QStringList { u"Anglais #1"_s, u"Anglais #2"_s } << QStringList {};
        // Six channels add "(5.1)" while stereo adds nothing. The labels already differ after that
        // step, so no number is appended.
        QTest::newRow("5.1 and stereo differ without numbering")
            << uR"([{"index":1,"codec_type":"audio","channels":6,"tags":{"language":"en"}},
                   {"index":2,"codec_type":"audio","channels":2,"tags":{"language":"en"}}])"_s
            << QStringList { u"Anglais (5.1)"_s, u"Anglais"_s } << QStringList {};
        // "und" is treated like a missing language tag. Positions count from 1 within the list,
        // whatever the stream index is.
        QTest::newRow("undetermined language falls back to position")
            << uR"([{"index":1,"codec_type":"audio","tags":{"language":"und"}},
                   {"index":2,"codec_type":"audio"}])"_s
            << QStringList { u"Audio 1"_s, u"Audio 2"_s } << QStringList {};
        // A code without a known name is shown in capitals. " FRE " still finds its name, so
        // blanks and case do not matter for the lookup.
        QTest::newRow("unknown subtitle language upper-cased")
            << uR"([{"index":3,"codec_type":"subtitle","tags":{"language":"pob"}},
                   {"index":4,"codec_type":"subtitle","tags":{"language":" FRE "}}])"_s
            << QStringList {} << QStringList { u"POB"_s, u"Français"_s };
        // A title of blanks only counts as no title, and a real one is trimmed before use.
        QTest::newRow("blank title ignored, title wins over language")
            << uR"([{"index":1,"codec_type":"audio","tags":{"language":"deu","title":"   "}},
                   {"index":2,"codec_type":"audio","tags":{"language":"deu","title":" Réalisateur "}}])"_s
            << QStringList { u"Allemand"_s, u"Réalisateur"_s } << QStringList {};
        // A track without an index is left out without an error. The next one becomes "Audio 1"
        // and not "Audio 2", because only kept tracks are counted.
        QTest::newRow("stream without index skipped, numbering does not skip")
            << uR"([{"codec_type":"audio"},{"index":5,"codec_type":"audio"},
                   {"codec_type":"subtitle"},{"index":6,"codec_type":"subtitle"}])"_s
            << QStringList { u"Audio 1"_s } << QStringList { u"Sous-titre 1"_s };
        // "ita" and "it" lead to the same label, so duplicates are found by the final text and not
        // by the language code. The Italian subtitle stays unnumbered because it is alone in its
        // own list. Data and attachment streams appear in neither list.
        QTest::newRow("lists disambiguated separately, unique labels untouched")
            << uR"([{"index":1,"codec_type":"audio","tags":{"language":"ita"}},
                   {"index":2,"codec_type":"audio","tags":{"language":"jpn"}},
                   {"index":3,"codec_type":"audio","tags":{"language":"it"}},
                   {"index":4,"codec_type":"subtitle","tags":{"language":"ita"}},
                   {"index":5,"codec_type":"data"},{"index":6,"codec_type":"attachment"}])"_s
            << QStringList { u"Italien #1"_s, u"Japonais"_s, u"Italien #2"_s }
            << QStringList { u"Italien"_s };
        // The second track gets "Audio 2" from its position and so collides with the title of the
        // first. Disambiguation must therefore run after all labels have been built.
        QTest::newRow("title equal to a numbered label")
            << uR"([{"index":1,"codec_type":"audio","tags":{"title":"Audio 2"}},
                   {"index":2,"codec_type":"audio"}])"_s
            << QStringList { u"Audio 2 #1"_s, u"Audio 2 #2"_s } << QStringList {};
        // The number has to be appended without treating the title as a format string, or "%1"
        // inside it would be replaced.
        QTest::newRow("titles with percent placeholders kept as written")
            << uR"([{"index":1,"codec_type":"audio","tags":{"title":"Piste %1 %2"}},
                   {"index":2,"codec_type":"audio","tags":{"title":"Piste %1 %2"}}])"_s
            << QStringList { u"Piste %1 %2 #1"_s, u"Piste %1 %2 #2"_s } << QStringList {};
    }
    void trackLabels()
    {
        QFETCH(QString, streams);
        QFETCH(QStringList, audio);
        QFETCH(QStringList, subtitles);
        const ProbeResult result = FfprobeParser::parse(u"{\"streams\":"_s + streams + u"}"_s);
        QCOMPARE(labelsOf(result.audioTracks), audio);
        QCOMPARE(labelsOf(result.subtitleTracks), subtitles);
    }

    void trackFields()
    {
        // Covers the fields beside the label: codec and language are lower-cased, and the index
        // 4.9 is cut to 4, which also shapes the id "sub_4". The forced flag of the subtitle
        // changes neither its label nor its default mark.
        const ProbeResult result = FfprobeParser::parse(uR"({"streams":[
            {"index":2,"codec_type":"audio","codec_name":"EAC3","tags":{"language":"SPA"},"disposition":{"default":1}},
            {"index":4.9,"codec_type":"subtitle","codec_name":"ass","disposition":{"default":0,"forced":1}}]})"_s);
        QCOMPARE(
            describe(result.audioTracks), QStringList { u"audio_2|Espagnol|spa|eac3|2|default"_s });
        QCOMPARE(
            describe(result.subtitleTracks), QStringList { u"sub_4|Sous-titre 1|-|ass|4|-"_s });
        QCOMPARE(result.primaryAudioCodec().value_or(QString()), u"eac3"_s);
        // Tracks inside the media file have no external path.
        QVERIFY(!result.subtitleTracks.first().externalFilePath);
    }

    void documentWithoutStreams()
    {
        // A document without "streams" is valid and gives empty lists; a "streams" entry of the
        // wrong type is an error, as the malformed rows show.
        const ProbeResult result = FfprobeParser::parse(uR"({"format":{"duration":"1.0"}})"_s);
        QVERIFY(!result.videoCodec);
        QVERIFY(result.audioTracks.isEmpty());
        QVERIFY(result.subtitleTracks.isEmpty());
        QVERIFY(!result.primaryAudioCodec());
    }

    void rejectsMalformedInput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << u"Invalid data found when processing input"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("truncated") << uR"({"streams":[{"index":0)"_s;
        // Valid JSON is not enough: the top level has to be an object.
        QTest::newRow("top level array") << u"[]"_s;
        QTest::newRow("top level string") << u"\"x\""_s;
        QTest::newRow("format not an object") << uR"({"format":[1]})"_s;
        QTest::newRow("streams not an array") << uR"({"streams":{"0":{}}})"_s;
        QTest::newRow("stream not an object") << uR"({"streams":[3]})"_s;
        // Unlike a duration, an index given as text is not converted but rejected.
        QTest::newRow("index as text") << uR"({"streams":[{"index":"1","codec_type":"audio"}]})"_s;
        QTest::newRow("codec_type as number") << uR"({"streams":[{"index":1,"codec_type":2}]})"_s;
        QTest::newRow("tags as array")
            << uR"({"streams":[{"index":1,"codec_type":"audio","tags":[]}]})"_s;
        QTest::newRow("language as number")
            << uR"({"streams":[{"index":1,"codec_type":"audio","tags":{"language":7}}]})"_s;
        QTest::newRow("default as text")
            << uR"({"streams":[{"index":1,"codec_type":"audio","disposition":{"default":"1"}}]})"_s;
        // Null or unreadable text only makes the duration absent, but an object in its place
        // breaks the expected structure.
        QTest::newRow("duration as object") << uR"({"format":{"duration":{}}})"_s;
        QTest::newRow("width beyond int")
            << uR"({"streams":[{"index":0,"codec_type":"video","width":1e20}]})"_s;
        // 4294967296 is 2^32. Cut to 32 bits it would become 0, a plausible index of another
        // stream, so it must be refused and not wrapped.
        QTest::newRow("index beyond int")
            << uR"({"streams":[{"index":4294967296,"codec_type":"audio"}]})"_s;
        // Two objects and 200 nested arrays, with every bracket closed, so the depth is what is
        // wrong and not the syntax.
        QTest::newRow("nesting too deep")
            << u"{\"format\":{\"tags\":"_s + QString(200, u'[') + QString(200, u']') + u"}}"_s;
        QTest::newRow("too many streams")
            << u"{\"streams\":["_s + QStringList(5000, u"{}"_s).join(u',') + u"]}"_s;
        // The filler alone is exactly maxInputBytes long, one byte per letter, so the text around
        // it takes the document just over the limit.
        QTest::newRow("oversized input") << u"{\"format\":{\"filename\":\""_s
                + QString(int(FfprobeParser::maxInputBytes), u'a') + u"\"}}"_s;
    }
    void rejectsMalformedInput()
    {
        QFETCH(QString, text);
        // Passes only if a FormatError leaves parse(); a normal return fails the row.
        QVERIFY_THROWS_EXCEPTION(FormatError, FfprobeParser::parse(text));
    }
};

} // namespace lumivane

// Runs with a QCoreApplication and needs no display. The generated .moc is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(lumivane::TestFfprobeParser)
#include "tst_ffprobe_parser.moc"
