#include "app/cli/cli_commands.h"

#include "app/cli/discover_command.h"
#include "app/cli/probe_command.h"
#include "app/cli/serve_command.h"

#include <array>

namespace lumivane {

namespace {
QCoro::Task<int> versionCommand(QStringList, ServiceRegistry *)
{
    cliPrint(QStringLiteral("lumivane-cli 1.0.0"));
    co_return 0;
}

const std::array commands{
    CliCommand{"version", "version", &versionCommand},
    CliCommand{"discover", "discover [--seconds N] [--json]", &discoverCommand},
    CliCommand{"probe", "probe [--json] FILE", &probeCommand},
    CliCommand{"serve", "serve [--port N] FICHIER...", &serveCommand},
};
} // namespace

std::span<const CliCommand> cliCommands()
{
    return commands;
}

} // namespace lumivane
