#include "support/media_clips.h"
#include "support/network_namespace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
constexpr QRgb amberAccent = 0xFFF59E0B;

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 6 && qAbs(qGreen(a) - qGreen(b)) <= 6
        && qAbs(qBlue(a) - qBlue(b)) <= 6;
}

int pixelsOf(const QImage& image, QRgb colour, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += near(image.pixel(x, y), colour);
    return count;
}

// Pixels no dark theme draws in bulk (text aside): the mark of a light box.
int lightPixels(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += qMin(qRed(p), qMin(qGreen(p), qBlue(p))) >= 0xE0;
        }
    }
    return count;
}
} // namespace

// The real lumivane window as a person meets it: a virtual X display with a window manager
// and a tray inside a network namespace the test made, real key and pointer events from
// xdotool, and what the screen shows read back from screenshots (kept beside the test as
// artefacts, under window_journey/).
class TestWindowJourney : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _root;
    QString _program;
    QString _display;
    QString _shots;
    test::NetworkNamespacePair _pair;
    QProcess* _app = nullptr;
    QRect _window;
    int _step = 0;

    int xdo(const QStringList& arguments, QByteArray* output = nullptr)
    {
        QStringList command { u"xdotool"_s };
        command += arguments;
        return _pair.run(0, command, output);
    }

    QImage screenshot(const QString& name)
    {
        const QString file
            = QDir(_shots).filePath(u"%1-%2.png"_s.arg(++_step, 2, 10, QLatin1Char('0')).arg(name));
        QFile::remove(file);
        _pair.run(0,
            { u"ffmpeg"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"x11grab"_s,
                u"-video_size"_s, u"1280x800"_s, u"-i"_s, _display, u"-frames:v"_s, u"1"_s, file });
        return QImage(file);
    }

    // The client area of the main window on the screen.
    QRect findWindow()
    {
        QByteArray ids;
        for (int attempt = 0; attempt < 100 && ids.trimmed().isEmpty(); ++attempt) {
            xdo({ u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Lumivane$"_s }, &ids);
            if (ids.trimmed().isEmpty())
                QThread::msleep(100);
        }
        const QByteArray id = ids.trimmed().split('\n').value(0);
        if (id.isEmpty())
            return {};
        QByteArray shell;
        xdo({ u"getwindowgeometry"_s, u"--shell"_s, QString::fromLatin1(id) }, &shell);
        QHash<QByteArray, int> values;
        for (const QByteArray& line : shell.split('\n')) {
            const QList<QByteArray> parts = line.split('=');
            if (parts.size() == 2)
                values.insert(parts[0], parts[1].toInt());
        }
        return QRect(
            values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    }

    QByteArray playlistFile() const
    {
        QFile file(_root.filePath(u"XDG_DATA_HOME/Lumivane/playlist.json"_s));
        if (!file.exists()) {
            // The data folder is named after the application, whatever its case.
            const QStringList found = QDir(_root.filePath(u"XDG_DATA_HOME"_s))
                                          .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString& folder : found) {
                QFile candidate(_root.filePath(u"XDG_DATA_HOME/"_s + folder + u"/playlist.json"_s));
                if (candidate.open(QIODevice::ReadOnly))
                    return candidate.readAll();
            }
            return {};
        }
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Ctrl+O, the path typed into the dialog's location field, Return: as a person adds a
    // file without the mouse. Checks that the dialog showed, dark, inside the window.
    void addFileThroughTheDialog(const QString& path, const QString& name)
    {
        const QImage before = screenshot(name + u"-before"_s);
        QVERIFY(!before.isNull());
        xdo({ u"key"_s, u"ctrl+o"_s });
        QThread::msleep(800);
        xdo({ u"key"_s, u"ctrl+l"_s });
        QThread::msleep(300);
        xdo({ u"type"_s, u"--delay"_s, u"15"_s, path });
        QThread::msleep(300);
        const QImage open = screenshot(name + u"-dialog"_s);
        QVERIFY(!open.isNull());
        // Qt Quick's own dialog, in the window: its location field's accent underline appears,
        // and nothing of it is a light box.
        QVERIFY2(
            pixelsOf(open, amberAccent, _window) > pixelsOf(before, amberAccent, _window) + 200,
            "the file dialog did not show");
        QVERIFY2(lightPixels(open, _window) < _window.width() * _window.height() / 25,
            "the file dialog is light");
        xdo({ u"key"_s, u"Return"_s });
        QTRY_VERIFY_WITH_TIMEOUT(playlistFile().contains(path.toUtf8()), 15000);
        screenshot(name + u"-added"_s);
    }

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            test::NetworkNamespacePair::isRoot(), "needs root for network namespaces");
        for (const char* tool : { "Xvfb", "openbox", "trayer", "xdotool", "ffmpeg" }) {
            LUMIVANE_REQUIRE_PREREQUISITE(
                !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                "needs Xvfb, openbox, trayer, xdotool and ffmpeg (scripts/install-deps.sh)");
        }
        _program = QFileInfo(QString::fromUtf8(LUMIVANE_PROGRAM_PATH)).absoluteFilePath();
        QVERIFY2(QFileInfo(_program).isExecutable(), qPrintable(_program));
        QVERIFY(_root.isValid());
        _shots = QDir::current().absoluteFilePath(u"window_journey"_s);
        QDir(_shots).removeRecursively();
        QVERIFY(QDir().mkpath(_shots));
        const QByteArray asan = qgetenv("ASAN_OPTIONS");
        if (!asan.isEmpty())
            qputenv("ASAN_OPTIONS", asan + ":detect_leaks=0");
        for (const char* variable :
            { "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR" }) {
            const QString folder = _root.filePath(QString::fromLatin1(variable));
            QVERIFY(QDir().mkpath(folder));
            QFile::setPermissions(
                folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(variable, folder.toUtf8());
        }
        QString error;
        QVERIFY2(_pair.create(&error), qPrintable(error));

        // A display number of this process's own; the X server lives in the namespace.
        const int number = 200 + int(QCoreApplication::applicationPid() % 500);
        _display = u":%1"_s.arg(number);
        _pair.startProcess(0, u"Xvfb"_s,
            { _display, u"-screen"_s, u"0"_s, u"1280x800x24"_s, u"-nolisten"_s, u"tcp"_s });
        const QString socket = u"/tmp/.X11-unix/X%1"_s.arg(number);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 10000);
        qputenv("DISPLAY", _display.toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
        _pair.startProcess(0, u"openbox"_s, {});
        _pair.startProcess(0, u"trayer"_s,
            { u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"pixel"_s,
                u"--width"_s, u"120"_s, u"--height"_s, u"24"_s });
        QThread::msleep(500);
        _app = _pair.startProcess(0, _program, {});
        _window = findWindow();
        QVERIFY2(_window.isValid(), "the main window did not map");
        QThread::msleep(1500);
    }

    void aPersonAddsTwoFilesThroughTheDialog()
    {
        const test::MediaClips& clips = test::mediaClips();
        QVERIFY2(clips.error.isEmpty(), qPrintable(clips.error));
        const QString first = _root.filePath(u"Holiday.mp4"_s);
        const QString second = _root.filePath(u"Birthday.mp4"_s);
        QVERIFY(QFile::copy(clips.h264AacMp4, first));
        QVERIFY(QFile::copy(clips.h264AacMp4, second));
        addFileThroughTheDialog(first, u"first"_s);
        // The Add button is usable again: a second pick works the same.
        addFileThroughTheDialog(second, u"second"_s);
    }

    void theSettingsLanguageListIsDark()
    {
        // The gear at the app bar's end, clicked with the pointer.
        const QPoint gear = _window.topLeft() + QPoint(_window.width() - 28, 30);
        xdo({ u"mousemove"_s, QString::number(gear.x()), QString::number(gear.y()), u"click"_s,
            u"1"_s });
        QThread::msleep(700);
        const QImage page = screenshot(u"settings"_s);
        QVERIFY(!page.isNull());
        QVERIFY2(lightPixels(page, _window) < _window.width() * _window.height() / 25,
            "the settings page is light");
        // Escape returns to the home screen.
        xdo({ u"key"_s, u"Escape"_s });
        QThread::msleep(500);
        screenshot(u"home"_s);
    }

    void closingWhileIdleQuits()
    {
        // The window manager's close: nothing is cast, so the program ends in order.
        xdo({ u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Lumivane$"_s, u"windowactivate"_s,
            u"--sync"_s });
        xdo({ u"key"_s, u"alt+F4"_s });
        QVERIFY(_app->waitForFinished(15000));
        QCOMPARE(_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(_app->exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWindowJourney)
#include "tst_window_journey.moc"
