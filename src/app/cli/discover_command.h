#pragma once

#include "app/cli/cli_options.h"

#include <QCoroTask>

namespace lumivane {

class ServiceRegistry;

// `lumivane-cli discover [--seconds N] [--json] [--watch]`: runs the program's discovery
// (mDNS and SSDP through the discovery controller) for N seconds and ends by then (plus a
// fraction of a second). Text mode prints each receiver once as soon as it is found, or a
// line saying that none was found; --json prints one JSON array at the end (`[]` when none).
// When no search could be sent it says the network is unreachable and exits with 1.
// --watch runs until SIGINT or SIGTERM and prints "+ " before each arrival (or change) and
// "- " before each removal, or JSON Lines with an "event" key ("added", "removed").
QCoro::Task<int> discoverCommand(CliArguments arguments, ServiceRegistry* registry);

} // namespace lumivane
