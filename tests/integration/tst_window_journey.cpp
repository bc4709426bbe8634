#include "support/dlna_renderer.h"
#include "support/media_clips.h"
#include "support/network_namespace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
constexpr QRgb amberAccent = 0xFFF59E0B;
constexpr QRgb pageBackground = 0xFF0E1117;
constexpr QRgb raisedSurface = 0xFF1F2633;
constexpr QRgb success = 0xFF34D399;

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

// The bounding box of the pixels of `colour` inside `area` (empty when there are none).
QRect boxOf(const QImage& image, QRgb colour, const QRect& area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixel(x, y), colour))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The centre of mass of the pixels of `colour` inside `area`: the middle of the largest mark.
QPoint centroidOf(const QImage& image, QRgb colour, const QRect& area)
{
    qint64 sumX = 0, sumY = 0, count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(image.pixel(x, y), colour)) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    return count ? QPoint(int(sumX / count), int(sumY / count)) : QPoint(-1, -1);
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
        QRect client(
            values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
        // Under a window manager's frame the reported position may include the title bar:
        // the client starts where the page background does, just inside its left edge.
        // The first frame may take a moment to be drawn.
        for (int attempt = 0; attempt < 20; ++attempt) {
            const QImage screen = screenshot(u"window"_s);
            for (int y = qMax(0, client.top() - 60); y < client.top() + 60; ++y) {
                if (!screen.isNull() && near(screen.pixel(client.left() + 4, y), pageBackground)) {
                    client.moveTop(y);
                    return client;
                }
            }
            QThread::msleep(200);
        }
        return {};
    }

    void click(const QPoint& point)
    {
        // The pointer rests a moment before the press, as a hand does.
        xdo({ u"mousemove"_s, QString::number(point.x()), QString::number(point.y()), u"sleep"_s,
            u"0.2"_s, u"click"_s, u"1"_s });
    }

    // A point of the window's client area, in its own coordinates.
    QPoint at(int x, int y) const { return _window.topLeft() + QPoint(x, y); }
    QRect appBar() const { return QRect(_window.left(), _window.top(), _window.width(), 60); }
    // The control bar: the lowest part of the home screen.
    QRect controlBar() const
    {
        return QRect(_window.left() + 14, _window.bottom() - 14 - 120, _window.width() - 28, 120);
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
            { "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR" }) {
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
        // The television: a real DLNA renderer on the other side of the link, up before the
        // program's first search.
        QVERIFY2(
            test::startGmediarender(_pair, 1, u"Journey TV"_s, 49494, &error), qPrintable(error));
        _app = _pair.startProcess(0, _program, {});
        _window = findWindow();
        QVERIFY2(_window.isValid(), "the main window did not map");
        QThread::msleep(1500);
    }

    void aPersonAddsTwoFilesThroughTheDialog()
    {
        // Long enough to pause and seek while it plays; an MP4, which gmediarender declares
        // under its QuickTime name, so it goes as it is and can seek.
        QString error;
        const std::optional<QString> clip
            = test::makeClip(u"journey_30s.mp4"_s, test::h264AacClipArguments(30), &error);
        QVERIFY2(clip, qPrintable(error));
        const QString first = _root.filePath(u"Holiday.mp4"_s);
        const QString second = _root.filePath(u"Birthday.mp4"_s);
        QVERIFY(QFile::copy(*clip, first));
        QVERIFY(QFile::copy(*clip, second));
        addFileThroughTheDialog(first, u"first"_s);
        // The Add button is usable again: a second pick works the same.
        addFileThroughTheDialog(second, u"second"_s);
        // Both rows show their length once probed, as a person waits to see before casting
        // (a cast before the probe ends is planned as a stream).
        const QRegularExpression probed(u"\"durationMs\": \\d"_s);
        QTRY_COMPARE_WITH_TIMEOUT(
            QString::fromUtf8(playlistFile()).count(probed), qsizetype(2), 20000);
    }

    void aPersonPicksTheTvCastsPausesAndSeeks()
    {
        // The receiver pill, then the renderer's row in the sheet: the one raised-surface box
        // the modal shade leaves undimmed. Discovery may need a moment: try again until the
        // pill shows its ready dot.
        bool selected = false;
        for (int attempt = 0; attempt < 12 && !selected; ++attempt) {
            click(at(110, 30));
            QThread::msleep(700);
            const QImage sheet = screenshot(u"selector"_s);
            const QRect lower(
                _window.left(), _window.top() + 90, _window.width(), _window.height() - 90);
            const QRect row = boxOf(sheet, raisedSurface, lower);
            if (row.isValid() && row.height() >= 40 && row.height() <= 70) {
                click(row.center());
                QThread::msleep(700);
            } else {
                xdo({ u"key"_s, u"Escape"_s });
                QThread::msleep(1000);
            }
            selected = pixelsOf(screenshot(u"picked"_s), success, appBar()) > 20;
        }
        QVERIFY2(selected, "the renderer could not be picked");

        // A tap on the first row casts it.
        click(at(300, 60 + 66 + 30));
        bool playing = false;
        for (int i = 0; i < 40 && !playing; ++i) {
            QThread::msleep(500);
            playing = pixelsOf(screenshot(u"casting"_s), success, controlBar()) > 8;
        }
        QVERIFY2(playing, "the control bar never said it plays");
        // The time runs: the position row changes from one look to the next.
        const QRect positionRow(
            controlBar().left(), controlBar().bottom() - 50, controlBar().width() / 2, 50);
        const QImage first = screenshot(u"time-1"_s).copy(positionRow);
        QThread::msleep(2200);
        const QImage second = screenshot(u"time-2"_s).copy(positionRow);
        QVERIFY2(first != second, "the time does not move");

        // Pause: the filled round button, the largest accent mark on the bar's first row.
        const QRect firstRow(controlBar().left() + controlBar().width() / 2, controlBar().top(),
            controlBar().width() / 2, 70);
        const QPoint button = centroidOf(screenshot(u"before-pause"_s), amberAccent, firstRow);
        QVERIFY(button.x() >= 0);
        click(button);
        bool paused = false;
        for (int i = 0; i < 20 && !paused; ++i) {
            QThread::msleep(500);
            paused = pixelsOf(screenshot(u"paused"_s), success, controlBar()) < 3;
        }
        QVERIFY2(paused, "pausing did not show");

        // Seek: a click at three quarters of the slider moves its thumb there.
        const QImage beforeSeek = screenshot(u"before-seek"_s);
        const QRect sliderRow(controlBar().left() + 60, controlBar().bottom() - 45,
            controlBar().width() - 60 - 200, 35);
        const QRect track = boxOf(beforeSeek, amberAccent, sliderRow);
        if (!track.isValid()) {
            while (_app->waitForReadyRead(300)) { }
            qWarning("%s", _app->readAll().constData());
        }
        QVERIFY(track.isValid());
        const int target = sliderRow.left() + sliderRow.width() * 3 / 4;
        click(QPoint(target, track.center().y()));
        QThread::msleep(1500);
        const QRect after = boxOf(screenshot(u"seeked"_s), amberAccent, sliderRow);
        QVERIFY2(after.right() > track.right() + 20, "the slider did not move");

        // Space, with the slider focused by the click: plays, and pauses again.
        xdo({ u"key"_s, u"space"_s });
        bool resumed = false;
        for (int i = 0; i < 20 && !resumed; ++i) {
            QThread::msleep(500);
            resumed = pixelsOf(screenshot(u"space-plays"_s), success, controlBar()) > 8;
        }
        QVERIFY2(resumed, "Space did not play");
        xdo({ u"key"_s, u"space"_s });
        bool pausedAgain = false;
        for (int i = 0; i < 20 && !pausedAgain; ++i) {
            QThread::msleep(500);
            pausedAgain = pixelsOf(screenshot(u"space-pauses"_s), success, controlBar()) < 3;
        }
        QVERIFY2(pausedAgain, "Space did not pause");
    }

    // The language drop-down of the settings page, opened with the pointer and walked with
    // the keys: its list is dark; Arabic mirrors the window, Chinese turns it back.
    void aPersonChoosesArabicThenChinese()
    {
        chooseLanguage(6, u"arabic"_s);
        // Mirrored: the cast mark, the accent square at the app bar's start, is on the right.
        const QImage arabic = screenshot(u"home-arabic"_s);
        const QRect bar = appBar();
        const QRect left(bar.left(), bar.top(), 60, bar.height());
        const QRect right(bar.right() - 60, bar.top(), 60, bar.height());
        QVERIFY2(pixelsOf(arabic, amberAccent, right) > pixelsOf(arabic, amberAccent, left),
            "Arabic did not mirror the window");
        chooseLanguage(4, u"chinese"_s);
        const QImage chinese = screenshot(u"home-chinese"_s);
        QVERIFY(pixelsOf(chinese, amberAccent, left) > pixelsOf(chinese, amberAccent, right));
    }

    void compactModeMakesTheWindowSmall()
    {
        click(at(_window.width() - 82, 30));
        QRect compact;
        for (int i = 0; i < 30 && compact.width() != 480; ++i) {
            QThread::msleep(200);
            compact = findWindow();
        }
        QCOMPARE(compact.size(), QSize(480, 480));
        _window = compact;
        const QImage image = screenshot(u"compact"_s);
        QVERIFY2(lightPixels(image, _window) < _window.width() * _window.height() / 25,
            "the compact window is light");
    }

    void closingDuringACastHidesToTheTrayWhichQuits()
    {
        xdo({ u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Lumivane$"_s, u"windowactivate"_s,
            u"--sync"_s });
        xdo({ u"key"_s, u"alt+F4"_s });
        QByteArray visible = "x";
        for (int i = 0; i < 30 && !visible.trimmed().isEmpty(); ++i) {
            QThread::msleep(200);
            visible.clear();
            xdo({ u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Lumivane$"_s }, &visible);
        }
        QVERIFY2(visible.trimmed().isEmpty(), "the window did not hide");
        QVERIFY(_app->state() != QProcess::NotRunning);
        screenshot(u"in-tray"_s);

        // The tray icon, at the end of the tray at the screen's top right; its menu's last
        // entry quits.
        click(QPoint(1268, 12));
        QThread::msleep(700);
        // The menu opens below the icon, right-aligned with the screen, and is dark too.
        const QImage menu = screenshot(u"tray-menu"_s);
        const QRect menuArea(1000, 30, 270, 90);
        QVERIFY2(lightPixels(menu, menuArea) < menuArea.width() * menuArea.height() / 10,
            "the tray menu is light");
        xdo({ u"key"_s, u"Up"_s });
        xdo({ u"key"_s, u"Return"_s });
        QVERIFY(_app->waitForFinished(20000));
        QCOMPARE(_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(_app->exitCode(), 0);
    }

private:
    // Opens the settings with the gear, the language list with a click, moves to the entry
    // `index` (0 is the system entry) with the keys and comes back with Escape.
    void chooseLanguage(int index, const QString& name)
    {
        const bool mirrored = _rightToLeft;
        const int width = _window.width();
        // The settings page has no receiver pill: its ready dot leaves the app bar.
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            click(at(mirrored ? 28 : width - 28, 30));
            QThread::msleep(800);
            opened = pixelsOf(screenshot(u"settings"_s), success, appBar()) == 0;
        }
        QVERIFY2(opened, "the settings page did not open");
        const int cardWidth = qMin(width - 32, 640);
        const int boxX = (width - cardWidth) / 2 + cardWidth - 12 - 100;
        click(at(mirrored ? width - boxX : boxX, 256 - 60 + 56));
        QThread::msleep(700);
        const QImage list = screenshot(u"language-list-"_s + name);
        QVERIFY(!list.isNull());
        QVERIFY2(lightPixels(list, _window) < _window.width() * _window.height() / 25,
            "the language list is light");
        // The keys walk from the current entry: closed and opened again with the pointer
        // out of the way, the list highlights the current entry, not the one under the pointer.
        xdo({ u"key"_s, u"Escape"_s });
        xdo({ u"mousemove"_s, QString::number(_window.left() + 4),
            QString::number(_window.bottom() - 4) });
        QThread::msleep(300);
        xdo({ u"key"_s, u"space"_s });
        QThread::msleep(500);
        const int steps = index - _languageIndex;
        for (int i = 0; i < qAbs(steps); ++i)
            xdo({ u"key"_s, steps > 0 ? u"Down"_s : u"Up"_s });
        xdo({ u"key"_s, u"Return"_s });
        QThread::msleep(800);
        _languageIndex = index;
        _rightToLeft = index == 6;
        screenshot(u"settings-"_s + name);
        xdo({ u"key"_s, u"Escape"_s });
        QThread::msleep(700);
    }

    int _languageIndex = 0;
    bool _rightToLeft = false;
};

QTEST_GUILESS_MAIN(TestWindowJourney)
#include "tst_window_journey.moc"
