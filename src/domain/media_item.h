#pragma once

#include "domain/media_track.h"
#include "domain/streaming_mode.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace lumivane {

// Why a listed item cannot be cast now. Learned during this run (the file's absence, the
// probe's verdict) and never written to the playlist file: each start, each showing of the
// playlist and each cast asks again.
enum class MediaItemProblem {
    // The file is not there now: a sleeping network disk, an unplugged USB disk, a file moved
    // away. The item stays listed until the user removes it.
    fileNotFound,
    // FFprobe could not read it (an empty or damaged file).
    notMediaFile,
    // A readable file with no picture (an audio-only file under a video extension).
    noVideoStream,
};

// One playlist entry: a local video file, what the probe learned about it, and the user's
// track choices for it. Immutable; replaced through copyWith.
struct MediaItem
{
    QString id;
    QString filePath;
    QString title;
    qint64 fileSizeBytes = 0;
    // Whole milliseconds, the precision of the playlist file: a finer length (a probe's
    // microseconds) is truncated on the way in (duration_cast), never rounded.
    std::optional<std::chrono::milliseconds> duration;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QString> videoCodec;
    std::optional<QString> audioCodec;
    StreamingMode streamingMode = StreamingMode::unknown;
    QList<MediaTrack> audioTracks;
    QList<MediaTrack> subtitleTracks;
    std::optional<QString> selectedAudioTrackId;
    std::optional<QString> selectedSubtitleTrackId;
    bool burnInSubtitles = false;
    // Profile ("High", "High 10", "Main 10"…), level (ffprobe's number: 41 is H.264 level
    // 4.1, 153 is HEVC level 5.1) and pixel format ("yuv420p10le") of the video stream, as
    // the probe found them; absent in older playlist files until the item is probed again.
    std::optional<QString> videoProfile {};
    std::optional<int> videoLevel {};
    std::optional<QString> videoPixelFormat {};
    // Where the last cast of this item was left off, in whole milliseconds (the playlist
    // file's precision): the next cast starts there. Absent when it was watched to the end,
    // only just begun, or never cast (ResumePolicy decides what is kept).
    std::optional<std::chrono::milliseconds> resumePosition {};
    // Set while the item cannot be cast (see MediaItemProblem); not persisted.
    std::optional<MediaItemProblem> problem {};

    bool isCastable() const { return !problem.has_value(); }
    // The same item with `problem` as its problem (nothing: castable).
    [[nodiscard]] MediaItem withProblem(std::optional<MediaItemProblem> problem) const;

    // Whether the picture has more than 8 bits per component (from its pixel format).
    bool isHighBitDepth() const;

    // Every member has an initialiser so that call sites may name only the fields they change
    // (`copyWith({.width = 1920})`) without -Wmissing-field-initializers.
    struct Changes
    {
        std::optional<std::chrono::milliseconds> duration {};
        std::optional<int> width {};
        std::optional<int> height {};
        std::optional<QString> videoCodec {};
        std::optional<QString> audioCodec {};
        std::optional<StreamingMode> streamingMode {};
        std::optional<QList<MediaTrack>> audioTracks {};
        std::optional<QList<MediaTrack>> subtitleTracks {};
        std::optional<QString> selectedAudioTrackId {};
        std::optional<QString> selectedSubtitleTrackId {};
        std::optional<bool> burnInSubtitles {};
        std::optional<QString> videoProfile {};
        std::optional<int> videoLevel {};
        std::optional<QString> videoPixelFormat {};
        std::optional<std::chrono::milliseconds> resumePosition {};
        // Wins over selectedSubtitleTrackId given at the same time.
        bool clearSelectedSubtitleTrack = false;
        // Wins over resumePosition given at the same time: the next cast starts over.
        bool clearResumePosition = false;
    };

    [[nodiscard]] MediaItem copyWith(const Changes& changes) const;
};

// What the playlist controller publishes.
struct PlaylistState
{
    QList<MediaItem> items;
    std::optional<QString> activeItemId;
    bool autoplay = true;
    bool isLoading = true;

    struct Changes
    {
        std::optional<QList<MediaItem>> items {};
        std::optional<QString> activeItemId {};
        std::optional<bool> autoplay {};
        std::optional<bool> isLoading {};
        // Wins over activeItemId given at the same time.
        bool clearActiveItem = false;
    };

    [[nodiscard]] PlaylistState copyWith(const Changes& changes) const;

    // The first item whose id is activeItemId, if any.
    std::optional<MediaItem> activeItem() const;
    // Position of that item; -1 when there is none.
    int activeIndex() const;
};

} // namespace lumivane
