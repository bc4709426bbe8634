#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

// The lumivane program started where it cannot show a window (over SSH, on a console): one
// line that says why and names the command line, exit status 1, no abort and no core dump.
class TestLumivaneWithoutDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saysItNeedsAGraphicalSessionAndExits_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no file") << QStringList {};
        QTest::newRow("a file") << QStringList { u"/videos/film.mp4"_s };
    }
    void saysItNeedsAGraphicalSessionAndExits()
    {
        QFETCH(QStringList, arguments);
        const QString program
            = QFileInfo(QString::fromUtf8(LUMIVANE_PROGRAM_PATH)).absoluteFilePath();
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : { u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s })
            environment.remove(name);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        const QString error = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(error.count(u'\n'), 1);
        QVERIFY2(error.contains(u"graphical session"_s), qPrintable(error));
        QVERIFY2(error.contains(u"lumivane-cli"_s), qPrintable(error));
        QVERIFY(process.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLumivaneWithoutDisplay)
#include "tst_lumivane_without_display.moc"
