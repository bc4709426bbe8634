#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace lumivane {

class ServiceRegistry;

// One option of a sub-command, as the option tables describe it. The tables are the single
// source of the parser and the help texts, so a default or a range is written here once; the
// manual page and the shell completion are checked against the help.
struct CliOption
{
    enum class Kind {
        flag, // no value: `--json`
        text, // any value: `--hls FILE`
        integer, // a whole number between minimum and maximum: `--seconds N`
    };

    const char* name = nullptr; // "--seconds"
    const char* shortName = nullptr; // "-s", or nullptr
    Kind kind = Kind::flag;
    const char* valueName = nullptr; // "N", "FILE"; nullptr for a flag
    const char* defaultValue = nullptr; // as the user would type it; nullptr: none
    const char* help = "";
    qint64 minimum = 0;
    qint64 maximum = 0;
    // An option that may appear only once (a repeated flag or value otherwise keeps the last).
    bool once = false;
};

struct CliArguments;

// A sub-command of lumivane-cli: gets its parsed options and operands and the process-wide
// registry; its result is the process exit code.
using CliCommandFunction = QCoro::Task<int> (*)(CliArguments arguments, ServiceRegistry* registry);

struct CliCommand
{
    const char* name = nullptr;
    const char* operands = ""; // the operand part of the synopsis: "FILE...", "[COMMAND]", ""
    const char* summary = ""; // one line, for the command list
    const char* description = ""; // paragraphs shown by `help COMMAND`; may be empty
    std::span<const CliOption> options;
    int minimumOperands = 0;
    int maximumOperands = 0; // -1: no limit
    CliCommandFunction run = nullptr;
};

// What the parser made of one command's arguments: every option of the table with its value
// (the default when the user gave none and one exists), and the operands in order.
struct CliArguments
{
    QStringList operands;
    QHash<QString, QString> values; // option name → value ("" for a set flag)

    bool isSet(const char* option) const;
    std::optional<QString> value(const char* option) const;
    // The value of an integer option; the parser has checked it, so this cannot fail for an
    // option with a default.
    qint64 integer(const char* option) const;
};

// The outcome of parsing: the arguments, or the usage error to print (exit 2), or a request
// for the command's help.
struct CliParseResult
{
    std::optional<CliArguments> arguments;
    QString error;
    bool helpRequested = false;
};

// Options every command accepts, before or after its name (--verbose, --help).
std::span<const CliOption> cliCommonOptions();
// The options of the program itself, before any command: --version and the common ones.
std::span<const CliOption> cliProgramOptions();

// Parses the arguments after the command's name: long options with their value as the next
// argument or after "=", short options, "--" ending the options, operand counts checked.
CliParseResult parseCliArguments(const CliCommand& command, const QStringList& arguments);

// Help texts generated from the tables: the program's usage with the command list, and one
// command's synopsis, description and options with their defaults.
QString cliProgramHelp(std::span<const CliCommand> commands);
QString cliCommandHelp(const CliCommand& command);

} // namespace lumivane
