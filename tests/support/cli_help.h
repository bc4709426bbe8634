#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace lumivane::test {

// One option as lumivane-cli --help shows it. `text()` gives it back in one line
// ("-v, --verbose", "--port N (0 to 65535) [default: 8089]") for readable comparisons.
struct CliHelpOption
{
    QString shortName; // "-v", or empty
    QString name; // "--verbose"
    QString valueName; // "N", or empty for a flag
    QString range; // "0 to 65535", or empty
    QString defaultValue; // "8089", or empty

    QString text() const;
};

// What one help text of the built lumivane-cli lists: its usage line (after "Usage: "), the
// commands (program help only) and the options, in the order shown.
struct CliHelp
{
    QString usage;
    QStringList commands;
    QList<CliHelpOption> options;

    QStringList optionTexts() const;
    // Every spelling a user can type: the long names and the short ones.
    QStringList optionNames() const;
};

// Parses the help text `lumivane-cli --help` or `lumivane-cli COMMAND --help` printed.
CliHelp parseCliHelp(const QString& text);

// Runs the built lumivane-cli with `arguments` (for instance {"serve", "--help"}) and parses
// what it printed; an empty result (no usage) when it failed.
CliHelp cliHelp(const QStringList& arguments);

} // namespace lumivane::test
