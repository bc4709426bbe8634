/*
 * Tests `serve` as a running program and, separately, the key behind its stable URLs. The first
 * test starts the command on a free port, takes the URLs from its standard output, fetches them
 * over loopback and ends it with SIGTERM; it reads /proc, so it needs Linux. The key test calls
 * serveKey() on folders prepared with acceptable and unacceptable key files. The last test checks
 * that wrong arguments end the program with nothing on standard output.
 */
#include "app/cli/serve_command.h"
#include "support/http_test_client.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumivane;
using namespace lumivane::test;
using namespace Qt::StringLiterals;

namespace {
// Whether the process `pid` ignores `signal` (the SigIgn mask of /proc/PID/status).
bool ignoresSignal(qint64 pid, int signal)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The mask is hexadecimal, with bit `signal - 1` standing for the signal: SIGPIPE is 13 on
        // Linux, so bit 12, or 0x1000. mid(7) skips the label `SigIgn:`.
        if (line.startsWith("SigIgn:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    // A status that could not be read also counts as "not ignored", so the check fails rather than
    // passing unproven.
    return false;
}
// The rights of `path` as the octal mode bits.
int modeOf(const QString& path)
{
    // lstat() does not follow a link, so a link in place of the file would show its own mode and
    // not its target's.
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky. The -1
    // above cannot equal any such value.
    return int(info.st_mode & 07777);
}
// A pattern that repeats every 97 bytes, which does not line up with power-of-two buffer sizes: a
// block sent twice or out of place changes the comparison. With seed 'a' the values run from 97 to
// 193, so bytes beyond ASCII are included.
QByteArray content(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i % 97);
    return bytes;
}
} // namespace

