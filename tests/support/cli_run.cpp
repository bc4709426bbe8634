/*
 * Runs a program to its end under a time limit and collects its exit code and output, with runCli
 * handing the built CLI's path to runProgram.
 */
#include "support/cli_run.h"

#include <QProcess>

namespace lumivane::test {

QProcessEnvironment quietCliEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    environment.remove(QStringLiteral("QT_LOGGING_CONF"));
    return environment;
}

CliRun runCli(const QStringList& arguments, int timeoutMs, const QProcessEnvironment& environment)
{
    return runProgram(QString::fromUtf8(LUMIVANE_CLI_PATH), arguments, environment, timeoutMs);
}

CliRun runProgram(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    CliRun run;
    if (!process.waitForFinished(timeoutMs)) {
        // kill() does not wait, so the process gets 2 s more to end. The caller receives exit code
        // -1 and no output, also when the program could not start.
        process.kill();
        process.waitForFinished(2000);
        return run;
    }
    // exitCode() means nothing after a crash.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace lumivane::test
