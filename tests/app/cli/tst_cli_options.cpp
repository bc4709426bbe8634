/*
 * Tests the option parser, the cleaning of text for the terminal and the generated help by calling
 * the functions directly, without starting a program. The parser rows use `testCommand`, a small
 * command made for them, whose options are a ranged number with a default, a flag and a text
 * allowed once. describe() flattens a parse result into one string, so a row can state options and
 * operands together. The help test walks the program's real command tables instead.
 */
#include "app/cli/cli_app.h"
#include "app/cli/cli_commands.h"
#include "app/cli/cli_options.h"

#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
// Has to stay above `testCommand`, which is built from it: objects in one file are initialised
// from top to bottom.
const std::array testOptions {
    CliOption { .name = "--seconds",
        .shortName = "-s",
        .kind = CliOption::Kind::integer,
        .valueName = "N",
        .defaultValue = "8",
        .help = "how long",
        .minimum = 1,
        .maximum = 60 },
    CliOption { .name = "--json", .help = "JSON" },
    CliOption { .name = "--hls",
        .kind = CliOption::Kind::text,
        .valueName = "FILE",
        .help = "one file",
        .once = true },
};

// One or two operands are accepted: none gives "missing FILE", and a third is reported as
// unexpected.
const CliCommand testCommand { .name = "test",
    .operands = "FILE...",
    .summary = "a command for the parser",
    .options = testOptions,
    .minimumOperands = 1,
    .maximumOperands = 2 };

// Writes `name=value` pairs, a bar, then the operands: `a -s 5 --json` becomes `--json=
// --seconds=5 | a`. A flag has an empty value, and a short name is stored under the long one. The
// names are sorted so that the text does not depend on the container's order.
QString describe(const CliArguments& arguments)
{
    QStringList parts;
    QStringList names = arguments.values.keys();
    names.sort();
    for (const QString& name : names)
        parts << name + u'=' + arguments.values.value(name);
    return parts.join(u' ') + u" | "_s + arguments.operands.join(u' ');
}
} // namespace

