#pragma once

#include "core/registry/service_registry.h"
#include "features/media_server/domain/local_server_status.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumivane {

// The services that keep the window's screens off the network and out of the user's files,
// for pictures of the window (the screenshot mode) and the tests of its screens: discovery
// sources that find nothing (no datagram leaves the process), a prober that answers as told,
// a server status given in advance (no port bound), subtitle burn-in support as told, and the
// playlist, the thumbnail cache and the preferences (language, accent) in the caller's folder.
class ScreenStandIns
{
public:
    struct Options
    {
        // Absent: the status computation fails, as without a local network.
        std::optional<LocalServerStatus> serverStatus = LocalServerStatus {
            .isRunning = true, .host = QStringLiteral("192.168.1.20"), .port = 8642, .error = {}
        };
        bool serverFails = false;
        // The status stays loading until the event loop has turned once (else it is known
        // as soon as it is read).
        bool serverStatusDelayed = false;
        bool burnInSupported = true;
        // Whether a television typed in by its address answers the probe.
        bool probeAnswers = true;
    };

    ScreenStandIns();
    explicit ScreenStandIns(Options options);

    // Puts them into `registry`, which has built none of these entries yet; they keep their
    // files in `folder`. The stand-ins outlive the registry's use of them.
    void install(ServiceRegistry& registry, const QString& folder);

    Options options;
    // The addresses the prober was asked about, in order.
    QStringList probed;
};

} // namespace lumivane
