// What lumivane-cli serve leaves behind when it ends abruptly, and what it does to the files
// of another instance running beside it: the real executable, the real ffmpeg.

#include "support/http_get.h"
#include "support/media_clips.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace lumivane;
using lumivane::test::httpGet;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The pids of the living (not zombie) processes whose parent is `parent` and whose command
// name is `name`.
QList<qint64> childrenNamed(qint64 parent, const QByteArray& name)
{
    QList<qint64> found;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the command name may hold spaces, the last ')' ends it.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest[0] == "Z")
            continue;
        if (line.mid(open + 1, close - open - 1) == name && rest[1].toLongLong() == parent)
            found << pid;
    }
    return found;
}

bool isGone(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

// Starts `serve --port 0 --hls file` with TMPDIR at `temporaryDirectory` and returns the
// playlist URL of its first output line, or an empty text when none came in time.
QString startHlsServe(QProcess& cli, const QString& temporaryDirectory, const QString& file)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TMPDIR"_s, temporaryDirectory);
    cli.setProcessEnvironment(environment);
    cli.start(QString::fromUtf8(LUMIVANE_CLI_PATH),
        { u"serve"_s, u"--port"_s, u"0"_s, u"--hls"_s, file });
    if (!cli.waitForStarted(5000))
        return {};
    while (!cli.canReadLine() && cli.waitForReadyRead(60000)) { }
    // "NAME (HLS)<tab>URL": the URL is the last field.
    return QString::fromUtf8(cli.readLine()).trimmed().section(u'\t', -1);
}

// Starts `serve --port 0` on a small file and returns its last line (the /health URL),
// printed once the server runs, after its start-up purge.
QString startServe(QProcess& cli, const QString& temporaryDirectory)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TMPDIR"_s, temporaryDirectory);
    cli.setProcessEnvironment(environment);
    cli.start(QString::fromUtf8(LUMIVANE_CLI_PATH),
        { u"serve"_s, u"--port"_s, u"0"_s, test::mediaClips().h264AacMp4 });
    if (!cli.waitForStarted(5000))
        return {};
    QStringList lines;
    while (lines.size() < 2 && cli.waitForReadyRead(30000)) {
        while (cli.canReadLine())
            lines << QString::fromUtf8(cli.readLine()).trimmed();
    }
    return lines.value(1).section(u'\t', -1);
}

} // namespace

class TestCliServeLifetime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!test::mediaClips().ready()) {
            if (qEnvironmentVariableIntValue("LUMIVANE_REQUIRE_INTEGRATION") == 1)
                QFAIL(qPrintable(test::mediaClips().error));
            QSKIP(qPrintable(test::mediaClips().error));
        }
        // Two minutes of MPEG-2: a Cast plan re-encodes it, so FFmpeg is still at work for
        // seconds after the playlist is ready.
        QString error;
        const QStringList arguments { u"-f"_s, u"lavfi"_s, u"-i"_s,
            u"testsrc2=size=640x360:rate=25"_s, u"-t"_s, u"120"_s, u"-c:v"_s, u"mpeg2video"_s,
            u"-q:v"_s, u"8"_s };
        const std::optional<QString> clip = test::makeClip(u"long_mpeg2.mkv"_s, arguments, &error);
        QVERIFY2(clip, qPrintable(error));
        _longClip = *clip;
    }

    // kill -KILL runs no clean-up in the program: its FFmpeg must not go on transcoding.
    void ffmpegDiesWithAKilledCli()
    {
        QTemporaryDir temp;
        QProcess cli;
        const QString playlist = startHlsServe(cli, temp.path(), _longClip);
        QVERIFY2(playlist.endsWith(u"/index.m3u8"_s), qPrintable(playlist));
        const QList<qint64> ffmpeg = childrenNamed(cli.processId(), "ffmpeg");
        QCOMPARE(ffmpeg.size(), 1);
        // Also when the check fails: no transcoder of this test outlives it.
        const auto reap = qScopeGuard([&] { ::kill(static_cast<pid_t>(ffmpeg.first()), SIGKILL); });

        ::kill(static_cast<pid_t>(cli.processId()), SIGKILL);
        QVERIFY(cli.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(isGone(ffmpeg.first()), 2000);
    }

    // The window and the command line run side by side: a second instance's start-up purge
    // must leave the first one's session alone, and a killed instance's files go at the
    // next start.
    void anotherInstanceKeepsItsSession()
    {
        QTemporaryDir temp;
        QProcess first;
        const QString playlist = startHlsServe(first, temp.path(), _longClip);
        QVERIFY2(playlist.endsWith(u"/index.m3u8"_s), qPrintable(playlist));
        const QDir root(temp.filePath(u"lumivane_hls_sessions-%1"_s.arg(::geteuid())));
        const QStringList firstDirectories
            = root.entryList({ u"process-%1-*"_s.arg(first.processId()) }, QDir::Dirs);
        QCOMPARE(firstDirectories.size(), 1);

        QProcess second;
        QVERIFY(startServe(second, temp.path()).endsWith(u"/health"_s));
        QCOMPARE(httpGet(playlist).status, 200);
        QCOMPARE(
            httpGet(QString(playlist).replace(u"index.m3u8"_s, u"seg_00000.ts"_s)).status, 200);

        ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
        QVERIFY(root.exists(firstDirectories.first()));
        QProcess third;
        QVERIFY(startServe(third, temp.path()).endsWith(u"/health"_s));
        QVERIFY(!root.exists(firstDirectories.first()));

        for (QProcess* cli : { &second, &third }) {
            ::kill(static_cast<pid_t>(cli->processId()), SIGTERM);
            QVERIFY(cli->waitForFinished(15000));
            QCOMPARE(cli->exitCode(), 128 + SIGTERM);
        }
    }

private:
    QString _longClip;
};

QTEST_GUILESS_MAIN(TestCliServeLifetime)
#include "tst_cli_serve_lifetime.moc"
