#pragma once

#include "domain/streaming_mode.h"
#include "features/streaming_engine/domain/hw_accelerator.h"

#include <QString>

#include <chrono>
#include <optional>

namespace lumivane {

// The container a converted stream for a DLNA renderer is written in: MPEG-TS in 188-byte
// packets (what FFmpeg writes by default), MPEG-TS in 192-byte timestamped packets (FFmpeg's
// m2ts mode, the DLNA "TTS" form), or live Matroska for a renderer that declares no MPEG-TS
// type but declares Matroska.
enum class LiveStreamFormat { mpegTs, mpegTsTimestamped, matroska };

// How one file reaches one receiver: direct play, remux or transcode, which streams are
// copied, which audio track and burned-in subtitle are used, and the H.264 encoder.
// The pipeline and the FFmpeg argument builders follow it literally.
struct StreamingPlan
{
    StreamingMode mode = StreamingMode::directPlay;
    QString reason;
    bool copyVideo = true;
    bool copyAudio = true;
    std::optional<int> audioStreamIndex;
    std::optional<QString> burnInSubtitlePath;
    std::optional<int> burnInSubtitleStreamIndex;
    HwAccelerator hwAccelerator = HwAccelerator::openH264;
    bool isCompatibilityFallback = false;
    // The MIME type the receiver is told and served (Content-Type on HEAD and GET, the DIDL-Lite
    // protocolInfo): the alias a renderer declared; none keeps the MIME table's type for a
    // file and "video/mp2t" for the live stream.
    std::optional<QString> contentType {};
    // A DLNA.ORG_PN the renderer declared for that type and that the stream truly matches.
    std::optional<QString> dlnaProfile {};
    LiveStreamFormat liveFormat = LiveStreamFormat::mpegTs;
    // A re-encoded picture is scaled down, keeping its aspect ratio, to fit this box.
    std::optional<int> maxWidth {};
    std::optional<int> maxHeight {};
    // The plan was decided from a probe of the file that found its video stream; false when
    // that is not known (not probed yet, or probed without one).
    bool hasVideoStream = false;
    // Where in the source the converted stream starts (an input seek); none: at its
    // beginning. The stream's own timeline starts at zero there.
    std::optional<std::chrono::milliseconds> startPosition {};

    struct Changes
    {
        std::optional<StreamingMode> mode {};
        std::optional<QString> reason {};
        std::optional<bool> copyVideo {};
        std::optional<bool> copyAudio {};
        std::optional<int> audioStreamIndex {};
        std::optional<QString> burnInSubtitlePath {};
        std::optional<int> burnInSubtitleStreamIndex {};
        std::optional<HwAccelerator> hwAccelerator {};
        std::optional<bool> isCompatibilityFallback {};
        std::optional<bool> hasVideoStream {};
        std::optional<std::chrono::milliseconds> startPosition {};
        // Win over a value given at the same time.
        bool clearBurnInSubtitlePath = false;
        bool clearBurnInSubtitleStreamIndex = false;
    };

    [[nodiscard]] StreamingPlan copyWith(const Changes& changes) const;
};

// Name of a plan's mode in job labels: "Direct Play", "Remux", "Transcode", or "Analyse…"
// for unknown.
QString streamingPlanModeLabel(StreamingMode mode);

} // namespace lumivane
