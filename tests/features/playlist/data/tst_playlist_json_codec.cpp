/*
 * Pins down what PlaylistJsonCodec accepts, drops, refuses and writes. Each row of
 * readingRules_data holds a document and the text expected from it; readingRules passes the
 * document through decoded(), which folds the items, the count of dropped ones and outright
 * refusal into one string. The rows separate two kinds of failure: a wrong value inside a
 * well-formed array costs its item, while broken syntax, a top level that is no array or a broken
 * bound costs the whole document. The remaining tests go the other way, comparing encoded bytes
 * with a stored sample and sending items through encode, decode and encode again.
 */
#include "features/playlist/data/playlist_json_codec.h"

#include "features/playlist/playlist_fixtures.h"

#include <QFile>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
// The three required keys of an item, to keep the rows short.
#define REQUIRED R"("id":"a","filePath":"/v/a.mkv","title":"a")"

// The angle brackets keep these two markers apart from an item's description, which starts with
// its id.
const QString unreadable = u"<unreadable>"_s;
const QString droppedOne = u"<dropped 1>"_s;
// Fields run in this order: id, path, title, size, duration, width, height, video codec, audio
// codec, mode, audio tracks, subtitle tracks, the two selected ids, burn-in flag, profile, level,
// pixel format. A tilde stands for no value. A resume position is appended as "|@" and its
// milliseconds only when there is one, so rows without it can use this text as it is.
const QString defaultsOnly = u"a|/v/a.mkv|a|0|~|~|~|~|~|unknown|A[]|S[]|~|~|F|~|~|~"_s;

// Turns one decode into comparable text. A refused document gives the unreadable marker alone;
// otherwise the items come one per line, followed by the dropped count if it is above zero. Two
// good items and four bad ones thus give three lines, the last being "<dropped 4>".
QString decoded(const QByteArray& document)
{
    int dropped = -1;
    const std::optional<QList<MediaItem>> items = PlaylistJsonCodec::decode(document, &dropped);
    if (!items)
        return unreadable;
    QString text = test::describeItems(*items);
    // The line break is left out when no item survived, so a document whose only item is bad gives
    // exactly droppedOne.
    if (dropped > 0)
        text += (text.isEmpty() ? u""_s : u"\n"_s) + u"<dropped %1>"_s.arg(dropped);
    return text;
}

// Opening and closing brackets match, so the text is valid JSON at every depth and only a nesting
// bound can refuse it. The outer array and the item add two levels to the given depth.
QByteArray nestedInUnknownKey(int depth)
{
    return "[{" REQUIRED R"(,"x":)" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}]";
}
} // namespace

class TestPlaylistJsonCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readingRules_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty array") << QByteArray("[]") << QString();
        // No bytes at all count as an empty playlist, not as a damaged one. The repository tests
        // lean on this when they expect a blank file to be replaced without a copy.
        QTest::newRow("empty document") << QByteArray() << QString();
        QTest::newRow("only white space") << QByteArray(" \r\n\t \n") << QString();
        QTest::newRow("required keys only") << QByteArray("[{" REQUIRED "}]") << defaultsOnly;
        // A null size becomes 0, while a null duration, width or height stays without a value,
        // hence one 0 followed by tildes in the expected text.
        QTest::newRow("nulls read as absent, 0, false, empty and unknown")
            << QByteArray("[{" REQUIRED R"(,"fileSizeBytes":null,"durationMs":null,"width":null,
                  "height":null,"videoCodec":null,"audioCodec":null,"streamingMode":null,
                  "audioTracks":null,"subtitleTracks":null,"selectedAudioTrackId":null,
                  "selectedSubtitleTrackId":null,"burnInSubtitles":null}])")
            << defaultsOnly;
        // No two neighbouring fields share a value, so a swapped pair would show up. Within a
        // track the order is id, type, label, language, codec, stream index, external path and
        // default flag.
        QTest::newRow("every field")
            << QByteArray(R"([{"id":"i","filePath":"/v/É.mp4","title":"É","fileSizeBytes":42,
                  "durationMs":1999,"width":1280,"height":720,"videoCodec":"h264",
                  "audioCodec":"ac3","streamingMode":"directPlay",
                  "audioTracks":[{"id":"a0","type":"audio","label":"English","language":"eng",
                      "codec":"ac3","streamIndex":1,"externalFilePath":null,"isDefault":true}],
                  "subtitleTracks":[{"id":"x","type":"subtitle","label":"É.srt","language":null,
                      "codec":"srt","streamIndex":null,"externalFilePath":"/v/É.srt",
                      "isDefault":false}],
                  "selectedAudioTrackId":"a0","selectedSubtitleTrackId":"x",
                  "burnInSubtitles":true,"videoProfile":"High","videoLevel":41,
                  "pixelFormat":"yuv420p"}])")
            << u"i|/v/É.mp4|É|42|1999|1280|720|h264|ac3|directPlay"
               "|A[a0,audio,English,eng,ac3,1,~,T]|S[x,subtitle,É.srt,~,srt,~,/v/É.srt,F]|a0|x|T|High|41|yuv420p"_s;
        // Only the id is required of a track. The second track shows that explicit nulls take the
        // same defaults as absent keys.
        QTest::newRow("track with only an id is a subtitle labelled Piste")
            << QByteArray("[{" REQUIRED R"(,"subtitleTracks":[{"id":"t"},
                  {"id":"u","type":null,"label":null,"isDefault":null}]}])")
            << u"a|/v/a.mkv|a|0|~|~|~|~|~|unknown|A[]|S[t,subtitle,Piste,~,~,~,~,F;"
               "u,subtitle,Piste,~,~,~,~,F]|~|~|F|~|~|~"_s;
        // The type of a track comes from its own key, not from the list it sits in: "Audio" with a
        // capital falls back to subtitle, yet the track stays in the audio list. An unknown name
        // is forgiven where a wrong JSON type is not, as "mode as number" shows.
        QTest::newRow("names match case-sensitively, unknown ones fall back")
            << QByteArray("[{" REQUIRED R"(,"streamingMode":"Remux",
                  "audioTracks":[{"id":"t","type":"Audio"},{"id":"v","type":"video"}]}])")
            << u"a|/v/a.mkv|a|0|~|~|~|~|~|unknown|A[t,subtitle,Piste,~,~,~,~,F;"
               "v,subtitle,Piste,~,~,~,~,F]|S[]|~|~|F|~|~|~"_s;
        // The skipped values hold objects, arrays and numbers of their own, so this also checks
        // that the reader finds its place again: the "label" after "forced" must still be read.
        QTest::newRow("unknown keys are ignored, whatever their value")
            << QByteArray("[{" REQUIRED R"(,"extra":{"a":[1,2.5,{"b":null}]},"note":"x",
                  "subtitleTracks":[{"id":"t","forced":[[true]],"label":"L"}]}])")
            << u"a|/v/a.mkv|a|0|~|~|~|~|~|unknown|A[]|S[t,subtitle,L,~,~,~,~,F]|~|~|F|~|~|~"_s;
        // Where the last cast was left off: an integer, or null for none (also what a file of
        // an earlier version, which did not write the key, reads as).
        QTest::newRow("resume position")
            << QByteArray("[{" REQUIRED R"(,"resumePositionMs":5400123}])")
            << defaultsOnly + u"|@5400123"_s;
        QTest::newRow("resume position null")
            << QByteArray("[{" REQUIRED R"(,"resumePositionMs":null}])") << defaultsOnly;
        // Neither -5 nor 0 leaves an "@" part in the text, and neither costs the item. A value of
        // the wrong form, as in the next two rows, does.
        QTest::newRow("resume position before the start is none")
            << QByteArray("[{" REQUIRED R"(,"resumePositionMs":-5}, {"id":"b","filePath":"/b",
                  "title":"b","resumePositionMs":0}])")
            << defaultsOnly + u"\nb|/b|b|0|~|~|~|~|~|unknown|A[]|S[]|~|~|F|~|~|~"_s;
        QTest::newRow("resume position as text")
            << QByteArray("[{" REQUIRED R"(,"resumePositionMs":"90000"}])") << droppedOne;
        QTest::newRow("resume position with a fraction part")
            << QByteArray("[{" REQUIRED R"(,"resumePositionMs":90.5}])") << droppedOne;
        // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so
        // integers must not pass through one. The duration also shows that an explicit 0 is kept
        // apart from none.
        QTest::newRow("integers beyond double precision stay exact")
            << QByteArray("[{" REQUIRED R"(,"fileSizeBytes":9007199254740993,"durationMs":0}])")
            << u"a|/v/a.mkv|a|9007199254740993|0|~|~|~|~|unknown|A[]|S[]|~|~|F|~|~|~"_s;
        // The ids are in reverse alphabetical order, so sorting by id, path or title would fail
        // here.
        QTest::newRow("items keep file order")
            << QByteArray(R"([{"id":"z","filePath":"/z","title":"z"},
                  {"id":"b","filePath":"/b","title":"b","streamingMode":"remux"}])")
            << u"z|/z|z|0|~|~|~|~|~|unknown|A[]|S[]|~|~|F|~|~|~\n"
               "b|/b|b|0|~|~|~|~|~|remux|A[]|S[]|~|~|F|~|~|~"_s;

        // A broken value costs its own item only: the others are kept, and the count of
        // dropped items is told.
        QTest::newRow("second item lacks title")
            << QByteArray(R"([{"id":"a","filePath":"/a","title":"a"},{"id":"b","filePath":"/b"}])")
            << u"a|/a|a|0|~|~|~|~|~|unknown|A[]|S[]|~|~|F|~|~|~\n<dropped 1>"_s;
        // Four entries go: the one with a numeric id, the bare 1, the inner array, and "c", whose
        // track lacks an id. Objects nested in a dropped entry, such as "t", "q" and "z", must not
        // surface as items or leave tracks behind in the next good one.
        QTest::newRow("bad items between good ones")
            << QByteArray(R"([{"id":7,"filePath":"/x","title":"x","audioTracks":[{"id":"t"}]},
                  {"id":"a","filePath":"/a","title":"a"},1,[{"id":"q"}],
                  {"id":"c","filePath":"/c","title":"c","subtitleTracks":[{"type":"audio"}],
                      "extra":{"deep":[{"id":"z"}]}},
                  {"id":"b","filePath":"/b","title":"b","subtitleTracks":[{"id":"s"}]}])")
            << u"a|/a|a|0|~|~|~|~|~|unknown|A[]|S[]|~|~|F|~|~|~\n"
               "b|/b|b|0|~|~|~|~|~|unknown|A[]|S[s,subtitle,Piste,~,~,~,~,F]|~|~|F|~|~|~\n"
               "<dropped 4>"_s;
        QTest::newRow("item lacks id")
            << QByteArray(R"([{"filePath":"/a","title":"a"}])") << droppedOne;
        // Null equals absent here too, but for a required key that means the item is lost.
        QTest::newRow("required key is null")
            << QByteArray(R"([{"id":"a","filePath":null,"title":"a"}])") << droppedOne;
        QTest::newRow("id is a number")
            << QByteArray(R"([{"id":7,"filePath":"/a","title":"a"}])") << droppedOne;
        QTest::newRow("track lacks id")
            << QByteArray("[{" REQUIRED R"(,"audioTracks":[{"type":"audio"}]}])") << droppedOne;
        QTest::newRow("size as text")
            << QByteArray("[{" REQUIRED R"(,"fileSizeBytes":"12"}])") << droppedOne;
        // 12.0 is a whole number in value; it is the written form with a fraction part that is
        // refused. The next row does the same for 1e3, which equals 1000.
        QTest::newRow("size with a fraction part")
            << QByteArray("[{" REQUIRED R"(,"fileSizeBytes":12.0}])") << droppedOne;
        QTest::newRow("duration with an exponent")
            << QByteArray("[{" REQUIRED R"(,"durationMs":1e3}])") << droppedOne;
        // 2147483648 is 2^31, one more than a signed 32-bit integer can hold. It must cost the
        // item and not wrap to a negative width.
        QTest::newRow("width beyond a 32-bit integer")
            << QByteArray("[{" REQUIRED R"(,"width":2147483648}])") << droppedOne;
        // 18446744073709551615 is 2^64 - 1: it fits an unsigned 64-bit integer but not a signed
        // one.
        QTest::newRow("size beyond a signed 64-bit integer")
            << QByteArray("[{" REQUIRED R"(,"fileSizeBytes":18446744073709551615}])") << droppedOne;
        QTest::newRow("stream index as text")
            << QByteArray("[{" REQUIRED R"(,"audioTracks":[{"id":"t","streamIndex":"1"}]}])")
            << droppedOne;
        QTest::newRow("flag as text")
            << QByteArray("[{" REQUIRED R"(,"burnInSubtitles":"true"}])") << droppedOne;
        QTest::newRow("track flag as number")
            << QByteArray("[{" REQUIRED R"(,"subtitleTracks":[{"id":"t","isDefault":1}]}])")
            << droppedOne;
        QTest::newRow("mode as number")
            << QByteArray("[{" REQUIRED R"(,"streamingMode":1}])") << droppedOne;
        QTest::newRow("codec as object")
            << QByteArray("[{" REQUIRED R"(,"videoCodec":{}}])") << droppedOne;
        QTest::newRow("track list as object")
            << QByteArray("[{" REQUIRED R"(,"audioTracks":{}}])") << droppedOne;
        // The first track is good, yet the whole item goes: a bad track is not dropped on its own.
        QTest::newRow("track that is not an object")
            << QByteArray("[{" REQUIRED R"(,"subtitleTracks":[{"id":"t"},1]}])") << droppedOne;
        QTest::newRow("track that is a list")
            << QByteArray("[{" REQUIRED R"(,"subtitleTracks":[[]]}])") << droppedOne;
        // From here on, a top level that is no array leaves no items to tell apart, so the answer
        // is unreadable and not a count.
        QTest::newRow("top level object") << QByteArray(R"({"items":[]})") << unreadable;
        QTest::newRow("top level text") << QByteArray(R"("[]")") << unreadable;
        QTest::newRow("top level null") << QByteArray("null") << unreadable;
        // The array itself is sound, so only the entry is lost, unlike the top-level rows above.
        QTest::newRow("item that is not an object") << QByteArray("[1]") << droppedOne;
        QTest::newRow("item that is a list") << QByteArray("[[]]") << droppedOne;
        QTest::newRow("truncated") << QByteArray(R"([{"id":"a","filePath":)") << unreadable;
        QTest::newRow("text after the array") << QByteArray("[] []") << unreadable;
        // The first item is complete, but a syntax error after it still refuses the whole
        // document: nothing read before the error is returned.
        QTest::newRow("trailing comma") << QByteArray("[{" REQUIRED "},]") << unreadable;
        QTest::newRow("comment") << QByteArray("[/* none */]") << unreadable;
        // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue one. The literal is not a
        // raw string, because the compiler has to turn these escapes into bytes.
        QTest::newRow("invalid UTF-8 in a string")
            << QByteArray("[{\"id\":\"a\",\"filePath\":\"/a\",\"title\":\"\xC3\x28\"}]")
            << unreadable;
        // In a raw string the backslash reaches the decoder, which sees a JSON escape for a high
        // surrogate with no low one after it.
        QTest::newRow("lone surrogate escape")
            << QByteArray(R"([{"id":"a","filePath":"/a","title":"\ud800"}])") << unreadable;
        // Holds each byte value once, beginning with a null byte, so the document must be taken by
        // its length and not as a C string.
        QByteArray binary;
        for (int i = 0; i < 256; ++i)
            binary.append(static_cast<char>(i));
        QTest::newRow("binary") << binary << unreadable;

        // Bounds: neither depth nor size can make reading unbounded.
        QTest::newRow("unknown value nested a million deep")
            << nestedInUnknownKey(1'000'000) << unreadable;
        // The pair to the row above: 32 levels inside an unknown key must still be skipped without
        // harm to the item.
        QTest::newRow("unknown value nested within the bound")
            << nestedInUnknownKey(32) << defaultsOnly;
        QTest::newRow("a million opening brackets") << QByteArray(1'000'000, '[') << unreadable;
        // Trailing spaces are valid JSON, so with maxDocumentBytes + 2 bytes only the size can be
        // the reason for refusal.
        QByteArray oversized("[]");
        oversized.append(QByteArray(PlaylistJsonCodec::maxDocumentBytes, ' '));
        QTest::newRow("valid but above the size bound") << oversized << unreadable;
    }

    void readingRules()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, expected);
        QCOMPARE(decoded(document), expected);
    }

    // Compares byte for byte, so key order, indentation and the writing of nulls are part of the
    // contract. A deliberate format change needs the sample file updated along with the encoder.
    void writesTheExactFileFormat()
    {
        // The file holds no line end after the closing bracket: the writer adds none.
        QFile goldenFile(QStringLiteral(LUMIVANE_TESTS_SOURCE_DIR)
            + u"/features/playlist/data/sample_playlist.json"_s);
        QVERIFY(goldenFile.open(QIODevice::ReadOnly));
        const QByteArray golden = goldenFile.readAll();
        const QByteArray written = PlaylistJsonCodec::encode(test::samplePlaylist());
        QCOMPARE(written, golden);
        // Reads the stored sample and not the fresh output, so the decoder is checked against the
        // file independently of the encoder.
        QCOMPARE(decoded(golden), test::describeItems(test::samplePlaylist()));
    }

    // Written and read again, an item keeps its resume position, an item without one keeps
    // having none (null in the file), and the keys of a newer version stay with their item.
    void resumePositionsSurviveARoundTrip()
    {
        QList<MediaItem> items = test::samplePlaylist();
        items[1] = items[1].copyWith({ .resumePosition = std::chrono::milliseconds(61000) });
        // Copies the second sample item and clears its position explicitly, giving a case that
        // must be written as null.
        items.append(test::samplePlaylist()[1].copyWith({ .clearResumePosition = true }));
        // Unknown keys are filed under the item id, so the copy needs an id of its own or it would
        // take the keys of "b" as well.
        items.last().id = u"c"_s;
        // Each unknown key is a pair of its name and its value as raw JSON text. The value is
        // already compact, which lets the check below compare bytes.
        const PlaylistJsonCodec::UnknownItemKeys unknown { { u"b"_s,
            { { "watchedOn", R"({"tv":"Salon","at":[2026,12,25]})" } } } };
        const QByteArray text = PlaylistJsonCodec::encode(items, &unknown);
        QVERIFY(text.contains(R"("resumePositionMs": 61000)"));
        QVERIFY(text.contains(R"("resumePositionMs": null)"));

        PlaylistJsonCodec::UnknownItemKeys kept;
        const std::optional<QList<MediaItem>> read
            = PlaylistJsonCodec::decode(text, nullptr, &kept);
        // Must come before the dereferences below; a failed check returns from the test.
        QVERIFY(read);
        QCOMPARE(test::describeItems(*read), test::describeItems(items));
        QCOMPARE(read->at(2).resumePosition, std::nullopt);
        QCOMPARE(kept.value(u"b"_s).size(), 1);
        QCOMPARE(
            kept.value(u"b"_s).first().second, QByteArray(R"({"tv":"Salon","at":[2026,12,25]})"));
        QVERIFY(!kept.contains(u"c"_s));
        // Encoding what was read, with the keys that were kept, must give the same bytes, so
        // repeated load and save cycles do not make the file drift.
        QCOMPARE(PlaylistJsonCodec::encode(*read, &kept), text);
    }

    void writesAnEmptyPlaylistAsEmptyBrackets()
    {
        QCOMPARE(PlaylistJsonCodec::encode({}), QByteArray("[]"));
    }
};

QTEST_GUILESS_MAIN(TestPlaylistJsonCodec)
#include "tst_playlist_json_codec.moc"