// The option parser and the help texts generated from the tables.
class TestCliOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Names from the network reach the terminal as one plain line: controls become spaces,
    // and direction overrides, which could show the line's end reversed, are removed.
    void printableTextIsOnePlainLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printed");
        QTest::newRow("plain") << u"Salon TV"_s << u"Salon TV"_s;
        // Only the escape character turns into a space. The `[2J` after it is printable and stays,
        // but without the escape a terminal no longer takes it for an order to clear the screen.
        QTest::newRow("line feed, tab, escape") << u"a\nb\tc\x1b[2Jd"_s << u"a b c [2Jd"_s;
        // The override is dropped, not replaced, so the one space left is the space typed before
        // it.
        QTest::newRow("right-to-left override") << u"TV \u202Evkm.exe"_s << u"TV vkm.exe"_s;
        QTest::newRow("every embedding, override and isolate")
            << u"\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee\u2066f\u2067g\u2068h\u2069"_s << u"abcdefgh"_s;
        // Arabic letters run right to left by themselves and need no control characters, so
        // cleaning must leave them untouched.
        QTest::newRow("right-to-left script kept") << u"تلفاز الصالون"_s << u"تلفاز الصالون"_s;
    }
    void printableTextIsOnePlainLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, printed);
        QCOMPARE(cliPrintable(text), printed);
    }

    void parsesOptionsAndOperands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        // An option with a default is present even when not typed; `--json` and `--hls` have none
        // and stay absent.
        QTest::newRow("defaults filled in") << QStringList { u"a"_s } << u"--seconds=8 | a"_s;
        QTest::newRow("value as next argument")
            << QStringList { u"--seconds"_s, u"3"_s, u"a"_s } << u"--seconds=3 | a"_s;
        // The number is stored in its plain form, `3`, not as the text typed.
        QTest::newRow("value after equals")
            << QStringList { u"--seconds=03"_s, u"a"_s } << u"--seconds=3 | a"_s;
        QTest::newRow("short name")
            << QStringList { u"a"_s, u"-s"_s, u"5"_s, u"--json"_s } << u"--json= --seconds=5 | a"_s;
        // Repeating an option is allowed unless it is marked `once`, as `--hls` is; that case is
        // among the errors below.
        QTest::newRow("later value wins")
            << QStringList { u"-s"_s, u"5"_s, u"-s"_s, u"6"_s, u"a"_s } << u"--seconds=6 | a"_s;
        // Past `--` even known names are operands, so `--seconds` keeps its default of 8 and `-v`
        // does not set `--verbose`.
        QTest::newRow("-- ends the options") << QStringList { u"--json"_s, u"--"_s, u"--seconds"_s,
            u"-v"_s } << u"--json= --seconds=8 | --seconds -v"_s;
        QTest::newRow("lone dash is an operand") << QStringList { u"-"_s } << u"--seconds=8 | -"_s;
        // `-v` is not in `testOptions`: the parser adds the options common to all commands.
        QTest::newRow("common option")
            << QStringList { u"-v"_s, u"a"_s } << u"--seconds=8 --verbose= | a"_s;
        // An option that needs a value takes the next argument as it is, even with a leading dash;
        // otherwise such a file name could not be given this way.
        QTest::newRow("text value that looks like an option")
            << QStringList { u"--hls"_s, u"-x.mkv"_s, u"a"_s } << u"--hls=-x.mkv --seconds=8 | a"_s;
    }
    void parsesOptionsAndOperands()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const CliParseResult result = parseCliArguments(testCommand, arguments);
        QVERIFY2(result.arguments, qPrintable(result.error));
        QCOMPARE(describe(*result.arguments), expected);
    }

    void namesWhatIsWrong_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing value")
            << QStringList { u"a"_s, u"--seconds"_s } << u"test: missing value for --seconds"_s;
        QTest::newRow("unknown option")
            << QStringList { u"--bogus"_s, u"a"_s } << u"test: unknown option --bogus"_s;
        // The message names the option alone, without the `=1`.
        QTest::newRow("unknown option with a value")
            << QStringList { u"--bogus=1"_s, u"a"_s } << u"test: unknown option --bogus"_s;
        QTest::newRow("not a number")
            << QStringList { u"--seconds"_s, u"abc"_s, u"a"_s }
            << u"test: invalid value 'abc' for --seconds (expected a whole number from 1 to 60)"_s;
        // 0 and 61 are the nearest values outside the range, so 1 and 60 themselves belong to it.
        QTest::newRow("below the range")
            << QStringList { u"--seconds=0"_s, u"a"_s }
            << u"test: invalid value '0' for --seconds (expected a whole number from 1 to 60)"_s;
        QTest::newRow("above the range")
            << QStringList { u"--seconds=61"_s, u"a"_s }
            << u"test: invalid value '61' for --seconds (expected a whole number from 1 to 60)"_s;
        QTest::newRow("value for a flag")
            << QStringList { u"--json=yes"_s, u"a"_s } << u"test: --json takes no value"_s;
        QTest::newRow("given twice") << QStringList { u"--hls"_s, u"x"_s, u"--hls"_s, u"y"_s,
            u"a"_s } << u"test: --hls may be given only once"_s;
        QTest::newRow("no operand") << QStringList { u"--json"_s } << u"test: missing FILE"_s;
        QTest::newRow("too many operands")
            << QStringList { u"a"_s, u"b"_s, u"c"_s } << u"test: unexpected argument c"_s;
    }
    void namesWhatIsWrong()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const CliParseResult result = parseCliArguments(testCommand, arguments);
        QVERIFY(!result.arguments);
        // Help is an outcome of its own beside arguments and an error, so a plain mistake must not
        // report it.
        QVERIFY(!result.helpRequested);
        QCOMPARE(result.error, error);
    }

    void helpWinsOverOtherErrorsBeforeIt()
    {
        // `--help` anywhere before `--` asks for help, even with operands missing.
        QVERIFY(parseCliArguments(testCommand, { u"--help"_s }).helpRequested);
        QVERIFY(parseCliArguments(testCommand, { u"a"_s, u"-h"_s }).helpRequested);
        // Here `-h` is an operand, and enough to meet the minimum of one.
        QVERIFY(!parseCliArguments(testCommand, { u"--"_s, u"-h"_s }).helpRequested);
    }

    // Every option of every command appears in its help with its value name, its default
    // and its range, so the help cannot drift from the table it is generated from.
    void everyCommandHelpListsItsOptions()
    {
        for (const CliCommand& command : cliCommands()) {
            const QString help = cliCommandHelp(command);
            const QStringList lines = help.split(u'\n');
            QVERIFY2(help.startsWith(u"Usage: lumivane-cli "_s + QString::fromUtf8(command.name)),
                qPrintable(help));
            // Command help lists the command's own options and the common ones, so both tables are
            // joined before checking.
            std::vector<CliOption> options(command.options.begin(), command.options.end());
            options.insert(options.end(), cliCommonOptions().begin(), cliCommonOptions().end());
            for (const CliOption& option : options) {
                QString label = QString::fromUtf8(option.name);
                if (option.valueName)
                    label += u' ' + QString::fromUtf8(option.valueName);
                // The two spaces end the label column. They keep an option from being found on the
                // line of a longer name that begins the same way, and `--seconds N` from matching
                // without its value name.
                const auto line = std::find_if(lines.cbegin(), lines.cend(),
                    [&](const QString& l) { return l.contains(label + u"  "_s); });
                QVERIFY2(line != lines.cend(), qPrintable(label + u'\n' + help));
                if (option.defaultValue)
                    QVERIFY2(line->contains(
                                 u"[default: %1]"_s.arg(QString::fromUtf8(option.defaultValue))),
                        qPrintable(*line));
                if (option.kind == CliOption::Kind::integer)
                    QVERIFY2(
                        line->contains(u"(%1 to %2)"_s.arg(option.minimum).arg(option.maximum)),
                        qPrintable(*line));
            }
        }
        const QString program = cliProgramHelp(cliCommands());
        // The line break and two spaces before the name, and the space after it, tie the match to
        // a list entry, so a mention in running text or a longer name does not count.
        for (const CliCommand& command : cliCommands())
            QVERIFY(program.contains(u"\n  "_s + QString::fromUtf8(command.name) + u' '));
        for (const CliOption& option : cliProgramOptions())
            QVERIFY2(
                program.contains(QString::fromUtf8(option.name) + u"  "_s), qPrintable(program));
    }
};

QTEST_GUILESS_MAIN(TestCliOptions)
#include "tst_cli_options.moc"
