#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace lumivane {

// Where every segment of a whole-length HLS stream starts and ends, known before any segment
// exists: the playlist lists them all at once, and a segment can be made on its own by an
// encoder started at its first picture. Times are from the start of the file.
//
// A re-encode cuts every `target` exactly (its keyframes are forced there); a stream copy can
// only cut on the source's own keyframes, so its segments group keyframes into about
// `target` each, and last longer only where the source has no keyframe for longer.
// One encoder run of a whole-length HLS stream: segments from `firstIndex` on, the input read
// from `start`, the output cut at `cuts` and stopped at `end` (none: the end of the file).
// Timestamps of every run are those of a single run from the start, so players see one
// continuous timeline whichever run made a segment.
struct HlsSegmentRun
{
    int firstIndex = 0;
    // One past the last segment the run makes.
    int endIndex = 0;
    std::chrono::microseconds start {};
    std::vector<std::chrono::microseconds> cuts;
    std::optional<std::chrono::microseconds> end;
};

class HlsSegmentPlan
{
public:
    using Time = std::chrono::microseconds;

    static constexpr Time defaultTarget = std::chrono::seconds(4);
    // A boundary closer than this to the end of the file would make a last segment too short
    // to be worth a request: that tail joins the segment before it.
    static constexpr Time minimumTail = std::chrono::milliseconds(500);

    // Segments of `target` for a stream whose keyframes are forced on that grid; the last
    // one is the remainder. Nothing for a length that is not positive.
    static std::optional<HlsSegmentPlan> fixed(Time duration, Time target = defaultTarget);
    // Segments that start on the given keyframes (any order, duplicates allowed; times
    // outside the file are ignored), each closing at the keyframe nearest to `target` after
    // its start but no sooner than half the target. The first segment starts at 0 whatever
    // the first keyframe. Nothing without a keyframe (no index) or a length.
    static std::optional<HlsSegmentPlan> fromKeyframes(
        std::vector<Time> keyframes, Time duration, Time target = defaultTarget);

    int count() const { return int(_starts.size()); }
    Time duration() const { return _duration; }
    Time start(int index) const { return _starts.at(std::size_t(index)); }
    Time end(int index) const;
    Time length(int index) const { return end(index) - start(index); }
    // The segment that plays at `time` (the first for a negative time, the last past the end).
    int indexAt(Time time) const;
    // EXT-X-TARGETDURATION: the longest segment in whole seconds, rounded up.
    int targetDurationSeconds() const;

    // The run that makes the segments from `first` on, at most `maxSegments` of them (a run's
    // cut list is part of its command line, which has a length limit).
    HlsSegmentRun run(int first, int maxSegments) const;

    // "seg_00012.ts" for index 12; nothing for a name that is not one of this plan's.
    static QString segmentName(int index);
    std::optional<int> indexOfSegmentName(const QString& name) const;
    // The whole VOD playlist: every segment with its exact length, then the end tag.
    QByteArray playlist() const;

private:
    HlsSegmentPlan(std::vector<Time> starts, Time duration);

    std::vector<Time> _starts;
    Time _duration {};
};

// Seconds with microsecond precision, as FFmpeg options and playlist lengths take them
// ("12.021000").
QString secondsText(std::chrono::microseconds time);

} // namespace lumivane