// The built lumivane-cli, run as a user would: URLs on standard output, files fetched over
// loopback, SIGTERM for an orderly stop.
class TestCliServe : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_dir.isValid()); }

    void servesFilesUntilTerminated()
    {
        // A space and an upper-case extension in one name, no extension in the other: the URL
        // carries neither name, only a lower-case `.mkv` where there is one.
        const QString movie = _dir.filePath(u"Holiday Movie.MKV"_s);
        const QString plain = _dir.filePath(u"clip"_s);
        const QByteArray movieBytes = content(300000, 'a');
        const QByteArray plainBytes = content(1234, 'k');
        for (const auto& [path, bytes] :
            { std::pair { movie, movieBytes }, std::pair { plain, plainBytes } }) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }

        // Destroying a QProcess kills a child that is still running, so a check that fails midway
        // leaves no server behind.
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The temporary sessions that start-up purges must be a scratch tree, not the user's.
        environment.insert(u"TMPDIR"_s, _dir.path());
        // Puts the key file in the scratch tree as well; it is read back below from
        // data/Lumivane/serve.key.
        environment.insert(u"XDG_DATA_HOME"_s, _dir.filePath(u"data"_s));
        cli.setProcessEnvironment(environment);
        // -v: the server's own log line shows that it stopped in order.
        cli.start(QStringLiteral(LUMIVANE_CLI_PATH),
            { u"-v"_s, u"serve"_s, u"--port"_s, u"0"_s, movie, plain });
        QVERIFY(cli.waitForStarted());
        QStringList lines;
        // The macro evaluates the expression again and again for up to 10 seconds. Each read
        // returns only what arrived since the last one, so the lines are added up until two files
        // and the health address are there.
        QTRY_VERIFY_WITH_TIMEOUT(
            (lines
                += QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
                lines.size() >= 3),
            10000);
        QCOMPARE(lines.size(), 3);

        // Each line: the file's name, a tab, its URL.
        const QRegularExpression mediaLine(
            uR"(^([^\t]+)\t(http://[0-9.]+:(\d+)/media/([0-9a-f]{32})/video(\.mkv)?)$)"_s);
        // Groups: 1 the name, 2 the whole URL, 3 the port, 4 the id of 32 hexadecimal digits, 5
        // the extension if any.
        const auto first = mediaLine.match(lines[0]);
        const auto second = mediaLine.match(lines[1]);
        QVERIFY2(first.hasMatch(), qPrintable(lines[0]));
        QVERIFY2(second.hasMatch(), qPrintable(lines[1]));
        QCOMPARE(first.captured(1), u"Holiday Movie.MKV"_s);
        QCOMPARE(second.captured(1), u"clip"_s);
        QCOMPARE(first.captured(5), u".mkv"_s);
        QCOMPARE(second.captured(5), QString());
        // The id is the path's HMAC under the key the command made for this user.
        const QString keyFile = _dir.filePath(u"data/Lumivane/serve.key"_s);
        QCOMPARE(modeOf(keyFile), 0600);
        // serveKey() takes the folder, not the file. The test computes the id itself from the
        // stored key and the same path; a match shows that the running program used that key.
        QCOMPARE(first.captured(4), serveMediaId(movie, serveKey(QFileInfo(keyFile).path())));
        QVERIFY(first.captured(4) != second.captured(4));
        const quint16 port = quint16(first.captured(3).toUInt());
        QVERIFY2(lines[2].startsWith(u"health\t"_s)
                && lines[2].endsWith(u':' + first.captured(3) + u"/health"),
            qPrintable(lines[2]));

        // The advertised host may be a LAN address; the test talks to loopback only.
        const auto movieResponse
            = HttpTestClient::fetch(port, "GET", QUrl(first.captured(2)).path().toUtf8());
        QVERIFY(movieResponse);
        QCOMPARE(
            movieResponse->header("Content-Type"), std::optional<QByteArray>("video/x-matroska"));
        QVERIFY(movieResponse->body == movieBytes);
        // A television that stops a film leaves sendfile writing into a closed connection,
        // which raises SIGPIPE: a server serving files must ignore it, or the first such
        // reader ends the whole program.
        QVERIFY2(ignoresSignal(cli.processId(), SIGPIPE), "SIGPIPE would end the server");
        // A range without a start asks for the last bytes: 34 of 1234 are offsets 1200 to 1233,
        // answered with 206 (partial content).
        const auto plainRange = HttpTestClient::fetch(
            port, "GET", QUrl(second.captured(2)).path().toUtf8(), { { "Range", "bytes=-34" } });
        QVERIFY(plainRange);
        QCOMPARE(plainRange->status, 206);
        QCOMPARE(plainRange->body, plainBytes.right(34));
        const auto health = HttpTestClient::fetch(port, "GET", "/health");
        QVERIFY(health);
        QCOMPARE(health->body,
            QByteArray(R"({"status":"ok","app":"Lumivane","mediaCount":2,"hlsSessions":0})"));

        ::kill(pid_t(cli.processId()), SIGTERM);
        QVERIFY(cli.waitForFinished(10000));
        // The program has to catch the signal and exit by itself: a process killed by it would
        // give CrashExit. The code follows the shell's convention, 128 + 15 = 143.
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 128 + SIGTERM);
        QVERIFY(cli.readAllStandardError().contains("Serveur HTTP arrêté"));
        // The port no longer answers once the process is gone.
        QVERIFY(!HttpTestClient::fetch(port, "GET", "/health"));
    }

    // The key keeps URLs stable across runs; a key file that is not plainly the user's own is
    // never used (another user could read or have chosen it).
    void serveKeyIsPrivateAndStable_data()
    {
        QTest::addColumn<QString>("existing");
        // Whether serveKey() must return the key already in the file. The "none yet" row never
        // reads it.
        QTest::addColumn<bool>("kept");
        QTest::newRow("none yet") << QString() << true;
        QTest::newRow("own key, too wide") << u"own-0644"_s << true;
        QTest::newRow("another user's") << u"other-user"_s << false;
        QTest::newRow("wrong size") << u"short"_s << false;
        QTest::newRow("a link") << u"link"_s << false;
    }
    void serveKeyIsPrivateAndStable()
    {
        QFETCH(QString, existing);
        QFETCH(bool, kept);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"serve.key"_s);
        // 32 bytes is the length serveKey() returns, so this key can be refused only for its owner
        // or for being a link, not for its size.
        const QByteArray planted(32, 'k');
        const auto plant = [&](const QByteArray& bytes) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            // Mode 0644: others can read it, which is too wide for a secret.
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        };
        if (existing == u"own-0644" || existing == u"other-user")
            plant(planted);
        // Giving a file to another user takes root's rights, so this row needs them.
        if (existing == u"other-user")
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        if (existing == u"short")
            plant("abc");
        // The target holds a key of the right size, so the link itself is the only reason left to
        // refuse it.
        if (existing == u"link") {
            QFile target(folder.filePath(u"elsewhere"_s));
            QVERIFY(target.open(QIODevice::WriteOnly));
            target.write(planted);
            target.close();
            QVERIFY(QFile::link(target.fileName(), path));
        }

        const QByteArray first = serveKey(folder.path());
        QCOMPARE(first.size(), 32);
        // With nothing planted, a second call must return the same key, which shows that the first
        // one stored it.
        if (existing.isEmpty()) {
            QCOMPARE(serveKey(folder.path()), first);
            QCOMPARE(modeOf(path), 0600);
        } else {
            // A refused key is replaced by another one of 32 bytes. The user's own key survives,
            // but loses the read rights of group and others.
            QCOMPARE(first == planted, kept);
            if (kept)
                QCOMPARE(QFileInfo(path).permissions()
                        & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                    QFileDevice::Permissions());
        }
        // The folder counts too: anyone able to write in it could replace the key file.
        QCOMPARE(modeOf(folder.path()), 0700);
        // The same path under another key gives another id, so an id cannot be worked out from the
        // path alone.
        QVERIFY(serveMediaId(u"/a"_s, first) != serveMediaId(u"/a"_s, QByteArray(32, 'x')));
    }

    void badArgumentsExitWithTwo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QString missing = u"/nonexistent/lumivane/file.mkv"_s;
        QTest::newRow("no file") << QStringList {} << u"nothing to serve"_s;
        // The path does not exist, yet the port is what gets reported: options are checked before
        // any file is.
        QTest::newRow("port not a number") << QStringList { u"--port"_s, u"abc"_s, missing }
                                           << u"invalid value 'abc' for --port"_s;
        // 65535 is the highest port, so this is the first value beyond it. No file is given
        // either, and the bad value is the error reported.
        QTest::newRow("port too large")
            << QStringList { u"--port"_s, u"65536"_s } << u"invalid value '65536' for --port"_s;
        QTest::newRow("port missing")
            << QStringList { u"--port"_s } << u"missing value for --port"_s;
        QTest::newRow("unknown option")
            << QStringList { u"--hls-typo"_s } << u"unknown option --hls-typo"_s;
    }

    void badArgumentsExitWithTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QProcess cli;
        cli.start(QStringLiteral(LUMIVANE_CLI_PATH), QStringList { u"serve"_s } + arguments);
        QVERIFY(cli.waitForFinished(10000));
        // 2 stands for wrong usage, apart from the 1 used for a file that cannot be served.
        QCOMPARE(cli.exitCode(), 2);
        QVERIFY(cli.readAllStandardOutput().isEmpty());
        const QString errors = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(errors.contains(u"lumivane-cli serve: "_s + message), qPrintable(errors));
    }
};

QTEST_GUILESS_MAIN(TestCliServe)
#include "tst_cli_serve.moc"
