#include "app/cli/cli_app.h"

#include "app/cli/cli_commands.h"
#include "core/registry/service_registry.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace lumivane {

namespace {
void printUsage()
{
    cliPrintError(QStringLiteral("Usage : lumivane-cli <commande> [options]"));
    for (const CliCommand &command : cliCommands())
        cliPrintError(QStringLiteral("  ") + QString::fromUtf8(command.usage));
}

QCoro::Task<> runCommand(const CliCommand *command, QStringList arguments,
                         ServiceRegistry *registry, int *exitCode)
{
    try {
        *exitCode = co_await command->run(std::move(arguments), registry);
    } catch (const std::exception &e) {
        cliPrintError(QStringLiteral("Erreur : ") + QString::fromUtf8(e.what()));
        *exitCode = 1;
    }
    // The services' orderly release (FFmpeg stopped, sessions deleted) runs on the loop.
    co_await registry->disposeAsync();
    QCoreApplication::exit(*exitCode);
}
} // namespace

void cliPrint(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void cliPrintError(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
}

int runCli(QCoreApplication &app)
{
    QCoreApplication::setApplicationName(QStringLiteral("Lumivane"));
    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty() || arguments.first() == u"--help" || arguments.first() == u"-h") {
        printUsage();
        return arguments.isEmpty() ? 2 : 0;
    }
    const QString name = arguments.takeFirst();
    const CliCommand *command = nullptr;
    for (const CliCommand &candidate : cliCommands()) {
        if (name == QString::fromUtf8(candidate.name))
            command = &candidate;
    }
    if (!command) {
        cliPrintError(QStringLiteral("Commande inconnue : ") + name);
        printUsage();
        return 2;
    }

    int exitCode = 0;
    {
        ServiceRegistry registry;
        QTimer::singleShot(0, &app, [&] { runCommand(command, arguments, &registry, &exitCode); });
        app.exec();
        registry.dispose();
    }
    return exitCode;
}

} // namespace lumivane
