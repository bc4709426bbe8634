// lumivane-cli serve --hls FILE, end to end: the real executable, the real ffmpeg, HTTP on
// loopback.

#include "support/http_get.h"
#include "support/media_clips.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <unistd.h>

using namespace lumivane;
using lumivane::test::httpGet;
using lumivane::test::HttpResult;
using namespace Qt::StringLiterals;

// Each test starts its own process and gives it a fresh QTemporaryDir as TMPDIR, so whatever
// session directories turn up there belong to that run alone.
class TestCliServeHls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // QSKIP here leaves out every test of the class when the clips could not be made. With
        // LUMIVANE_REQUIRE_INTEGRATION=1 the same condition is a failure, so a run that must cover
        // this cannot pass by skipping.
        if (!test::mediaClips().ready()) {
            if (qEnvironmentVariableIntValue("LUMIVANE_REQUIRE_INTEGRATION") == 1)
                QFAIL(qPrintable(test::mediaClips().error));
            QSKIP(qPrintable(test::mediaClips().error));
        }
    }

    void servesThePlaylistUntilTerminated();
    void unreadableFileExitsWithAnError();
    void audioFileIsRefusedInPlainWords();
};

void TestCliServeHls::servesThePlaylistUntilTerminated()
{
    QTemporaryDir temp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TMPDIR"_s, temp.path());
    QProcess cli;
    cli.setProcessEnvironment(environment);
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The real address
    // is then read from the output.
    const QStringList arguments { u"serve"_s, u"--port"_s, u"0"_s, u"--hls"_s,
        test::mediaClips().hevcAc3Mkv };
    cli.start(QString::fromUtf8(LUMIVANE_CLI_PATH), arguments);
    QVERIFY(cli.waitForStarted(5000));

    QStringList lines;
    // One read may bring half a line or both lines at once, so the inner loop takes complete lines
    // only. When the process ends or stays silent for 60 seconds the loop stops, and the count
    // below fails.
    while (lines.size() < 2 && cli.waitForReadyRead(60000)) {
        while (cli.canReadLine())
            lines << QString::fromUtf8(cli.readLine()).trimmed();
    }
    QCOMPARE(lines.size(), 2);
    // The playlist's line is labelled with the file's name.
    QVERIFY2(lines[0].startsWith(u"hevc_ac3.mkv (HLS)\t"_s), qPrintable(lines[0]));
    const QString playlistUrl = lines[0].section(u'\t', -1);
    const QString healthUrl = lines[1].section(u'\t', -1);
    QVERIFY2(playlistUrl.endsWith(u"/index.m3u8"_s), qPrintable(playlistUrl));
    QVERIFY(healthUrl.endsWith(u"/health"_s));
    QCOMPARE(QUrl(playlistUrl).host(), QUrl(healthUrl).host());

    const HttpResult playlist = httpGet(playlistUrl);
    QCOMPARE(playlist.status, 200);
    QVERIFY(playlist.body.contains(".ts"));
    // The directory name ends in the effective user id, as in lumivane_hls_sessions-1000. Seeing
    // one session here gives the last check its meaning: an empty list would also come from a
    // directory that was never made.
    const QDir sessions(temp.filePath(u"lumivane_hls_sessions-%1"_s.arg(::geteuid())));
    QCOMPARE(sessions.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    QVERIFY(cli.waitForFinished(15000));
    // A process killed by the signal itself would be reported as CrashExit. A normal exit with 128
    // + 15 = 143 shows that the program caught SIGTERM and ended on its own terms.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 128 + SIGTERM);
    QCOMPARE(sessions.entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList {});
}

void TestCliServeHls::unreadableFileExitsWithAnError()
{
    QTemporaryDir temp;
    const QString broken = temp.filePath(u"broken.mkv"_s);
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The name says Matroska but the content is 2048 times the letter x, so only reading the file
    // can reveal that it is no media.
    file.write(QByteArray(2048, 'x'));
    file.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TMPDIR"_s, temp.path());
    QProcess cli;
    cli.setProcessEnvironment(environment);
    const QStringList arguments { u"serve"_s, u"--port"_s, u"0"_s, u"--hls"_s, broken };
    cli.start(QString::fromUtf8(LUMIVANE_CLI_PATH), arguments);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 1);
    QVERIFY(cli.readAllStandardOutput().isEmpty());
    const QString errors = QString::fromUtf8(cli.readAllStandardError());
    // The expected text stops after "ffprobe: ", which leaves the tool's own wording free to vary.
    QVERIFY2(errors.contains(
                 u"lumivane-cli serve: %1: not a readable media file (ffprobe: "_s.arg(broken)),
        qPrintable(errors));
}

// An audio file has no picture to send: said in plain words, with no exception text.
void TestCliServeHls::audioFileIsRefusedInPlainWords()
{
    QTemporaryDir temp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TMPDIR"_s, temp.path());
    QProcess cli;
    cli.setProcessEnvironment(environment);
    const QStringList arguments { u"serve"_s, u"--port"_s, u"0"_s, u"--hls"_s,
        test::mediaClips().coverArtM4a };
    cli.start(QString::fromUtf8(LUMIVANE_CLI_PATH), arguments);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 1);
    const QString errors = QString::fromUtf8(cli.readAllStandardError());
    // The message has to end in the bare file name, not the full path given on the command line.
    QVERIFY2(errors.contains(u"The file has no video stream: "_s
                 + QFileInfo(test::mediaClips().coverArtM4a).fileName()),
        qPrintable(errors));
    QVERIFY2(!errors.contains(u"CastException"_s), qPrintable(errors));
}

QTEST_GUILESS_MAIN(TestCliServeHls)
#include "tst_cli_serve_hls.moc"
