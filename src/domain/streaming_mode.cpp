/*
 * Converts streaming modes to text names and back, with one switch holding the spellings for both
 * directions.
 */
#include "domain/streaming_mode.h"

namespace lumivane {

QString streamingModeName(StreamingMode mode)
{
    switch (mode) {
    case StreamingMode::directPlay:
        return QStringLiteral("directPlay");
    case StreamingMode::remux:
        return QStringLiteral("remux");
    case StreamingMode::transcode:
        return QStringLiteral("transcode");
    case StreamingMode::unknown:
        return QStringLiteral("unknown");
    }
    Q_UNREACHABLE();
}

StreamingMode streamingModeFromName(const std::optional<QString>& name)
{
    if (!name)
        return StreamingMode::unknown;
    // Searches through the forward mapping, so a new mode needs a case above and an entry here, or
    // its name reads back as unknown.
    for (StreamingMode mode : { StreamingMode::directPlay, StreamingMode::remux,
             StreamingMode::transcode, StreamingMode::unknown }) {
        if (*name == streamingModeName(mode))
            return mode;
    }
    return StreamingMode::unknown;
}

} // namespace lumivane
