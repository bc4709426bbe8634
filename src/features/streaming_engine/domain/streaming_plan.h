#pragma once

#include "domain/streaming_mode.h"
#include "features/streaming_engine/domain/hw_accelerator.h"

#include <QString>

#include <optional>

namespace lumivane {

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
