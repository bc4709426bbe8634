/*
 * Maps track types to text names and back; both functions spell "audio" themselves, so change the
 * two together.
 */
#include "domain/media_track.h"

namespace lumivane {

QString mediaTrackTypeName(MediaTrackType type)
{
    return type == MediaTrackType::audio ? QStringLiteral("audio") : QStringLiteral("subtitle");
}

MediaTrackType mediaTrackTypeFromName(const std::optional<QString>& name)
{
    if (name && *name == u"audio")
        return MediaTrackType::audio;
    return MediaTrackType::subtitle;
}

} // namespace lumivane
