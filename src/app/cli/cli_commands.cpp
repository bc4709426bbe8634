#include "app/cli/cli_commands.h"

#include "app/cli/cast_command.h"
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
    CliCommand{"serve", "serve [--port N] [--hls FICHIER] FICHIER...", &serveCommand},
    CliCommand{"discover", "discover [--seconds N] [--json]", &discoverCommand},
    CliCommand{"probe", "probe [--json] FICHIER", &probeCommand},
    CliCommand{"cast",
               "cast FICHIER... --to CIBLE [--protocol googleCast|airPlay|dlna] "
               "[--discover-seconds N]",
               &castCommand},
    CliCommand{"version", "version", &versionCommand},
};
} // namespace

std::span<const CliCommand> cliCommands()
{
    return commands;
}

} // namespace lumivane
