#pragma once

#include <QString>

#include <optional>

namespace lumivane {

// Whether the local HTTP server listens and where: what the settings dialog shows and what
// the registry's server status entry yields.
struct LocalServerStatus
{
    bool isRunning = false;
    std::optional<QString> host;
    std::optional<int> port;
    std::optional<QString> error;

    // "http://{host}:{port}" while running with both known, nothing otherwise.
    std::optional<QString> baseUrl() const;
};

} // namespace lumivane
