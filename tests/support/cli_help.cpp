/*
 * Turns printed help back into a structure that tests can compare. cliHelp runs the program and
 * passes its standard output to parseCliHelp, which goes line by line and remembers the block it
 * is in. CliHelp then flattens the parsed options into texts or names.
 */
#include "support/cli_help.h"

#include "support/cli_run.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace lumivane::test {

QString CliHelpOption::text() const
{
    QString line = shortName.isEmpty() ? name : shortName + u", "_s + name;
    if (!valueName.isEmpty())
        line += u' ' + valueName;
    if (!range.isEmpty())
        line += u" ("_s + range + u')';
    if (!defaultValue.isEmpty())
        line += u" [default: "_s + defaultValue + u']';
    return line;
}

QStringList CliHelp::optionTexts() const
{
    QStringList texts;
    for (const CliHelpOption& option : options)
        texts << option.text();
    return texts;
}

QStringList CliHelp::optionNames() const
{
    QStringList names;
    for (const CliHelpOption& option : options) {
        names << option.name;
        if (!option.shortName.isEmpty())
            names << option.shortName;
    }
    return names;
}

CliHelp parseCliHelp(const QString& text)
{
    // In `      --port N  Port (0 to 65535)` this captures an empty short name, `--port`, `N` and
    // the description. A value name must follow exactly one space, so the wider gap after a flag
    // is not mistaken for one.
    static const QRegularExpression optionLine(
        uR"(^  (?:(-\w), |    )(--[\w-]+)(?: (\S+))?  +(.*)$)"_s);
    static const QRegularExpression rangeText(uR"(\((-?\d+ to -?\d+)\))"_s);
    static const QRegularExpression defaultText(uR"(\[default: ([^\]]*)\]$)"_s);
    CliHelp help;
    enum class Block { none, commands, options } block = Block::none;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(u"Usage: "_s)) {
            help.usage = line.mid(7);
        } else if (line == u"Commands:") {
            block = Block::commands;
        } else if (line == u"Options:") {
            block = Block::options;
        } else if (line.isEmpty()) {
            // A blank line ends the block, so text after it is not read as commands or options.
            block = Block::none;
        } else if (block == Block::commands) {
            help.commands << line.trimmed().section(u' ', 0, 0);
        } else if (block == Block::options) {
            const auto match = optionLine.match(line);
            if (!match.hasMatch())
                continue;
            const QString description = match.captured(4);
            // A failed match captures an empty string, which records a missing range or default.
            help.options << CliHelpOption { match.captured(1), match.captured(2), match.captured(3),
                rangeText.match(description).captured(1),
                defaultText.match(description).captured(1) };
        }
    }
    return help;
}

CliHelp cliHelp(const QStringList& arguments)
{
    const CliRun run = runCli(arguments, 10000);
    // A timeout or crash is reported as -1, so it ends here too.
    if (run.exitCode != 0)
        return {};
    return parseCliHelp(run.out);
}

} // namespace lumivane::test
