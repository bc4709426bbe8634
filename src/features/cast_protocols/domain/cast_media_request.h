#pragma once

#include <QString>

#include <optional>

namespace lumivane {

// What a receiver controller is asked to load: a medium served by the local HTTP server,
// with the metadata the receiver shows.
struct CastMediaRequest
{
    // The MediaItem's id; copied into CastSessionState::activeMediaId.
    QString mediaId;
    // Absolute HTTP URL of the file, HLS playlist or live MPEG-TS stream.
    QString url;
    QString title;
    // MIME type of what url serves ("application/vnd.apple.mpegurl" for HLS, "video/mp2t"
    // for the live stream, else the file's type).
    QString contentType;
    std::optional<QString> subtitleUrl;
    std::optional<QString> subtitleLabel;
};

} // namespace lumivane
