/*
 * Pins down the exact text that the formatters produce for durations, file sizes, video
 * resolutions and titles. Each test function runs once for each row of the function that bears its
 * name plus _data, and compares a single call with the expected text. The rows sit mostly on
 * boundaries: where a unit or label changes, where rounding tips over, and where input is absent
 * or out of range.
 */
#include "core/utils/formatters.h"
#include "l10n/app_localizations.h"

#include <QTest>

#include <limits>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using OptionalDuration = std::optional<std::chrono::microseconds>;
using OptionalInt = std::optional<int>;
// Test columns and QFETCH carry values through Qt's metatype system, to which these lines declare
// the two optional types.
Q_DECLARE_METATYPE(OptionalDuration)
Q_DECLARE_METATYPE(OptionalInt)

class TestFormatters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Absent and negative durations share one placeholder, while zero is a real duration. The
    // hours field appears only from one hour on.
    void duration_data()
    {
        QTest::addColumn<OptionalDuration>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << OptionalDuration() << u"--:--"_s;
        QTest::newRow("negative") << OptionalDuration(-1us) << u"--:--"_s;
        QTest::newRow("zero") << OptionalDuration(0us) << u"00:00"_s;
        // One microsecond short of a minute: rounding would give 01:00, truncation keeps 00:59.
        QTest::newRow("seconds truncated") << OptionalDuration(59'999'999us) << u"00:59"_s;
        QTest::newRow("minutes and seconds") << OptionalDuration(7min + 5s) << u"07:05"_s;
        QTest::newRow("just under an hour") << OptionalDuration(1h - 1us) << u"59:59"_s;
        QTest::newRow("one hour") << OptionalDuration(3600s) << u"01:00:00"_s;
        QTest::newRow("hours minutes seconds") << OptionalDuration(1h + 2min + 3s) << u"01:02:03"_s;
        // Hours neither wrap into days nor stop at two digits.
        QTest::newRow("hundred hours") << OptionalDuration(100h) << u"100:00:00"_s;
    }

    void duration()
    {
        QFETCH(OptionalDuration, value);
        QFETCH(QString, text);
        QCOMPARE(Formatters::duration(value), text);
    }

    // Bytes and kilobytes show no decimals, megabytes one and gigabytes two, with steps of 1024.
    void fileSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("negative") << qint64(-1) << u"--"_s;
        QTest::newRow("zero") << qint64(0) << u"0 B"_s;
        QTest::newRow("below a kilobyte") << qint64(1023) << u"1023 B"_s;
        QTest::newRow("one kilobyte") << qint64(1024) << u"1 KB"_s;
        // 1536 / 1024 is exactly 1.5, which goes up to 2; one byte less goes down to 1.
        QTest::newRow("half rounds up") << qint64(1536) << u"2 KB"_s;
        QTest::newRow("just below half rounds down") << qint64(1535) << u"1 KB"_s;
        // The unit is chosen from the byte count before rounding: 1,048,575 is below a megabyte,
        // so it stays in KB although 1023.999 rounds to 1024.
        QTest::newRow("kilobyte branch reaches 1024") << qint64(1'048'575) << u"1024 KB"_s;
        QTest::newRow("one megabyte") << qint64(1'048'576) << u"1.0 MB"_s;
        // 1,310,720 / 1,048,576 is exactly 1.25, with no binary error; rounding halves to even
        // would give 1.2.
        QTest::newRow("exact half tenth rounds away from zero") << qint64(1'310'720) << u"1.3 MB"_s;
        QTest::newRow("just below a gigabyte") << qint64(1'073'741'823) << u"1024.0 MB"_s;
        QTest::newRow("one gigabyte") << qint64(1'073'741'824) << u"1.00 GB"_s;
        QTest::newRow("gigabytes with two decimals") << qint64(1'610'612'736) << u"1.50 GB"_s;
        // Exactly 1.125 GB, which rounding halves to even would turn into 1.12.
        QTest::newRow("exact half hundredth rounds away from zero")
            << qint64(1'207'959'552) << u"1.13 GB"_s;
        QTest::newRow("hundredth carried into the whole part")
            << qint64(2LL * 1'073'741'824 - 1) << u"2.00 GB"_s;
        // (2^63 - 1) / 2^30 falls just short of 2^33 = 8,589,934,592 and rounds up to it, so the
        // largest input must pass without overflow.
        QTest::newRow("largest size")
            << std::numeric_limits<qint64>::max() << u"8589934592.00 GB"_s;
    }

    void fileSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(Formatters::fileSize(bytes), text);
    }

    // Each interface language's units and decimal separator, with the digits 0-9 in all.
    void fileSizeInEachLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Exactly 1.5 × 1,048,576, and below 2.25 × 1,073,741,824, so that only the separator and
        // the unit name vary between languages, not the rounding.
        constexpr qint64 oneAndAHalfMegabytes = 1'572'864;
        constexpr qint64 twoAndAQuarterGigabytes = 2'415'919'104;
        QTest::newRow("en") << u"en"_s << oneAndAHalfMegabytes << u"1.5 MB"_s;
        QTest::newRow("fr") << u"fr"_s << oneAndAHalfMegabytes << u"1,5 Mo"_s;
        QTest::newRow("de") << u"de"_s << twoAndAQuarterGigabytes << u"2,25 GB"_s;
        QTest::newRow("es") << u"es"_s << oneAndAHalfMegabytes << u"1,5 MB"_s;
        QTest::newRow("pt") << u"pt"_s << qint64(512) << u"512 B"_s;
        QTest::newRow("zh") << u"zh"_s << oneAndAHalfMegabytes << u"1.5 MB"_s;
        QTest::newRow("hi") << u"hi"_s << qint64(1536) << u"2 KB"_s;
        QTest::newRow("ar") << u"ar"_s << oneAndAHalfMegabytes << u"1.5 ميغابايت"_s;
    }
    void fileSizeInEachLanguage()
    {
        QFETCH(QString, language);
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // The units come from the loaded language, whereas fileSize() above relies on the default
        // ones.
        QCOMPARE(
            Formatters::fileSize(bytes, AppLocalizations::load(language).fileSizeUnits()), text);
    }

    // A label needs both dimensions present and positive; otherwise a dash is shown.
    void resolution_data()
    {
        QTest::addColumn<OptionalInt>("width");
        QTest::addColumn<OptionalInt>("height");
        QTest::addColumn<QString>("text");
        QTest::newRow("full HD") << OptionalInt(1920) << OptionalInt(1080) << u"1080p"_s;
        QTest::newRow("HD") << OptionalInt(1280) << OptionalInt(720) << u"720p"_s;
        // A height of 1600 alone would not reach 4K: the width of 3840 decides. In the next row
        // the height of 2160 does, with a width of only 2880.
        QTest::newRow("wide 4K by width") << OptionalInt(3840) << OptionalInt(1600) << u"4K"_s;
        QTest::newRow("4K by height") << OptionalInt(2880) << OptionalInt(2160) << u"4K"_s;
        QTest::newRow("anamorphic 1080") << OptionalInt(1440) << OptionalInt(1080) << u"1080p"_s;
        // Below 720 lines no label applies, so the plain dimensions are given, joined by a
        // multiplication sign and not the letter x.
        QTest::newRow("below 720") << OptionalInt(854) << OptionalInt(480) << u"854×480"_s;
        QTest::newRow("zero width") << OptionalInt(0) << OptionalInt(1080) << u"—"_s;
        QTest::newRow("negative height") << OptionalInt(1920) << OptionalInt(-1) << u"—"_s;
        QTest::newRow("absent height") << OptionalInt(1920) << OptionalInt() << u"—"_s;
    }

    void resolution()
    {
        QFETCH(OptionalInt, width);
        QFETCH(OptionalInt, height);
        QFETCH(QString, text);
        QCOMPARE(Formatters::resolution(width, height), text);
    }

    // Dots, underscores and white space all count as separators: a run of them, even mixed,
    // becomes one space, and those at the ends go.
    void cleanVideoTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("dots and underscores")
            << u"The.Big_Movie..2019"_s << u"The Big Movie 2019"_s;
        // Cleaning would leave an empty text here, so the original title is returned unchanged;
        // the blank title in the last row is kept for the same reason.
        QTest::newRow("nothing left keeps the title") << u"..."_s << u"..."_s;
        QTest::newRow("edges trimmed") << u"__Film__"_s << u"Film"_s;
        QTest::newRow("white space runs") << u"Un \t  film\n"_s << u"Un film"_s;
        QTest::newRow("mixed runs become one space") << u"a._ .b"_s << u"a b"_s;
        // U+3000 (ideographic space) and U+00A0 (no-break space) count as white space too; the
        // second stands next to a plain space and merges with it.
        QTest::newRow("Unicode spaces") << u"東京\u3000夜\u00A0 2"_s << u"東京 夜 2"_s;
        QTest::newRow("non-Latin kept") << u"東京_夜.2"_s << u"東京 夜 2"_s;
        QTest::newRow("blank stays as is") << u"  "_s << u"  "_s;
    }

    void cleanVideoTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QCOMPARE(Formatters::cleanVideoTitle(title), text);
    }
};

QTEST_GUILESS_MAIN(TestFormatters)
#include "tst_formatters.moc"
