/*
 * Checks two text transforms on WebVTT: the conversion to SubRip, and the shift of cues onto the
 * clock of a stream that starts partway through the film. Each data row pairs an input with the
 * exact text expected, line endings included. The last test chains the opposite conversion with
 * this one, so the two must agree on times, tags and layout.
 */
#include "features/media_server/application/subtitle_converter.h"
#include "features/media_server/domain/webvtt_time_shift.h"
#include "features/media_server/domain/webvtt_to_srt_converter.h"

#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The SubRip form of the WebVTT the server holds, for renderers that read only SRT.
class TestWebVttToSrtConverter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void converts_data()
    {
        QTest::addColumn<QString>("webVtt");
        QTest::addColumn<QString>("srt");
        // WebVTT may omit the hours, SubRip may not: 00:01.500 becomes 00:00:01,500, with a comma
        // before the milliseconds. Numbers count from 1 whatever the identifiers "intro" and "7"
        // said.
        QTest::newRow("cues renumbered, identifiers and settings dropped")
            << u"WEBVTT - Film\nKind: captions\n\nintro\n00:01.500 --> 00:03.000 align:start "
               "line:0\nBonjour\n\n7\n01:02:03.004 --> 01:02:05.000\nDeux\nlignes\n"_s
            << u"1\r\n00:00:01,500 --> 00:00:03,000\r\nBonjour\r\n\r\n2\r\n01:02:03,004 --> "
               "01:02:05,000\r\nDeux\r\nlignes\r\n\r\n"_s;
        QTest::newRow("notes, styles and regions left out")
            << u"WEBVTT\n\nNOTE a comment\nover two lines\n\nSTYLE\n::cue { color: red }\n\n"
               "REGION\nid:r1\n\n00:00.000 --> 00:01.000\nA\n"_s
            << u"1\r\n00:00:00,000 --> 00:00:01,000\r\nA\r\n\r\n"_s;
        QTest::newRow("tags: i b u kept without classes, others removed")
            << u"WEBVTT\n\n00:00.000 --> 00:01.000\n<v Roger><i.loud>Non</i> <c.yellow>et</c> "
               "<b>si</b> <u>oui</u> <00:00:00.500>fin</v>\n"_s
            << u"1\r\n00:00:00,000 --> 00:00:01,000\r\n<i>Non</i> et <b>si</b> <u>oui</u> fin"
               "\r\n\r\n"_s;
        // The last reference is an escaped ampersand followed by "lt;" and must end as the literal
        // text of a reference, not as a bracket. Replacing ampersands first and brackets
        // afterwards would decode it twice.
        QTest::newRow("character references")
            << u"WEBVTT\n\n00:00.000 --> 00:01.000\nTom &amp; Jerry &lt;3&gt;&nbsp;! &amp;lt;\n"_s
            << u"1\r\n00:00:00,000 --> 00:00:01,000\r\nTom & Jerry <3>\u00a0! &lt;\r\n\r\n"_s;
        QTest::newRow("CR LF, byte-order mark, hours of three digits")
            << u"\uFEFFWEBVTT\r\n\r\n100:00:00.000 --> 100:00:01.000\r\nLong\r\n"_s
            << u"1\r\n100:00:00,000 --> 100:00:01,000\r\nLong\r\n\r\n"_s;
        // Once its empty tag is removed the first cue has nothing to show. Dropped cues use up no
        // number: "Good" is third in the source and still becomes cue 1.
        QTest::newRow("cue without text and malformed timing left out")
            << u"WEBVTT\n\n00:00.000 --> 00:01.000\n<i></i>\n\n00:0x.000 --> 00:01.000\nBad\n\n"
               "00:02.000 --> 00:03.000\nGood\n"_s
            << u"1\r\n00:00:02,000 --> 00:00:03,000\r\nGood\r\n\r\n"_s;
        QTest::newRow("header only") << u"WEBVTT\n"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void converts()
    {
        QFETCH(QString, webVtt);
        QFETCH(QString, srt);
        QCOMPARE(WebVttToSrtConverter::convert(webVtt), srt);
    }

    // The subtitle of a stream that starts later in the film runs on that stream's clock.
    void shiftsCuesForAStreamThatStartsLater_data()
    {
        QTest::addColumn<QString>("webVtt");
        QTest::addColumn<int>("startMs");
        QTest::addColumn<QString>("shifted");
        // With a start of 10 s, the cue from 9 s to 11.5 s would begin at -1 s, so it is cut to
        // run from 0 to 1.5 s, and the one at 1 h moves to 59:50. A kept cue keeps its identifier
        // and settings.
        QTest::newRow("earlier cues gone, the one across the start begins at zero")
            << u"WEBVTT\n\n00:01.000 --> 00:02.000\nParti\n\nid\n00:09.000 --> 00:11.500 "
               "line:0\nÀ cheval\n\n01:00:00.000 --> 01:00:01.000\nTard\n"_s
            << 10000
            << u"WEBVTT\n\nid\n00:00:00.000 --> 00:00:01.500 line:0\nÀ cheval\n\n"
               "00:59:50.000 --> 00:59:51.000\nTard\n"_s;
        // The end, 5 s, minus the start, 5 s, leaves no time on screen. The NOTE block is no cue
        // and stays.
        QTest::newRow("a cue ending exactly at the start is gone")
            << u"WEBVTT\n\nNOTE garde\n\n00:00.000 --> 00:05.000\nA\n"_s << 5000
            << u"WEBVTT\n\nNOTE garde\n"_s;
        // With a start of 0 the times even keep their short form, whereas shifted cues are written
        // with hours.
        QTest::newRow("no start: unchanged") << u"WEBVTT\n\n00:01.000 --> 00:02.000\nA\n"_s << 0
                                             << u"WEBVTT\n\n00:01.000 --> 00:02.000\nA\n"_s;
    }

    void shiftsCuesForAStreamThatStartsLater()
    {
        QFETCH(QString, webVtt);
        QFETCH(int, startMs);
        QFETCH(QString, shifted);
        QCOMPARE(shiftWebVttCues(webVtt, std::chrono::milliseconds(startMs)), shifted);
    }

    // What the program registers for an external SubRip file comes back as that file.
    void subRipSurvivesTheRoundTrip()
    {
        // Written just as the converter lays out its result, with numbers from 1, CR LF and a
        // blank line after the last cue, because the comparison is exact.
        const QString original = u"1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>Été</i>\r\n\r\n"
                                 "2\r\n00:01:00,000 --> 00:01:02,000\r\nFin\r\n\r\n"_s;
        QCOMPARE(WebVttToSrtConverter::convert(SubtitleConverter::srtToWebVtt(original)), original);
    }
};

QTEST_GUILESS_MAIN(TestWebVttToSrtConverter)
#include "tst_webvtt_to_srt_converter.moc"
