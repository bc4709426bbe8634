/*
 * Runs lumivane-cli as a child process on paths it cannot use and compares its exit code, standard
 * output and standard error. The three table-driven tests look at the plain message across
 * commands, the JSON form of `probe`, and the log lines behind the message. All of them get their
 * path from make(), which builds the fixtures in one temporary folder shared by the whole class. A
 * fixture may therefore already exist from an earlier row when it is asked for again.
 */
#include "support/cli_run.h"
#include "support/network_namespace.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumivane;
using namespace lumivane::test;
using namespace Qt::StringLiterals;

namespace {
// The first five can be refused from the path's type or rights; `notMedia` is an ordinary readable
// file that only a look at its content can reject.
enum class Fixture { missing, directory, fifo, device, unreadable, notMedia };
} // namespace
// Lets the enum travel in a test column. The macro has to stand outside any namespace, which is
// why the anonymous one is closed first.
Q_DECLARE_METATYPE(Fixture)

// A file that cannot be used gets the same precise message from probe, serve and serve --hls,
// before any server or FFmpeg job starts.
class TestCliFileErrors : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;

    // The path of the fixture, created on first use.
    QString make(Fixture fixture)
    {
        switch (fixture) {
        case Fixture::missing:
            return _dir.filePath(u"absent.mkv"_s);
        case Fixture::directory:
            return _dir.path();
        case Fixture::fifo: {
            // On later rows the pipe is already there and mkfifo() fails without changing it, so
            // its result is not looked at. Opening a pipe for reading blocks until a writer
            // appears, so a command that simply opened this path would hang.
            const QString path = _dir.filePath(u"pipe.mkv"_s);
            ::mkfifo(path.toUtf8().constData(), 0600);
            return path;
        }
        case Fixture::device:
            return u"/dev/zero"_s;
        case Fixture::unreadable: {
            const QString path = _dir.filePath(u"secret.mkv"_s);
            QFile file(path);
            // For an ordinary user the second call cannot open the file, as the first took all
            // rights away; the content written then is still in place.
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(4096, 'v'));
            file.close();
            // Takes every right away, the owner's included, and so must come after the write.
            QFile::setPermissions(path, QFileDevice::Permissions());
            return path;
        }
        case Fixture::notMedia: {
            const QString path = _dir.filePath(u"notes.txt"_s);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("these are notes, not a film\n");
            return path;
        }
        }
        // Every enumerator returns above; this line only gives the function a value on all paths.
        return {};
    }

