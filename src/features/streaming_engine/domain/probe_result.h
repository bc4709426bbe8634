#pragma once

#include "features/playlist/domain/media_track.h"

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
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QString> videoCodec;
    QList<MediaTrack> audioTracks;
    QList<MediaTrack> subtitleTracks;

    // Codec of the first audio track, if there is one.
    std::optional<QString> primaryAudioCodec() const;
};

} // namespace lumivane
