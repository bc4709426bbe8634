#pragma once

#include "domain/cast_protocol_type.h"
#include "domain/media_item.h"
#include "features/streaming_engine/domain/hw_accelerator.h"
#include "features/streaming_engine/domain/streaming_plan.h"

#include <QList>
#include <QString>

#include <optional>

namespace lumivane {

// Decides, for one playlist item and one receiver protocol, whether the file is sent as it
// is, remuxed without re-encoding, or transcoded, and explains why in French. Stateless.
class StreamingModeDecider
{
public:
    static StreamingPlan decide(const MediaItem& item,
        CastProtocolType protocol = CastProtocolType::googleCast,
        HwAccelerator hwAccelerator = HwAccelerator::openH264);
    // The universal H.264 + AAC transcode used when a receiver rejected the first plan.
    static StreamingPlan compatibilityFallback(const MediaItem& item, HwAccelerator hwAccelerator);

    static std::optional<MediaTrack> _findSelectedTrack(
        const QList<MediaTrack>& tracks, const std::optional<QString>& selectedId);
    static bool _isVideoCompatible(const std::optional<QString>& codec, CastProtocolType protocol);
    static bool _isAudioCompatible(const std::optional<QString>& codec, CastProtocolType protocol);
};

} // namespace lumivane