private Q_SLOTS:
    // When this fails Qt Test runs none of the other tests, so make() can count on the folder.
    void initTestCase() { QVERIFY(_dir.isValid()); }

    void sameMessageInEveryCommand_data()
    {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QStringList>("command");
        // `%1` stands for the path. QString::arg() replaces every occurrence, so the "not media"
        // message receives it twice from one call.
        QTest::addColumn<QString>("message");
        const struct
        {
            const char* name;
            Fixture fixture;
            QString message;
        } cases[] = {
            { "missing", Fixture::missing, u"%1: no such file"_s },
            { "directory", Fixture::directory, u"%1: not a regular file"_s },
            { "fifo", Fixture::fifo, u"%1: not a regular file"_s },
            { "device", Fixture::device, u"%1: not a regular file"_s },
            { "unreadable", Fixture::unreadable, u"%1: permission denied"_s },
            { "not media", Fixture::notMedia,
                u"%1: not a readable media file (ffprobe: %1: Invalid data found when processing input)"_s },
        };
        // Port 0 lets the system choose a free port. The number of arguments matters too: the loop
        // below recognises plain serve by its three (`serve --port 0`), against one for probe and
        // four for serve --hls.
        const struct
        {
            const char* name;
            QStringList arguments;
        } commands[] = {
            { "probe", { u"probe"_s } },
            { "serve", { u"serve"_s, u"--port"_s, u"0"_s } },
            { "serve --hls", { u"serve"_s, u"--port"_s, u"0"_s, u"--hls"_s } },
        };
        // Six fixtures times three commands, less the one pair skipped, give 17 rows.
        for (const auto& c : cases) {
            for (const auto& command : commands) {
                // Plain serve publishes any readable file as it is; it probes nothing.
                if (c.fixture == Fixture::notMedia && command.arguments.size() == 3)
                    continue;
                QTest::addRow("%s, %s", c.name, command.name)
                    << c.fixture << command.arguments << c.message;
            }
        }
    }
    void sameMessageInEveryCommand()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QStringList, command);
        QFETCH(QString, message);
        const QString path = make(fixture);
        // `<<` appends the path to `command` as well; afterwards only command.first(), the
        // command's name, is read from it.
        QStringList arguments = command << path;
        // Root reads every file: drop the capabilities that let it, as a user would be.
        if (fixture == Fixture::unreadable && ::geteuid() == 0) {
            const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
            LUMIVANE_REQUIRE_PREREQUISITE(!setpriv.isEmpty(), "needs setpriv (util-linux) as root");
            // Capabilities missing from the bounding set are not regained when root executes a
            // program, so the command meets the file's rights like anyone else. The `--` ends
            // setpriv's own options; what follows is the program to run and its arguments.
            arguments = QStringList { u"--bounding-set=-dac_override,-dac_read_search"_s, u"--"_s,
                QString::fromUtf8(LUMIVANE_CLI_PATH) }
                + arguments;
        }
        QProcessEnvironment environment = quietCliEnvironment();
        environment.insert(u"TMPDIR"_s, _dir.path());
        // The condition must match the one above: in that case `arguments` begins with options for
        // setpriv, not for lumivane-cli.
        const CliRun run = fixture == Fixture::unreadable && ::geteuid() == 0
            ? runProgram(QStandardPaths::findExecutable(u"setpriv"_s), arguments, environment)
            : runCli(arguments, 60000, environment);
        // 1 reports a file that cannot be used; wrong usage exits with 2.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        // The message alone: no log lines around it in the default output.
        QCOMPARE(
            run.err, u"lumivane-cli "_s + command.first() + u": "_s + message.arg(path) + u'\n');
    }

    void probeJsonPrintsAnErrorObject_data()
    {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QString>("code");
        QTest::newRow("missing") << Fixture::missing << u"notFound"_s;
        QTest::newRow("directory") << Fixture::directory << u"notRegularFile"_s;
        QTest::newRow("not media") << Fixture::notMedia << u"notMediaFile"_s;
    }
    void probeJsonPrintsAnErrorObject()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QString, code);
        const QString path = make(fixture);
        const CliRun run = runCli({ u"probe"_s, u"--json"_s, path });
        QCOMPARE(run.exitCode, 1);
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // QJsonObject::keys() is sorted, so the expected names are in alphabetical order.
        // Comparing the whole list also fails on an extra key.
        QCOMPARE(object.keys(), (QStringList { u"error"_s, u"file"_s, u"message"_s }));
        QCOMPARE(object[u"file"_s].toString(), path);
        QCOMPARE(object[u"error"_s].toString(), code);
        // With --json the message still goes to standard error, and both streams must tell the
        // same story.
        QVERIFY(run.err.contains(object[u"message"_s].toString()));
    }

    // The diagnostic lines behind the message appear only when asked for, with their
    // component's tag.
    void diagnosticsOnlyWhenAsked_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("rules"); // QT_LOGGING_RULES; empty: unset
        QTest::addColumn<bool>("shown");
        QTest::newRow("default") << QStringList {} << QString() << false;
        QTest::newRow("-v before the command") << QStringList { u"-v"_s } << QString() << true;
        QTest::newRow("--verbose after it") << QStringList { u"--verbose"_s } << QString() << true;
        // Turns on the info level of one logging category through Qt's own variable, with no
        // option on the command line.
        QTest::newRow("QT_LOGGING_RULES")
            << QStringList {} << u"lumivane.DesktopFfmpegBackend.info=true"_s << true;
    }
    void diagnosticsOnlyWhenAsked()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, rules);
        QFETCH(bool, shown);
        const QString path = make(Fixture::notMedia);
        QProcessEnvironment environment = quietCliEnvironment();
        if (!rules.isEmpty())
            environment.insert(u"QT_LOGGING_RULES"_s, rules);
        QStringList arguments { u"probe"_s, path };
        // `-v` goes before the command and `--verbose` after the path, so both positions are
        // covered. value(0) gives an empty string for the row without options, where first() would
        // need an element.
        if (options.value(0) == u"-v")
            arguments = options + arguments;
        else
            arguments += options;
        const CliRun run = runCli(arguments, 60000, environment);
        QCOMPARE(run.exitCode, 1);
        const QString line = u"lumivane.DesktopFfmpegBackend: ffprobe exitCode=1 pour "_s + path;
        QVERIFY2(run.err.contains(line) == shown, qPrintable(run.err));
        // When nothing should be shown, the full line above could be missing merely because its
        // wording changed; this shorter text would still be found.
        QVERIFY2(run.err.contains(u"ffprobe exitCode"_s) == shown, qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestCliFileErrors)
#include "tst_cli_file_errors.moc"
