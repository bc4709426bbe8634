#pragma once

#include "app/cli/cli_options.h"

#include <QCoroTask>

namespace lumivane {

class ServiceRegistry;

// `lumivane-cli discover [--seconds N] [--json]`: searches the network for N seconds and
// ends by then (plus a fraction of a second). Text mode prints each receiver once as soon as
// a scan has found it, or a line saying that none was found; --json prints one JSON array at
// the end (`[]` when none). When no search could be sent it says the network is unreachable
// and exits with 1.
QCoro::Task<int> discoverCommand(CliArguments arguments, ServiceRegistry* registry);

} // namespace lumivane
