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

// The id under which a file is registered: the first 32 hexadecimal digits of the HMAC-SHA-256
// of its absolute path under the user's serve key, so the same file keeps the same URL from
// one run to the next while no one without the key can work the URL out from the path.
QString serveMediaId(const QString& filePath, const QByteArray& key);

// The user's serve key: 32 random bytes in "serve.key" in `directory` (the application's data
// folder when empty), made on first use, owner-only (0600, its folder 0700). Another user's
// file, a link or a file of the wrong size is never taken as the key: the key is then one
// for this run only (the URLs change at the next run) and a warning says why.
QByteArray serveKey(const QString& directory = {});

// `lumivane-cli serve [--port N] [--hls FILE] [FILE...]`: starts the local server through the
// registry (purging old temporary sessions first), registers each file as a media file, prints
// one line per file (its name, a tab, its URL), then the playlist URL of the HLS session, then
// the health URL, serves until SIGINT or SIGTERM, then stops.
QCoro::Task<int> serveCommand(CliArguments arguments, ServiceRegistry* registry);

} // namespace lumivane
