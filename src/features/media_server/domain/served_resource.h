#pragma once

#include <QString>

#include <optional>

namespace lumivane {

// A resource the local HTTP server serves, as its registration hands it out. Its URLs are the
// server's: other code passes them on as they are and asks this value, never the URL's text,
// what the resource is.
struct ServedResource
{
    // The id the resource was registered under (media id, pipeline session id or subtitle track
    // id): what the server's unregister and caption link operations take.
    QString id;
    // Absolute HTTP URL of the resource.
    QString url;
    // MIME type of what url serves, as the server sends it.
    QString contentType;
    // A live MPEG-TS stream: it has no length and no byte ranges, and plays from its start.
    bool isLiveStream = false;
    // A live stream that a renderer may ask for from a time of its own (a DLNA
    // TimeSeekRange): it is made again from there.
    bool timeSeekable = false;
    // An HLS playlist that grows as FFmpeg writes it (no whole-length plan could be made): a
    // player can begin only at its start.
    bool isGrowingPlaylist = false;
    // For a subtitle: the same cues as SubRip, for the DLNA renderers that read nothing else.
    std::optional<QString> srtUrl {};

    // The same resource reached through `host` (the address of the route towards one
    // receiver): scheme, port, path and query kept.
    ServedResource withHost(const QString& host) const;

    bool operator==(const ServedResource&) const = default;
};

} // namespace lumivane
