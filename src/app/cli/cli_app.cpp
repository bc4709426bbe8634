#include "app/cli/cli_app.h"

#include "app/cli/cli_commands.h"
#include "core/registry/service_registry.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>
#include <exception>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const QString programName = u"lumivane-cli"_s;

QCoro::Task<> runCommand(
    const CliCommand* command, CliArguments arguments, ServiceRegistry* registry, int* exitCode)
{
    try {
        *exitCode = co_await command->run(std::move(arguments), registry);
    } catch (const std::exception& e) {
        cliPrintError(programName + u' ' + QString::fromUtf8(command->name) + u": "_s
            + QString::fromUtf8(e.what()));
        *exitCode = 1;
    }
    // The services' orderly release (FFmpeg stopped, sessions deleted) runs on the loop.
    co_await registry->disposeAsync();
    QCoreApplication::exit(*exitCode);
}

int usageError(const QString& error, const QString& helpCommand)
{
    cliPrintError(programName + u' ' + error);
    cliPrintError(u"Try '%1 %2'."_s.arg(programName, helpCommand));
    return 2;
}

// Log lines are diagnostics, in French: the command line shows only its own messages, and
// the log lines of every level (with the component's category as prefix) only when asked
// for, by --verbose or by the user's own QT_LOGGING_RULES.
void configureLogging(bool verbose)
{
    const bool userRules = qEnvironmentVariableIsSet("QT_LOGGING_RULES")
        || qEnvironmentVariableIsSet("QT_LOGGING_CONF");
    if (verbose)
        QLoggingCategory::setFilterRules(u"lumivane.*.debug=true"_s);
    else if (!userRules)
        QLoggingCategory::setFilterRules(
            u"*.debug=false\n*.info=false\n*.warning=false\n*.critical=false"_s);
    qSetMessagePattern(verbose || userRules ? u"%{if-category}%{category}: %{endif}%{message}"_s
                                            : u"%{message}"_s);
}

// Log lines quote names from files and from the network: they reach the terminal with their
// control characters made harmless, like every other line.
void printLogLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    cliPrintError(cliPrintable(qFormatLogMessage(type, context, message)));
}
} // namespace

void cliPrint(const QString& line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void cliPrintError(const QString& line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
}

QString cliPrintable(QString text)
{
    const auto isDirectionControl = [](QChar c) {
        return (c.unicode() >= 0x202A && c.unicode() <= 0x202E)
            || (c.unicode() >= 0x2066 && c.unicode() <= 0x2069);
    };
    text.removeIf(isDirectionControl);
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}

QString cliVersion()
{
    return QStringLiteral(LUMIVANE_VERSION);
}

int runCli(QCoreApplication& app)
{
    QCoreApplication::setApplicationName(u"Lumivane"_s);
    QCoreApplication::setApplicationVersion(cliVersion());
    QStringList arguments = app.arguments().mid(1);

    // The program's own options come before the command's name, as with git.
    bool verbose = false;
    while (!arguments.isEmpty() && arguments.first().startsWith(u'-')) {
        const QString option = arguments.takeFirst();
        if (option == u"--help" || option == u"-h") {
            cliPrint(cliProgramHelp(cliCommands()));
            return 0;
        }
        if (option == u"--version") {
            cliPrint(programName + u' ' + cliVersion());
            return 0;
        }
        if (option == u"--verbose" || option == u"-v")
            verbose = true;
        else
            return usageError(u"unknown option "_s + option, u"--help"_s);
    }
    if (arguments.isEmpty()) {
        cliPrintError(cliProgramHelp(cliCommands()));
        return 2;
    }
    const QString name = arguments.takeFirst();
    const CliCommand* command = findCliCommand(name);
    if (!command)
        return usageError(u"unknown command '%1'"_s.arg(name), u"--help"_s);

    const CliParseResult parsed = parseCliArguments(*command, arguments);
    if (parsed.helpRequested) {
        cliPrint(cliCommandHelp(*command));
        return 0;
    }
    if (!parsed.arguments)
        return usageError(parsed.error, name + u" --help"_s);
    configureLogging(verbose || parsed.arguments->isSet("--verbose"));
    qInstallMessageHandler(printLogLine);

    int exitCode = 0;
    {
        ServiceRegistry registry;
        QTimer::singleShot(
            0, &app, [&] { runCommand(command, *parsed.arguments, &registry, &exitCode); });
        app.exec();
        registry.dispose();
    }
    return exitCode;
}

} // namespace lumivane
