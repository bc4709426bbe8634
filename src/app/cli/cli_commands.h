#pragma once

#include "app/cli/cli_options.h"

#include <span>

namespace lumivane {

// Every sub-command of lumivane-cli with its option table, in the order the help lists them.
std::span<const CliCommand> cliCommands();

// The command named `name`, or nullptr.
const CliCommand* findCliCommand(const QString& name);

} // namespace lumivane
