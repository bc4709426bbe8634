/*
 * Makes altered copies of a plan and names its mode for display. copyWith starts from the whole
 * plan and overwrites the fields set in Changes, so the original stays as it was.
 */
#include "features/streaming_engine/domain/streaming_plan.h"

using namespace Qt::StringLiterals;

namespace lumivane {

StreamingPlan StreamingPlan::copyWith(const Changes& changes) const
{
    StreamingPlan next = *this;
    if (changes.mode)
        next.mode = *changes.mode;
    if (changes.reason)
        next.reason = *changes.reason;
    if (changes.copyVideo)
        next.copyVideo = *changes.copyVideo;
    if (changes.copyAudio)
        next.copyAudio = *changes.copyAudio;
    // For fields that are themselves optional, an empty change means "keep", so it cannot erase a
    // value; the clear flags below do that.
    if (changes.audioStreamIndex)
        next.audioStreamIndex = changes.audioStreamIndex;
    if (changes.burnInSubtitlePath)
        next.burnInSubtitlePath = changes.burnInSubtitlePath;
    if (changes.burnInSubtitleStreamIndex)
        next.burnInSubtitleStreamIndex = changes.burnInSubtitleStreamIndex;
    if (changes.hwAccelerator)
        next.hwAccelerator = *changes.hwAccelerator;
    if (changes.isCompatibilityFallback)
        next.isCompatibilityFallback = *changes.isCompatibilityFallback;
    if (changes.hasVideoStream)
        next.hasVideoStream = *changes.hasVideoStream;
    if (changes.startPosition)
        next.startPosition = changes.startPosition;
    // Clearing comes last and so wins over a new path given in the same Changes.
    if (changes.clearBurnInSubtitlePath)
        next.burnInSubtitlePath.reset();
    if (changes.clearBurnInSubtitleStreamIndex)
        next.burnInSubtitleStreamIndex.reset();
    return next;
}

QString streamingPlanModeLabel(StreamingMode mode)
{
    switch (mode) {
    case StreamingMode::directPlay:
        return u"Direct Play"_s;
    case StreamingMode::remux:
        return u"Remux"_s;
    case StreamingMode::transcode:
        return u"Transcode"_s;
    case StreamingMode::unknown:
        return u"Analyse…"_s;
    }
    // Reached just by a value outside the enumeration.
    return u"Analyse…"_s;
}

} // namespace lumivane
