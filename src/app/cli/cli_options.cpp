/*
 * Parses a command's arguments against its option table and writes the help texts from the same
 * tables. parseCliArguments walks the arguments once, finds each option with findOption, checks
 * its value with checkValue, then fills in defaults and counts the operands; it stops at the first
 * error or at --help. Values are stored under the option's long name, which is what isSet, value
 * and integer expect.
 */
#include "app/cli/cli_options.h"

#include <array>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
// The program's own options: those before the command's name. The common ones are also
// accepted after it.
const std::array programOptions {
    CliOption { .name = "--version", .help = "print the version and exit" },
    CliOption { .name = "--verbose",
        .shortName = "-v",
        .help = "show the diagnostic log lines on standard error" },
    CliOption { .name = "--help", .shortName = "-h", .help = "show this help and exit" },
};
// Drops the first entry, --version, so that one has to stay first in programOptions.
const std::span<const CliOption> commonOptions = std::span(programOptions).subspan(1);

// Turns a null pointer, an unset field of a table, into an empty string.
QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

const CliOption* findOption(const CliCommand& command, const QString& argument)
{
    // The command's own table is searched first, so its option would win over a common one of the
    // same name. The list copies only the spans, so the pointer returned leads into the tables
    // themselves.
    for (const auto& table : { command.options, commonOptions }) {
        for (const CliOption& option : table) {
            if (argument == text(option.name)
                || (option.shortName && argument == text(option.shortName)))
                return &option;
        }
    }
    return nullptr;
}

// The option's value, checked; the error to report otherwise.
std::optional<QString> checkValue(const CliOption& option, const QString& value, QString* error)
{
    if (option.kind != CliOption::Kind::integer)
        return value;
    bool ok = false;
    // Base 10 only: "0x10" is refused, as is a number too large for 64 bits, through `ok`.
    const qint64 number = value.toLongLong(&ok, 10);
    if (!ok || number < option.minimum || number > option.maximum) {
        *error = u"invalid value '%1' for %2 (expected a whole number from %3 to %4)"_s
                     .arg(value, text(option.name))
                     .arg(option.minimum)
                     .arg(option.maximum);
        return std::nullopt;
    }
    // Stored in plain form: "08089" becomes "8089".
    return QString::number(number);
}

QString optionLabel(const CliOption& option)
{
    // Four spaces take the place of "-v, ", so long names line up with or without a short one.
    QString label = option.shortName ? text(option.shortName) + u", "_s : u"    "_s;
    label += text(option.name);
    if (option.valueName)
        label += u' ' + text(option.valueName);
    return label;
}

QString optionHelp(const CliOption& option)
{
    QString help = text(option.help);
    if (option.kind == CliOption::Kind::integer)
        help += u" (%1 to %2)"_s.arg(option.minimum).arg(option.maximum);
    if (option.defaultValue)
        help += u" [default: %1]"_s.arg(text(option.defaultValue));
    return help;
}

void appendOptionTable(QStringList* lines, std::span<const CliOption> options)
{
    // Measures before writing, so the help texts share one column. For cast the widest label is
    // that of --discover-seconds N, 24 characters with its indent, so each text starts after 2 +
    // 24 + 2 = 28.
    qsizetype width = 0;
    for (const CliOption& option : options)
        width = std::max(width, optionLabel(option).size());
    for (const CliOption& option : options)
        *lines << u"  "_s + optionLabel(option).leftJustified(width + 2) + optionHelp(option);
}

QString synopsis(const CliCommand& command)
{
    QString line = u"lumivane-cli "_s + text(command.name);
    // Counts the command's own options only: the common ones do not make [options] appear.
    if (!command.options.empty())
        line += u" [options]"_s;
    if (command.operands && *command.operands)
        line += u' ' + text(command.operands);
    return line;
}
} // namespace

bool CliArguments::isSet(const char* option) const
{
    // Also true for an option the user left out but whose default was filled in.
    return values.contains(QString::fromUtf8(option));
}

std::optional<QString> CliArguments::value(const char* option) const
{
    const auto found = values.constFind(QString::fromUtf8(option));
    // A flag that was given yields an empty string, not nullopt.
    if (found == values.constEnd())
        return std::nullopt;
    return *found;
}

qint64 CliArguments::integer(const char* option) const
{
    // An option that is absent reads as 0, the same as one set to 0; a default in the table avoids
    // the ambiguity.
    return value(option).value_or(QString()).toLongLong();
}

std::span<const CliOption> cliCommonOptions()
{
    return commonOptions;
}

std::span<const CliOption> cliProgramOptions()
{
    return programOptions;
}

