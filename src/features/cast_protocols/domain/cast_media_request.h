#pragma once

#include <QString>

#include <chrono>
#include <functional>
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
    // Length of the medium as probed from the file, when known. A converted stream is a
    // growing playlist whose length on the receiver is only what has been written so far:
    // controllers judge the end of the medium against this length, not the receiver's.
    std::optional<std::chrono::microseconds> duration {};
    // What the server tells of the medium and its subtitle, so that no controller reads it
    // out of a URL: url is a live MPEG-TS stream (no length, no ranges), and the subtitle's
    // SubRip form, for renderers that read nothing else.
    bool isLiveStream = false;
    // The live stream can be asked for from any time of its own (DLNA TimeSeekRange).
    bool timeSeekable = false;
    std::optional<QString> subtitleSrtUrl {};
    // A DLNA.ORG_PN that the medium truly matches, for the DIDL-Lite protocolInfo.
    std::optional<QString> dlnaProfile {};
    // Whether the cast that asked for this load still wants it (no stop and no newer cast
    // since). Controllers ask after each of their own waits, right before the receiver is
    // told to load; empty means always.
    std::function<bool()> stillWanted {};
    // Tags every report about this load (CastSessionState::loadId), so that a report about an
    // earlier load, still on its way, cannot pass for one about this load.
    std::optional<quint64> loadId {};
    // Where in the medium playback is to begin (resuming, or continuing after a restart);
    // absent: at its start. A controller whose receiver takes it with the load says so
    // (CastController::loadsAtStartPosition); the session seeks there for the others once
    // the receiver plays.
    std::optional<std::chrono::microseconds> startPosition {};

    bool isStillWanted() const { return !stillWanted || stillWanted(); }
};

} // namespace lumivane
