#include "app/cli/cli_terminal.h"

#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

// The status line is cut to the terminal's columns, which are not characters: an ideograph
// takes two, a combining accent none.
class TestCliTerminal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fitsTheLineToTheColumns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("fitted");
        QTest::addColumn<int>("width"); // of the fitted text
        QTest::newRow("fits") << u"Playing"_s << 7 << u"Playing"_s << 7;
        QTest::newRow("cut with an ellipsis") << u"Playing on TV"_s << 8 << u"Playing…"_s << 8;
        QTest::newRow("unknown width: as it is") << u"Playing"_s << 0 << u"Playing"_s << 7;
        // Six columns for three ideographs; a fourth would need the ellipsis's column.
        QTest::newRow("wide characters") << u"客厅的电视机"_s << 7 << u"客厅的…"_s << 7;
        QTest::newRow("never half a wide character") << u"客厅的电视机"_s << 6 << u"客厅…"_s << 5;
        QTest::newRow("combining marks take no column")
            << u"Cafe\u0301 Salon"_s << 6 << u"Cafe\u0301 …"_s << 6;
        QTest::newRow("characters beyond the BMP kept whole")
            << u"🎬🎬🎬 film"_s << 6 << u"🎬🎬…"_s << 5;
    }
    void fitsTheLineToTheColumns()
    {
        QFETCH(QString, text);
        QFETCH(int, columns);
        QFETCH(QString, fitted);
        QFETCH(int, width);
        QCOMPARE(cliFitToColumns(text, columns), fitted);
        QCOMPARE(cliDisplayWidth(fitted), width);
    }
};

QTEST_GUILESS_MAIN(TestCliTerminal)
#include "tst_cli_terminal.moc"
