#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace lumivane {

// The keyframe times of a file's video track, read from the container's own index: the Cues
// of a Matroska (or WebM) file, the sample table of an MP4. Only the index and the few
// elements that locate it are read, by seeking (the file's clusters or media data are skipped
// by their sizes, never read), so a two-hour film costs a few reads. Nothing when the file is of
// another kind, has no index, or the reads take longer than the budget; the caller then does
// without.
class KeyframeIndexReader
{
public:
    using Time = std::chrono::microseconds;
    // Reads `length` bytes at `offset` (fewer at the end of the data, none past it).
    using ReadAt = std::function<QByteArray(qint64 offset, qint64 length)>;

    // Bounds on what one file may make the reader hold or walk.
    static constexpr qint64 maxIndexBytes = 32 * 1024 * 1024;
    static constexpr qint64 maxHeaderElementBytes = 4 * 1024 * 1024;
    static constexpr int maxTopLevelElements = 256;
    static constexpr std::size_t maxKeyframes = 2'000'000;
    // Samples of one MP4 track (a day at 240 frames a second).
    static constexpr quint64 maxSamples = 20'000'000;

    static std::optional<std::vector<Time>> read(
        const QString& path, std::chrono::milliseconds budget);
    // The same from any random-access data (the file, or bytes in memory); `expired` tells
    // when to give up.
    static std::optional<std::vector<Time>> readMatroska(
        const ReadAt& readAt, qint64 size, const std::function<bool()>& expired);
    // The sync samples of an MP4 (or MOV) file's first video track, from its sample table
    // (stss, stts, ctts) shifted by its edit list. Nothing for a fragmented file.
    static std::optional<std::vector<Time>> readMp4(
        const ReadAt& readAt, qint64 size, const std::function<bool()>& expired);
    // Whichever of the two the data is.
    static std::optional<std::vector<Time>> readIndex(
        const ReadAt& readAt, qint64 size, const std::function<bool()>& expired);
};

} // namespace lumivane
