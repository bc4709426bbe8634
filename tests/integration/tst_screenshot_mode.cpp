#include "support/network_namespace.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
constexpr QRgb pageBackground = 0xFF0E1117;
constexpr QRgb amberAccent = 0xFFF59E0B;
constexpr QRgb readyGreen = 0xFF34D399;

// Anti-aliasing and the colour transition may leave a channel a step or two away.
bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 3 && qAbs(qGreen(a) - qGreen(b)) <= 3
        && qAbs(qBlue(a) - qBlue(b)) <= 3;
}

int pixelsOf(const QImage& image, QRgb colour, const QRect& area, qint64* sumX = nullptr)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(image.pixel(x, y), colour)) {
                ++count;
                if (sumX)
                    *sumX += x;
            }
        }
    }
    return count;
}
} // namespace

// The screenshot mode of the lumivane program, under a virtual X display inside a network
// namespace the test made: every state gives a PNG of the window's size in the window's
// colours, and Arabic mirrors the app bar.
class TestScreenshotMode : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _root;
    QString _program;
    QString _xvfbRun;

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            test::NetworkNamespacePair::isRoot(), "needs root for network namespaces");
        _xvfbRun = QStandardPaths::findExecutable(u"xvfb-run"_s);
        LUMIVANE_REQUIRE_PREREQUISITE(!_xvfbRun.isEmpty(), "needs xvfb-run (Debian xvfb)");
        _program = QFileInfo(QString::fromUtf8(LUMIVANE_PROGRAM_PATH)).absoluteFilePath();
        QVERIFY2(QFileInfo(_program).isExecutable(), qPrintable(_program));
        QVERIFY(_root.isValid());
        // The X display is the virtual one; private folders keep the user's files out of it.
        qputenv("QT_QPA_PLATFORM", "xcb");
        // Under the sanitizers, the GL driver that X loads reports its allocations from a
        // module already unloaded at exit, which no suppression can name; the same screens
        // are leak-checked in the screens test, where no driver is loaded.
        const QByteArray asan = qgetenv("ASAN_OPTIONS");
        if (!asan.isEmpty())
            qputenv("ASAN_OPTIONS", asan + ":detect_leaks=0");
        for (const char* variable :
            { "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" }) {
            const QString folder = _root.filePath(QString::fromLatin1(variable));
            QVERIFY(QDir().mkpath(folder));
            QFile::setPermissions(
                folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(variable, folder.toUtf8());
        }
    }

    void everyStateGivesTheWindowInItsColours_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QSize>("size");
        // -1: no receiver dot expected; 0: left of the centre; 1: right of it.
        QTest::addColumn<int>("pillSide");
        QTest::newRow("empty") << u"empty"_s << QSize(780, 620) << -1;
        QTest::newRow("playing") << u"playing"_s << QSize(780, 620) << 0;
        QTest::newRow("error") << u"error"_s << QSize(780, 620) << 0;
        QTest::newRow("compact") << u"compact"_s << QSize(480, 480) << 0;
        QTest::newRow("arabic") << u"arabic"_s << QSize(780, 620) << 1;
        QTest::newRow("settings") << u"settings"_s << QSize(780, 620) << -1;
        QTest::newRow("selector") << u"selector"_s << QSize(780, 620) << -1;
        // The drop-downs' lists live in the window's overlay, outside the frame.
        QTest::newRow("language-list") << u"language-list"_s << QSize(780, 620) << -1;
        QTest::newRow("add-tv-dialog") << u"add-tv-dialog"_s << QSize(780, 620) << -1;
    }
    void everyStateGivesTheWindowInItsColours()
    {
        QFETCH(QString, state);
        QFETCH(QSize, size);
        QFETCH(int, pillSide);
        test::NetworkNamespacePair pair;
        QString error;
        QVERIFY2(pair.create(&error), qPrintable(error));
        const QString file = _root.filePath(state + u".png"_s);
        QProcess* shot = pair.startProcess(0, _xvfbRun,
            { u"-a"_s, u"-s"_s, u"-screen 0 1280x800x24"_s, _program, u"--screenshot"_s, file,
                u"--state"_s, state });
        QVERIFY(shot->waitForFinished(60000));
        const QByteArray output = shot->readAll();
        QVERIFY2(shot->exitStatus() == QProcess::NormalExit && shot->exitCode() == 0,
            output.constData());

        const QImage image(file);
        QVERIFY2(!image.isNull(), qPrintable(file));
        QCOMPARE(image.size(), size);
        const QRect all = image.rect();
        QVERIFY2(pixelsOf(image, pageBackground, all) > 0, output.constData());
        QVERIFY2(pixelsOf(image, amberAccent, all) > 0, output.constData());
        // Nothing is light: bright pixels are only those of text, never a white box.
        int bright = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                bright += qMin(qRed(pixel), qMin(qGreen(pixel), qBlue(pixel))) >= 0xE0;
            }
        }
        QVERIFY2(bright < image.width() * image.height() / 25,
            qPrintable(u"%1 light pixels"_s.arg(bright)));

        if (pillSide < 0)
            return;
        // The pill's ready dot is the one success-coloured mark in the app bar.
        qint64 sumX = 0;
        const int dots = pixelsOf(image, readyGreen, QRect(0, 0, size.width(), 60), &sumX);
        QVERIFY2(dots > 0, output.constData());
        const bool rightOfCentre = sumX / dots > size.width() / 2;
        QCOMPARE(rightOfCentre, pillSide == 1);
    }

    void unknownStateIsRefused()
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Refused before anything is drawn: no display needed.
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        process.setProcessEnvironment(environment);
        process.start(
            _program, { u"--screenshot"_s, _root.filePath(u"x.png"_s), u"--state"_s, u"bogus"_s });
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().contains("--state"));
        QVERIFY(!QFileInfo::exists(_root.filePath(u"x.png"_s)));
    }
};

QTEST_GUILESS_MAIN(TestScreenshotMode)
#include "tst_screenshot_mode.moc"