CliParseResult parseCliArguments(const CliCommand& command, const QStringList& arguments)
{
    CliArguments parsed;
    const QString prefix = text(command.name) + u": "_s;
    const auto fail = [&prefix](const QString& error) {
        return CliParseResult { std::nullopt, prefix + error };
    };
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" is an operand (standard input, by custom), not an option.
        if (optionsEnded || !argument.startsWith(u'-') || argument == u"-") {
            parsed.operands << argument;
            continue;
        }
        if (argument == u"--") {
            optionsEnded = true;
            continue;
        }
        QString name = argument;
        std::optional<QString> inlineValue;
        if (argument.startsWith(u"--")) {
            const qsizetype equals = argument.indexOf(u'=');
            // Only the first "=" separates: "--hls=a=b.mkv" has the value "a=b.mkv". "--hls=" has
            // an empty value, which still counts as given, so the next argument is left alone.
            if (equals > 0) {
                name = argument.left(equals);
                inlineValue = argument.mid(equals + 1);
            }
        }
        const CliOption* option = findOption(command, name);
        if (!option)
            return fail(u"unknown option "_s + name);
        // The long name is the key even when the short one was typed: -v is stored as "--verbose",
        // the name runCli asks for.
        const QString optionName = text(option->name);
        // Returns before the operands are counted, so `cast --help` works without a file; an error
        // earlier on the line still comes first.
        if (optionName == u"--help")
            return { std::nullopt, {}, true };
        if (option->once && parsed.values.contains(optionName))
            return fail(optionName + u" may be given only once"_s);
        if (option->kind == CliOption::Kind::flag) {
            if (inlineValue)
                return fail(optionName + u" takes no value"_s);
            parsed.values.insert(optionName, QString());
            continue;
        }
        QString value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken as it is, even if it starts with "-": `--to --json` sets
            // the target to "--json".
            value = arguments[++i];
        } else {
            return fail(u"missing value for "_s + optionName);
        }
        QString error;
        const std::optional<QString> checked = checkValue(*option, value, &error);
        if (!checked)
            return fail(error);
        parsed.values.insert(optionName, *checked);
    }
    // Runs after the loop so that values given by the user win. Defaults skip checkValue, so the
    // table itself must hold valid ones.
    for (const CliOption& option : command.options) {
        if (option.defaultValue && !parsed.values.contains(text(option.name)))
            parsed.values.insert(text(option.name), text(option.defaultValue));
    }
    if (parsed.operands.size() < command.minimumOperands)
        return fail(
            u"missing "_s + text(command.operands).remove(u'[').remove(u']').remove(u"..."_s));
    // Names the first operand too many: with a maximum of 1 and operands a, b, c it is b.
    if (command.maximumOperands >= 0 && parsed.operands.size() > command.maximumOperands)
        return fail(u"unexpected argument "_s + parsed.operands.value(command.maximumOperands));
    return { parsed, {} };
}

QString cliProgramHelp(std::span<const CliCommand> commands)
{
    QStringList lines {
        u"Usage: lumivane-cli [--version] [-v] [-h] COMMAND [options] [arguments]"_s, QString(),
        u"Send local videos to a television on the same network."_s, QString(), u"Commands:"_s
    };
    qsizetype width = 0;
    for (const CliCommand& command : commands)
        width = std::max(width, text(command.name).size());
    for (const CliCommand& command : commands)
        lines << u"  "_s + text(command.name).leftJustified(width + 2) + text(command.summary);
    lines << QString() << u"Options:"_s;
    appendOptionTable(&lines, programOptions);
    lines
        << QString()
        << u"Run 'lumivane-cli help COMMAND' or 'lumivane-cli COMMAND --help' for the options of one command."_s;
    // No line feed at the end, since cliPrint adds one.
    return lines.join(u'\n');
}

QString cliCommandHelp(const CliCommand& command)
{
    QStringList lines { u"Usage: "_s + synopsis(command), QString(), text(command.summary) };
    if (command.description && *command.description)
        lines << QString() << text(command.description);
    lines << QString() << u"Options:"_s;
    // The two tables are joined first because appendOptionTable aligns only what it gets in one
    // call.
    std::vector<CliOption> options(command.options.begin(), command.options.end());
    options.insert(options.end(), cliCommonOptions().begin(), cliCommonOptions().end());
    appendOptionTable(&lines, options);
    if (command.maximumOperands != 0)
        lines << QString() << u"Use -- to end the options: what follows is taken as operands."_s;
    return lines.join(u'\n');
}

} // namespace lumivane
