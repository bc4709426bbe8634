#pragma once

#include <QCoroTask>
#include <QStringList>

class QCoreApplication;

namespace lumivane {

class ServiceRegistry;

// A sub-command of lumivane-cli: gets the arguments after its name and the process-wide
// registry; its result is the process exit code.
using CliCommandFunction = QCoro::Task<int> (*)(QStringList arguments, ServiceRegistry *registry);

struct CliCommand
{
    const char *name;
    const char *usage;
    CliCommandFunction run;
};

// Runs lumivane-cli: picks the sub-command named by the first argument, runs it on the event
// loop, tears the registry down and returns the exit code.
int runCli(QCoreApplication &app);

// Writes text to standard output / error, flushed at once (the output is read by scripts).
void cliPrint(const QString &line);
void cliPrintError(const QString &line);

} // namespace lumivane
