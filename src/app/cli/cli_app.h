#pragma once

#include "app/cli/cli_options.h"

#include <QString>

class QCoreApplication;

namespace lumivane {

// Runs lumivane-cli: reads the program's own options (--help, --version, --verbose), picks the
// sub-command named by the first other argument, parses its options from its table, runs it
// on the event loop, tears the registry down and returns the exit code: 0 on success, 1 when
// the command failed, 2 on a usage error.
int runCli(QCoreApplication& app);

// Writes text to standard output / error, flushed at once (the output is read by scripts).
void cliPrint(const QString& line);
void cliPrintError(const QString& line);

// Text from the network or the file system made safe for one output line: control
// characters (line feeds, tabs, escape sequences) become spaces, and the Unicode direction
// embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069) are removed, as a
// name could otherwise show the rest of the line reversed (a receiver's name hiding its
// address, a file name its extension).
QString cliPrintable(QString text);

// The version of the program, as the build defines it.
QString cliVersion();

} // namespace lumivane
