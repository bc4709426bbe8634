#pragma once

#include <QCoroTask>
#include <QStringList>

#include <optional>

namespace lumivane {

class ServiceRegistry;

// What `lumivane-cli serve` was asked to publish. New kinds of resource (an HLS session of a
// file, a live stream) add their list here, a branch in parseServeArguments and a publishing
// step in serveCommand; the start, the printing and the orderly stop stay as they are.
struct ServeOptions
{
    quint16 port = 8089;
    QStringList mediaFiles;
    // `--hls FILE`: the file served as an HLS session (remuxed or transcoded as for a Cast
    // receiver); at most one.
    std::optional<QString> hlsFile;
};

// The options, or the message to print on standard error (exit code 2). `--help` yields
// the usage text with `helpRequested` set.
struct ServeArguments
{
    std::optional<ServeOptions> options;
    QString error;
    bool helpRequested = false;
};
ServeArguments parseServeArguments(const QStringList& arguments);

// The id under which a file is registered: the first 8 hexadecimal characters of the SHA-1
// of its absolute path, so the same file keeps the same URL from one run to the next.
QString serveMediaId(const QString& filePath);

// `lumivane-cli serve [--port N] [--hls FILE] FILE...`: starts the local server through the
// registry (purging old temporary sessions first), registers each file as a media file, prints one
// URL per file, then the playlist URL of the HLS session, then the health URL, serves until SIGINT
// or SIGTERM, then stops.
QCoro::Task<int> serveCommand(QStringList arguments, ServiceRegistry* registry);

} // namespace lumivane
