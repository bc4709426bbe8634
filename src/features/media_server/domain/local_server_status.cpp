/*
 * Builds the server's base address; a stopped server gives none, even with host and port still
 * set.
 */
#include "features/media_server/domain/local_server_status.h"

namespace lumivane {

std::optional<QString> LocalServerStatus::baseUrl() const
{
    if (!isRunning || !host || !port)
        return std::nullopt;
    return QStringLiteral("http://") + *host + u':' + QString::number(*port);
}

} // namespace lumivane
