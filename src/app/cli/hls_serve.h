#pragma once

#include <QCoroTask>
#include <QString>

namespace lumivane {

class ServiceRegistry;

// The HLS part of `lumivane-cli serve --hls FILE`: probes the file, plans it for a Cast
// receiver with the detected H.264 encoder and starts the registry's pipeline manager on it.
// Returns the playlist URL; throws CliFileException when the file cannot be used (the same
// messages as `probe`), another exception when the session does not start. The local server
// must already be running.
QCoro::Task<QString> startServeHlsSession(QString filePath, ServiceRegistry* registry);

// Ends the session started above (job, directory, registration); nothing when none was.
QCoro::Task<> stopServeHlsSession(ServiceRegistry* registry);

} // namespace lumivane
