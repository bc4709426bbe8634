#include "features/streaming_engine/domain/probe_result.h"

namespace lumivane {

std::optional<QString> ProbeResult::primaryAudioCodec() const
{
    if (audioTracks.isEmpty())
        return std::nullopt;
    return audioTracks.first().codec;
}

} // namespace lumivane
