#include "support/network_namespace.h"
#include "ui/theme/app_locales.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

// Every interface language can be drawn: fontconfig, where the window takes its fonts from on
// Linux, knows a font for the scripts that the default fonts lack (a missing one shows the
// language list and every text of that language as boxes).
class TestInterfaceFonts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fontconfigHasAFontForTheLanguage_data()
    {
        QTest::addColumn<QString>("code");
        for (const char* code : { "zh", "hi", "ar" })
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void fontconfigHasAFontForTheLanguage()
    {
        QFETCH(QString, code);
        const QString fcList = QStandardPaths::findExecutable(u"fc-list"_s);
        LUMIVANE_REQUIRE_PREREQUISITE(!fcList.isEmpty(), "needs fc-list (Debian fontconfig)");
        // The language is one the window offers.
        QVERIFY(isValidAppLanguageCode(code));

        QProcess list;
        list.start(fcList, { u":lang="_s + code, u"family"_s });
        QVERIFY(list.waitForFinished(15000));
        QCOMPARE(list.exitCode(), 0);
        const QString families = QString::fromUtf8(list.readAllStandardOutput()).trimmed();
        QVERIFY2(!families.isEmpty(),
            qPrintable(u"no font for "_s + code
                + u" (scripts/install-deps.sh installs fonts-wqy-microhei and fonts-lohit-deva)"_s));
    }
};

QTEST_GUILESS_MAIN(TestInterfaceFonts)
#include "tst_interface_fonts.moc"
