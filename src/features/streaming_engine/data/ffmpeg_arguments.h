#pragma once

#include "features/streaming_engine/domain/hls_segment_plan.h"
#include "features/streaming_engine/domain/hw_accelerator.h"
#include "features/streaming_engine/domain/streaming_plan.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace lumivane {

// The FFmpeg command lines of the whole system, for every backend that runs FFmpeg (the
// executable, the in-process toolkit): pure functions of the plan.
class FfmpegArguments
{
public:
    // The segment length the HLS muxer is asked for; encodes put a keyframe at each boundary.
    static constexpr int segmentSeconds = 4;

    // HLS into `outputDirectory` ("index.m3u8" and its "seg_%05d.ts" segments).
    static QStringList hls(const QString& inputPath, const QString& outputDirectory,
        const StreamingPlan& plan, const std::optional<QString>& burnInSubtitlePath);
    // One run of a whole-length HLS session into `outputDirectory`: its segments as
    // "part_%05d.ts" (renamed once complete), numbered from the run's first index, each listed
    // in "segments.csv" when it is complete. The input is read from the run's start and the
    // output shifted back by as much, so every run shares one timeline; keyframes are forced
    // on the grid counted from the run's start, which is a segment boundary.
    static QStringList hlsSegments(const QString& inputPath, const QString& outputDirectory,
        const StreamingPlan& plan, const std::optional<QString>& burnInSubtitlePath,
        const HlsSegmentRun& run);
    static constexpr const char16_t* segmentListName = u"segments.csv";
    // Where the timeline of a whole-length session's segments starts (the muxer adds its own
    // delay on top).
    static constexpr std::chrono::microseconds hlsTimelineOffset = std::chrono::seconds(1);
    // The live stream in the plan's container, written to `ingestUrl` (the bridge's socket).
    static QStringList liveTs(const QString& inputPath, const QString& ingestUrl,
        const StreamingPlan& plan, const std::optional<QString>& burnInSubtitlePath);
    // Input, stream choice, video and audio coding: what both outputs start with. A given
    // burn-in subtitle path wins over the plan's.
    static QStringList baseMedia(const QString& inputPath, const StreamingPlan& plan,
        const std::optional<QString>& burnInSubtitlePath,
        std::chrono::microseconds inputStart = {});
    // The one-second test encode that proves an encoder works here, with the job's keyframe
    // options: an encoder that refuses them must not pass the test.
    static QStringList testEncode(HwAccelerator accelerator);
    // A keyframe every segment length, so that the muxer can cut where it is asked to
    // (without it, libx264 puts one every 250 frames and segments last 8 to 10 s), as an IDR
    // frame, at which a segment can start.
    static QStringList keyframes(HwAccelerator accelerator);
    // `path` as the value of the subtitles filter's filename option inside a filter graph.
    static QString escapeFilterPath(const QString& path);
};

} // namespace lumivane
