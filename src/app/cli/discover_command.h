#pragma once

#include <QCoroTask>
#include <QStringList>

namespace lumivane {

class ServiceRegistry;

// `lumivane-cli discover [--seconds N] [--json]`: searches the network with the discovery
// sources for N seconds (default 6) and prints each receiver once, as soon as it is found.
QCoro::Task<int> discoverCommand(QStringList arguments, ServiceRegistry* registry);

} // namespace lumivane
