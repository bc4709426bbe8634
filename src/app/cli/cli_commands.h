#pragma once

#include "app/cli/cli_app.h"

#include <span>

namespace lumivane {

// Every sub-command of lumivane-cli, in the order the usage text lists them.
std::span<const CliCommand> cliCommands();

} // namespace lumivane
