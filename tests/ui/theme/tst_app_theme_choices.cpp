/*
 * Checks how accent palettes, fixed colours and interface languages are looked up, by calling the
 * lookup functions directly and comparing what they return. A slot ending in _data fills a table,
 * and Qt Test then runs the slot of the same name once for each row, which reads its columns by
 * name and type with QFETCH. The two tests without a table walk the full list of palettes or
 * languages instead, which fixes its order as well as its content. No state passes from one test
 * to another.
 */
#include "ui/theme/app_accent_palette.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_locales.h"

#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

using OptionalLocale = std::optional<QLocale>;
// Test columns travel through Qt's meta-type system, so a type Qt does not know has to be declared
// before addColumn can use it. The macro specialises a Qt template, which is why it stands at
// global scope.
Q_DECLARE_METATYPE(OptionalLocale)
Q_DECLARE_METATYPE(AppAccentPalette)

// The accent palettes and interface languages the settings offer, and how a stored or
// system value maps onto them.
class TestAppThemeChoices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The lookup is exact: it neither trims nor folds case, and an id it does not know gives amber
    // instead of an error.
    void paletteFromId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<AppAccentPalette>("palette");
        QTest::newRow("mint") << u"mint"_s << AppAccentPalette::mint;
        QTest::newRow("cyan") << u"cyan"_s << AppAccentPalette::cyan;
        QTest::newRow("capital letter") << u"Mint"_s << AppAccentPalette::amber;
        QTest::newRow("padded") << u" mint"_s << AppAccentPalette::amber;
        // Blue is the label the settings page shows for the palette whose id is cyan; a label is
        // not accepted in place of an id.
        QTest::newRow("label rather than id") << u"blue"_s << AppAccentPalette::amber;
        QTest::newRow("empty") << QString() << AppAccentPalette::amber;
    }

    void paletteFromId()
    {
        QFETCH(QString, id);
        QFETCH(AppAccentPalette, palette);
        QCOMPARE(appAccentPaletteFromId(id), palette);
    }

    void everyPaletteIsFoundByItsOwnIdentifier()
    {
        // The order matters because the settings page picks a palette by its position: index 2 is
        // mint and index 5 is cyan.
        const QStringList expected { u"amber"_s, u"coral"_s, u"mint"_s, u"violet"_s, u"copper"_s,
            u"cyan"_s };
        QStringList ids;
        for (const AppAccentPalette palette : allAppAccentPalettes) {
            ids << appAccentPaletteId(palette);
            QCOMPARE(appAccentPaletteFromId(appAccentPaletteId(palette)), palette);
        }
        QCOMPARE(ids, expected);
    }

    // The twelve palette colours, each against the value the design gives it.
    void paletteColours_data()
    {
        // The low three bytes are red, green and blue: mint's 0xFF2DD4BF is the QColor(0x2D, 0xD4,
        // 0xBF) that the settings page test expects.
        QTest::addColumn<AppAccentPalette>("palette");
        QTest::addColumn<quint32>("accent");
        QTest::addColumn<quint32>("onAccent");
        QTest::addColumn<QString>("labelKey");
        QTest::newRow("amber") << AppAccentPalette::amber << 0xFFF59E0Bu << 0xFF140B00u
                               << u"colorAmber"_s;
        QTest::newRow("coral") << AppAccentPalette::coral << 0xFFFF6B4Au << 0xFF180503u
                               << u"colorCoral"_s;
        QTest::newRow("mint") << AppAccentPalette::mint << 0xFF2DD4BFu << 0xFF031614u
                              << u"colorMint"_s;
        QTest::newRow("violet") << AppAccentPalette::violet << 0xFFA78BFAu << 0xFF100720u
                                << u"colorViolet"_s;
        QTest::newRow("copper") << AppAccentPalette::copper << 0xFFFB923Cu << 0xFF1A0902u
                                << u"colorCopper"_s;
        QTest::newRow("cyan") << AppAccentPalette::cyan << 0xFF38BDF8u << 0xFF04131Cu
                              << u"colorCyan"_s;
    }

    void paletteColours()
    {
        QFETCH(AppAccentPalette, palette);
        QFETCH(quint32, accent);
        QFETCH(quint32, onAccent);
        QFETCH(QString, labelKey);
        QCOMPARE(appAccentPaletteAccentColor(palette), accent);
        QCOMPARE(appAccentPaletteOnAccentColor(palette), onAccent);
        QCOMPARE(appAccentPaletteLabelKey(palette), labelKey);
    }

    // The colours with a fixed meaning on every screen.
    void fixedColours_data()
    {
        QTest::addColumn<quint32>("colour");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("page background") << AppColors::background << 0xFF0E1117u;
        QTest::newRow("surface") << AppColors::surface << 0xFF161B24u;
        QTest::newRow("raised surface") << AppColors::raisedSurface << 0xFF1F2633u;
        QTest::newRow("outline") << AppColors::outline << 0xFF2B3445u;
        QTest::newRow("primary text") << AppColors::primaryText << 0xFFF8FAFCu;
        QTest::newRow("secondary text") << AppColors::secondaryText << 0xFF9CA3AFu;
        QTest::newRow("success") << AppColors::success << 0xFF34D399u;
        QTest::newRow("error") << AppColors::error << 0xFFF87171u;
        QTest::newRow("warning") << AppColors::warning << 0xFFFBBF24u;
    }

    void fixedColours()
    {
        QFETCH(quint32, colour);
        QFETCH(quint32, expected);
        QCOMPARE(colour, expected);
    }

    // Valid means equal to one of the offered codes. The word system, which the preference file
    // uses for following the system, is not a language code, and fr_FR fails here although
    // resolveAppLocale reduces a locale with a country to its language.
    void languageCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("valid");
        QTest::newRow("fr") << u"fr"_s << true;
        QTest::newRow("zh") << u"zh"_s << true;
        QTest::newRow("with a country") << u"fr_FR"_s << false;
        QTest::newRow("capitals") << u"FR"_s << false;
        QTest::newRow("not offered") << u"ja"_s << false;
        QTest::newRow("system") << u"system"_s << false;
    }

    void languageCodes()
    {
        QFETCH(QString, code);
        QFETCH(bool, valid);
        QCOMPARE(isValidAppLanguageCode(code), valid);
    }

    void languagesInSettingsOrder()
    {
        QStringList codes;
        for (const AppLanguage& language : appLanguages())
            codes << language.code;
        // The settings page puts its system entry ahead of this list, so a language's index there
        // is one higher: French is 1 here and 2 on the page, German 7 and 8.
        QCOMPARE(codes,
            (QStringList {
                u"en"_s, u"fr"_s, u"es"_s, u"zh"_s, u"hi"_s, u"ar"_s, u"pt"_s, u"de"_s }));
        QCOMPARE(appLanguages().at(3).nativeLabel, u"简体中文"_s);
    }

    // Resolution keeps the language of a locale and drops script and country, so fr_CA gives fr. A
    // language outside the offered list, or no request at all, ends in en.
    void localeResolution_data()
    {
        QTest::addColumn<OptionalLocale>("requested");
        QTest::addColumn<QString>("code");
        QTest::newRow("nothing requested") << OptionalLocale() << u"en"_s;
        QTest::newRow("Canadian French") << OptionalLocale(QLocale(u"fr_CA"_s)) << u"fr"_s;
        QTest::newRow("Brazilian Portuguese") << OptionalLocale(QLocale(u"pt_BR"_s)) << u"pt"_s;
        QTest::newRow("Traditional Chinese") << OptionalLocale(QLocale(u"zh_Hant_TW"_s)) << u"zh"_s;
        QTest::newRow("Egyptian Arabic") << OptionalLocale(QLocale(u"ar_EG"_s)) << u"ar"_s;
        // iw is the former code for Hebrew, which is not offered, so it falls back to English just
        // as Italian does.
        QTest::newRow("Hebrew by its old code") << OptionalLocale(QLocale(u"iw"_s)) << u"en"_s;
        QTest::newRow("Italian") << OptionalLocale(QLocale(u"it_IT"_s)) << u"en"_s;
        QTest::newRow("C locale") << OptionalLocale(QLocale::c()) << u"en"_s;
    }

    void localeResolution()
    {
        QFETCH(OptionalLocale, requested);
        QFETCH(QString, code);
        QCOMPARE(resolveAppLocale(requested), code);
    }
};

// The Q_OBJECT class is defined in this source file, so moc's output has to be included after it;
// without that the class's meta-object would be missing at link time.
QTEST_GUILESS_MAIN(TestAppThemeChoices)
#include "tst_app_theme_choices.moc"
