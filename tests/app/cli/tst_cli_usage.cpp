/*
 * Runs the built program once for each table row and compares its exit code, standard output and
 * standard error with what the row expects. Each _data slot fills a table, and Qt Test then calls
 * the slot of the same name once per row, where QFETCH must use the same column names and types.
 * Everything goes through runCli, whose CliRun holds the three results. Help, usage and operand
 * texts are matched as fragments, so wording around them may change, while the version line is
 * compared whole. No state passes from one row to the next.
 */
#include "support/cli_run.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace lumivane;
using namespace lumivane::test;
using namespace Qt::StringLiterals;

// The built lumivane-cli as a user of git or curl meets it: help on standard output, usage
// errors named on standard error with exit code 2, `--` ending the options. Nothing here
// reaches discovery: every discover run is rejected before it starts.
class TestCliUsage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void helpGoesToStandardOutput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected");
        // The leading newline and two spaces tie a command name to the start of an indented line,
        // so a mention in running text does not count as being listed.
        const QStringList program { u"Usage: lumivane-cli"_s, u"\n  discover "_s, u"\n  serve "_s,
            u"\n  probe "_s, u"--version"_s, u"--verbose"_s };
        const QStringList discover { u"Usage: lumivane-cli discover [options]"_s, u"--seconds N"_s,
            u"[default: 8]"_s, u"--json"_s, u"5-7 s"_s };
        const QStringList serve { u"Usage: lumivane-cli serve [options] [FILE...]"_s, u"--port N"_s,
            u"[default: 8089]"_s, u"--hls FILE"_s };
        QTest::newRow("--help") << QStringList { u"--help"_s } << program;
        QTest::newRow("-h") << QStringList { u"-h"_s } << program;
        QTest::newRow("help") << QStringList { u"help"_s } << program;
        QTest::newRow("help discover") << QStringList { u"help"_s, u"discover"_s } << discover;
        QTest::newRow("discover --help") << QStringList { u"discover"_s, u"--help"_s } << discover;
        // The help option is honoured even after another option and its value, and discovery does
        // not start.
        QTest::newRow("help after an option")
            << QStringList { u"discover"_s, u"--seconds"_s, u"2"_s, u"-h"_s } << discover;
        QTest::newRow("serve --help") << QStringList { u"serve"_s, u"--help"_s } << serve;
        QTest::newRow("help probe")
            << QStringList { u"help"_s, u"probe"_s }
            << QStringList { u"Usage: lumivane-cli probe [options] FILE"_s, u"--json"_s };
    }
    void helpGoesToStandardOutput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        const CliRun run = runCli(arguments, 10000);
        QCOMPARE(run.exitCode, 0);
        // Nothing at all may reach standard error, so that help can be piped cleanly.
        QCOMPARE(run.err, QString());
        for (const QString& text : expected)
            QVERIFY2(run.out.contains(text), qPrintable(text + u"\n---\n"_s + run.out));
    }

    void versionIsTheProjectVersion_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--version") << QStringList { u"--version"_s };
        QTest::newRow("version") << QStringList { u"version"_s };
    }
    void versionIsTheProjectVersion()
    {
        QFETCH(QStringList, arguments);
        // The expected version is read from the project's CMakeLists.txt at run time, so raising
        // the version needs no edit here.
        QFile cmake(QStringLiteral(LUMIVANE_TESTS_SOURCE_DIR) + u"/../CMakeLists.txt"_s);
        QVERIFY(cmake.open(QIODevice::ReadOnly));
        // The pattern needs the name and VERSION on one line, separated by single spaces:
        // "project(Lumivane VERSION 1.2.3" captures 1.2.3. If that line is laid out differently,
        // the hasMatch check fails before any run.
        const auto match = QRegularExpression(uR"(project\(Lumivane VERSION ([0-9.]+))"_s)
                               .match(QString::fromUtf8(cmake.readAll()));
        QVERIFY(match.hasMatch());
        const CliRun run = runCli(arguments, 10000);
        QCOMPARE(run.exitCode, 0);
        // An exact match: one line, one newline, nothing before or after it.
        QCOMPARE(run.out, u"lumivane-cli "_s + match.captured(1) + u'\n');
    }

    void usageErrorsNameWhatIsWrong_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing value") << QStringList { u"discover"_s, u"--seconds"_s }
                                       << u"lumivane-cli discover: missing value for --seconds"_s;
        QTest::newRow("unknown option") << QStringList { u"discover"_s, u"--bogus"_s }
                                        << u"lumivane-cli discover: unknown option --bogus"_s;
        // 0 lies just below the accepted range of 1 to 3600. The row also covers the --name=value
        // spelling, where the others pass the value as a separate argument.
        QTest::newRow("seconds out of range")
            << QStringList { u"discover"_s, u"--seconds=0"_s }
            << u"invalid value '0' for --seconds (expected a whole number from 1 to 3600)"_s;
        QTest::newRow("discover takes no operand") << QStringList { u"discover"_s,
            u"tv"_s } << u"lumivane-cli discover: unexpected argument tv"_s;
        // The operand x would be a missing file, which gives exit code 1 elsewhere. Code 2 shows
        // that the port is refused first.
        QTest::newRow("port not a number") << QStringList { u"serve"_s, u"--port"_s, u"abc"_s,
            u"x"_s } << u"invalid value 'abc' for --port"_s;
        QTest::newRow("nothing to serve")
            << QStringList { u"serve"_s } << u"lumivane-cli serve: nothing to serve"_s;
        QTest::newRow("two HLS files") << QStringList { u"serve"_s, u"--hls"_s, u"a"_s, u"--hls"_s,
            u"b"_s } << u"--hls may be given only once"_s;
        QTest::newRow("probe without a file")
            << QStringList { u"probe"_s, u"--json"_s } << u"lumivane-cli probe: missing FILE"_s;
        // 75 cannot be the seconds part of M:SS, so 1:75 is refused and not carried over to 2:15.
        QTest::newRow("start that is no position")
            << QStringList { u"cast"_s, u"--to"_s, u"tv"_s, u"--start"_s, u"1:75"_s, u"x.mkv"_s }
            << u"lumivane-cli cast: invalid value '1:75' for --start (expected seconds, M:SS or "
               "H:MM:SS, such as 90, 1:30 or 01:02:03)"_s;
        // Either option is fine alone and 90 is a valid position, so only the combination can be
        // at fault.
        QTest::newRow("start and from-start") << QStringList {
            u"cast"_s, u"--to"_s, u"tv"_s, u"--start"_s, u"90"_s, u"--from-start"_s, u"x.mkv"_s
        } << u"--start and --from-start cannot be given together"_s;
        QTest::newRow("unknown command")
            << QStringList { u"cast-all"_s } << u"lumivane-cli unknown command 'cast-all'"_s;
        QTest::newRow("unknown program option")
            << QStringList { u"--bogus"_s, u"probe"_s } << u"lumivane-cli unknown option --bogus"_s;
        QTest::newRow("help for an unknown command")
            << QStringList { u"help"_s, u"cast-all"_s } << u"unknown command 'cast-all'"_s;
        // With no arguments the usage text appears, but as an error: on standard error with code
        // 2, where the help command writes it to standard output with code 0.
        QTest::newRow("no command") << QStringList {} << u"Usage: lumivane-cli"_s;
    }
    void usageErrorsNameWhatIsWrong()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const CliRun run = runCli(arguments, 10000);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    }

    // After `--` an argument that looks like an option is an operand, in every command.
    void doubleDashEndsTheOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The code varies by row. A command that takes files accepts the operand and then finds no
        // such file, which is 1. One that takes no operand, or does not know the name, reports a
        // usage error, which is 2.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("probe") << QStringList { u"probe"_s, u"--"_s, u"--json"_s } << 1
                               << u"lumivane-cli probe: --json: no such file"_s;
        QTest::newRow("serve") << QStringList { u"serve"_s, u"--"_s, u"--port"_s } << 1
                               << u"lumivane-cli serve: --port: no such file"_s;
        // Only what follows the marker loses its option meaning: --port 0 is still read as an
        // option, while -h becomes a file name and prints no help.
        QTest::newRow("serve option before --") << QStringList { u"serve"_s, u"--port"_s, u"0"_s,
            u"--"_s, u"-h"_s } << 1 << u"lumivane-cli serve: -h: no such file"_s;
        QTest::newRow("help") << QStringList { u"help"_s, u"--"_s, u"--bogus"_s } << 2
                              << u"unknown command '--bogus'"_s;
        QTest::newRow("discover") << QStringList { u"discover"_s, u"--"_s, u"--json"_s } << 2
                                  << u"lumivane-cli discover: unexpected argument --json"_s;
        // Without the marker -h would ask for help, so the complaint about an argument proves that
        // it was taken as an operand.
        QTest::newRow("version") << QStringList { u"version"_s, u"--"_s, u"-h"_s } << 2
                                 << u"lumivane-cli version: unexpected argument -h"_s;
    }
    void doubleDashEndsTheOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const CliRun run = runCli(arguments, 10000);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestCliUsage)
#include "tst_cli_usage.moc"
