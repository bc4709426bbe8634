/*
 * Pins down how SubRip and ASS subtitles become WebVTT text, by comparing whole output strings, so
 * a changed space or line end fails a row. Two table-driven tests call the string converters
 * directly; a third writes raw bytes to a scratch file and goes through the asynchronous file
 * entry point, where the text encoding is detected and the extension picks the conversion. The
 * last test covers paths whose conversion must end in an exception.
 */
#include "features/media_server/application/subtitle_converter.h"

#include "support/await.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace lumivane;
using namespace Qt::StringLiterals;

class TestSubtitleConverter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void srtToWebVtt_data()
    {
        QTest::addColumn<QString>("srt");
        QTest::addColumn<QString>("vtt");

        QTest::newRow("cue numbers, markup and blank lines pass through")
            << u"1\n00:01:02,500 --> 00:01:04,000\n<i>Bonjour</i>\n\n2\n"
               "00:01:05,000 --> 00:01:06,250\nSalut\n"_s
            << u"WEBVTT\n\n1\n00:01:02.500 --> 00:01:04.000\n<i>Bonjour</i>\n\n2\n"
               "00:01:05.000 --> 00:01:06.250\nSalut\n"_s;
        // A CRLF pair must give one LF, not two, or each cue would be split by an extra blank
        // line; the second cue uses a lone CR as its line end.
        QTest::newRow("CRLF and CR-only line ends become LF")
            << u"1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\n2\r00:00:03,000 --> "
               "00:00:04,000\rB\r"_s
            << u"WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nA\n\n2\n00:00:03.000 --> "
               "00:00:04.000\nB\n"_s;
        // The arrow gets one space on each side even when the source has none. The missing final
        // newline is not added.
        QTest::newRow("arrow spacing normalised, position hints kept")
            << u"00:00:01,000-->00:00:02,000 X1:10 X2:20\nA"_s
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000 X1:10 X2:20\nA"_s;
        // The no-break space U+00A0 counts as white space here, next to the tab and plain spaces.
        QTest::newRow("wide white space around the arrow")
            << u"00:00:01,000 \t\u00A0-->   00:00:02,000\nA"_s
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nA"_s;
        // A timing is rewritten only with two-digit hours and three-digit milliseconds:
        // 0:00:01,000 keeps its comma, and so do ,0000 and ,00.
        QTest::newRow("other digit counts are left as they are")
            << u"0:00:01,000 --> 0:00:02,000\nA\n\n00:00:03,0000 --> 00:00:04,00\nB"_s
            << u"WEBVTT\n\n0:00:01,000 --> 0:00:02,000\nA\n\n00:00:03,0000 --> 00:00:04,00\nB"_s;
        // The header is not doubled, yet the timings below it still get their dots.
        QTest::newRow("leading blank lines dropped, existing header kept")
            << u"\n \nWEBVTT\n\n00:00:01,000 --> 00:00:02,000\nA"_s
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nA"_s;
        QTest::newRow("no cue at all") << QString() << u"WEBVTT\n\n"_s;
    }

    void srtToWebVtt()
    {
        QFETCH(QString, srt);
        QFETCH(QString, vtt);
        QCOMPARE(SubtitleConverter::srtToWebVtt(srt), vtt);
    }

    void assToWebVtt_data()
    {
        QTest::addColumn<QString>("ass");
        QTest::addColumn<QString>("vtt");

        const QString header = u"[Script Info]\nTitle: x\n\n[Events]\nFormat: Layer, Start, End, "
                               "Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"_s;
        // The text is the tenth field and runs to the end of the line, so the comma in "Hello,
        // world" does not split it. The header sections yield no output.
        QTest::newRow("override blocks removed, commas and line breaks kept")
            << header
                + u"Dialogue: 0,0:00:01.00,0:00:03.50,Default,,0,0,0,,{\\i1}Hello, "
                  "world{\\i0}\\NSecond line\n"_s
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:03.500\nHello, world\nSecond line\n\n"_s;
        // Fractions are padded on the right, .5 to .500 and .05 to .050, while hours are padded on
        // the left to at least two digits, so 0 becomes 00 and 100 stays. No [Events] section is
        // needed.
        QTest::newRow("centiseconds padded, long hours kept, lower-case break")
            << u"Dialogue: 0,0:00:01.5,100:00:02.05,Default,,0,0,0,,a\\nb\r\n"
               "Dialogue: 1,1:23:45.67,12:00:00.00,Top,Bob,0,0,0,fx,c\r\n"_s
            << u"WEBVTT\n\n00:00:01.500 --> 100:00:02.050\na\nb\n\n"
               "01:23:45.670 --> 12:00:00.000\nc\n\n"_s;
        QTest::newRow("cues keep file order, unsorted")
            << u"Dialogue: 0,0:00:09.00,0:00:10.00,D,,0,0,0,,late\n"
               "Dialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,early\n"_s
            << u"WEBVTT\n\n00:00:09.000 --> 00:00:10.000\nlate\n\n"
               "00:00:01.000 --> 00:00:02.000\nearly\n\n"_s;
        QTest::newRow("padding around fields and text trimmed")
            << u"Dialogue:  0, 0:00:01.00 , 0:00:02.00 ,D,,0,0,0,,  spaced  \n"_s
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nspaced\n\n"_s;
        // Eight commas make nine fields, so there is no text field and the line yields no cue.
        QTest::newRow("only nine fields")
            << u"Dialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,\n"_s << u"WEBVTT\n\n"_s;
        // ASS fractions have one or two digits; .000 makes the whole line be skipped, not
        // shortened.
        QTest::newRow("three fraction digits")
            << u"Dialogue: 0,0:00:01.000,0:00:02.00,D,,0,0,0,,x\n"_s << u"WEBVTT\n\n"_s;
        QTest::newRow("no fraction")
            << u"Dialogue: 0,0:00:01,0:00:02.00,D,,0,0,0,,x\n"_s << u"WEBVTT\n\n"_s;
        QTest::newRow("one-digit minutes")
            << u"Dialogue: 0,0:0:01.00,0:00:02.00,D,,0,0,0,,x\n"_s << u"WEBVTT\n\n"_s;
        // Nothing is left once both blocks are removed, and a cue without text is not written.
        QTest::newRow("text only override blocks")
            << u"Dialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,{\\pos(1,2)}{\\b1}\n"_s
            << u"WEBVTT\n\n"_s;
        // The prefix must stand at the very start of the line and match in case: a leading space
        // or a lower-case d is enough to skip it.
        QTest::newRow("not a dialogue line") << u"Comment: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,x\n"
                                                " Dialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,x\n"
                                                "dialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,x\n"_s
                                             << u"WEBVTT\n\n"_s;
        QTest::newRow("empty input") << QString() << u"WEBVTT\n\n"_s;
    }

    void assToWebVtt()
    {
        QFETCH(QString, ass);
        QFETCH(QString, vtt);
        QCOMPARE(SubtitleConverter::assToWebVtt(ass), vtt);
    }

    void fileToWebVtt_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("vtt");

        // The literal is split after the mark because a hex escape takes in every hex digit that
        // follows, so \xBF1 would swallow the cue number.
        QTest::newRow("UTF-8 with a byte-order mark")
            << u"a.srt"_s
            << QByteArray("\xEF\xBB\xBF"
                          "1\n00:00:01,000 --> 00:00:02,000\nÉté\n")
            << u"WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nÉté\n"_s;
        // The byte C9 followed by a plain t is not valid UTF-8, so each byte is read as one
        // character: C9 is É, E9 is é.
        QTest::newRow("Windows-1252 read as Latin-1")
            << u"a.srt"_s << QByteArray("00:00:01,000 --> 00:00:02,000\n\xC9t\xE9 \xE0 Gen\xE8ve\n")
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nÉté à Genève\n"_s;
        // C3 opens a two-byte sequence that never ends; the result must show it as U+00C3, not as
        // a replacement character.
        QTest::newRow("UTF-8 cut inside a character falls back to Latin-1")
            << u"a.vtt"_s << QByteArray("WEBVTT\n\nab\xC3") << u"WEBVTT\n\nab\u00C3"_s;
        QTest::newRow("extension in capitals")
            << u"FILM.SRT"_s << QByteArray("00:00:01,000 --> 00:00:02,000\nA")
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nA"_s;
        // Only the last suffix counts, and a final line without a line end still gives a cue.
        QTest::newRow("ssa as ass")
            << u"a.b.ssa"_s << QByteArray("Dialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,x")
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nx\n\n"_s;
        QTest::newRow("vtt after blank lines keeps a single header")
            << u"a.vtt"_s << QByteArray("\r\n\n  WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nA")
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nA"_s;
        QTest::newRow("unknown extension gets a header")
            << u"a.txt"_s << QByteArray("00:00:01.000 --> 00:00:02.000\nA")
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nA"_s;
        // Without an .srt extension only the header is added, so the commas stay.
        QTest::newRow("no extension: SubRip timings untouched")
            << u"subtitles"_s << QByteArray("00:00:01,000 --> 00:00:02,000\nA")
            << u"WEBVTT\n\n00:00:01,000 --> 00:00:02,000\nA"_s;
    }

    void fileToWebVtt()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, vtt);
        QTemporaryDir scratch;
        const QString path = scratch.filePath(fileName);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the buffered bytes to disk before the converter opens the same path.
        file.close();
        QCOMPARE(test::await(SubtitleConverter::fileToWebVtt(path)), vtt);
    }

    void unreadableFileFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << u"missing"_s;
        QTest::newRow("directory") << u"directory"_s;
        QTest::newRow("larger than the bound") << u"oversized"_s;
    }

    void unreadableFileFails()
    {
        QFETCH(QString, kind);
        QTemporaryDir scratch;
        const QString path = scratch.filePath(u"a.srt"_s);
        // A directory named a.srt has a valid extension but cannot be read as a file; for
        // "missing" neither branch runs and nothing is created.
        if (kind == u"directory") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == u"oversized") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // One byte over the limit is the smallest size that must be refused; resizing reaches
            // it without writing any content.
            QVERIFY(file.resize(SubtitleConverter::maxFileBytes + 1));
        }
        // The call and the wait sit in one expression, so the test accepts the error whether it is
        // thrown at once or delivered through the awaited result.
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error, test::await(SubtitleConverter::fileToWebVtt(path)));
    }
};

QTEST_GUILESS_MAIN(TestSubtitleConverter)
#include "tst_subtitle_converter.moc"
