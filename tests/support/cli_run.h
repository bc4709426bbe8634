#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lumivane::test {

// One finished run of the built lumivane-cli.
struct CliRun
{
    int exitCode = -1; // -1 when it crashed or did not finish in time
    QString out;
    QString err;
};

// The environment a test runs the CLI in: the test's own, without the logging rules CTest
// sets, so the CLI's default (quiet) output is what is checked.
QProcessEnvironment quietCliEnvironment();

// Runs lumivane-cli with `arguments` to completion (at most `timeoutMs`).
CliRun runCli(const QStringList& arguments, int timeoutMs = 60000,
    const QProcessEnvironment& environment = quietCliEnvironment());
// The same for another program (a wrapper that runs the CLI).
CliRun runProgram(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment, int timeoutMs = 60000);

} // namespace lumivane::test
