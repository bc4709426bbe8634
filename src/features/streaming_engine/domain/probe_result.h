#pragma once

#include "domain/media_item.h"
#include "domain/media_track.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace lumivane {

// What ffprobe learned about a file: duration, picture size and codec of the chosen video
// stream, and the labelled audio and subtitle tracks in file order.
struct ProbeResult
{
    std::optional<std::chrono::milliseconds> duration;
    // Where the file's timestamps begin ("start_time"): FFmpeg counts every time it reads or
    // seeks from there.
    std::optional<std::chrono::microseconds> startTime {};
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QString> videoCodec;
    // "profile", "level" and "pix_fmt" of the chosen video stream.
    std::optional<QString> videoProfile {};
    std::optional<int> videoLevel {};
    std::optional<QString> videoPixelFormat {};
    QList<MediaTrack> audioTracks;
    QList<MediaTrack> subtitleTracks;

    // Codec of the first audio track, if there is one.
    std::optional<QString> primaryAudioCodec() const;

    // `item` with what the probe learned: picture, codecs and audio tracks; the probe's
    // subtitle tracks followed by the item's external ones; the item's audio choice kept, or
    // else the first default audio track (the first one when none is marked). The subtitle
    // choice is left as it was.
    [[nodiscard]] MediaItem applyTo(const MediaItem& item) const;
};

} // namespace lumivane
