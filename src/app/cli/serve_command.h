#pragma once

#include "app/cli/cli_options.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

namespace lumivane {

class ServiceRegistry;

// What `lumivane-cli serve` was asked to publish. New kinds of resource (an HLS session of a
// file, a live stream) add their option to the serve table, a field here, a line in
// serveOptions and a publishing step in serveCommand; the start, the printing and the orderly
// stop stay as they are.
struct ServeOptions
{
    quint16 port = 8089;
    QStringList mediaFiles;
    // `--hls FILE`: the file served as an HLS session (remuxed or transcoded as for a Cast
    // receiver); at most one.
    std::optional<QString> hlsFile;
};

// The options of parsed serve arguments, or the message of the first file that cannot be
// used (exit code 1) or of a usage error (exit code 2).
struct ServeArguments
{
    std::optional<ServeOptions> options;
    QString error;
    int exitCode = 0;
};
ServeArguments serveOptions(const CliArguments& arguments);

// The id under which a file is registered: the first 8 hexadecimal characters of the SHA-1
// of its absolute path, so the same file keeps the same URL from one run to the next.
QString serveMediaId(const QString& filePath);

// `lumivane-cli serve [--port N] [--hls FILE] [FILE...]`: starts the local server through the
// registry (purging old temporary sessions first), registers each file as a media file, prints
// one line per file (its name, a tab, its URL), then the playlist URL of the HLS session, then
// the health URL, serves until SIGINT or SIGTERM, then stops.
QCoro::Task<int> serveCommand(CliArguments arguments, ServiceRegistry* registry);

} // namespace lumivane
