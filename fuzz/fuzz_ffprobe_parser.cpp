// Feeds arbitrary bytes, as ffprobe's standard output would be read, to the ffprobe parser.
// Malformed input may only raise FormatError; every result must keep the parser's invariants.
// The same bytes, as its standard error, give at most one bounded line for the user.
#include "core/utils/transport_errors.h"
#include "features/streaming_engine/data/ffprobe_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text
        = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const ProbeResult result = FfprobeParser::parse(text);
        if (result.duration && result.duration->count() <= 0)
            std::abort();
        for (const MediaTrack& track : result.audioTracks) {
            if (track.type != MediaTrackType::audio || !track.streamIndex || track.label.isEmpty()
                || track.id != QStringLiteral("audio_%1").arg(*track.streamIndex))
                std::abort();
        }
        for (const MediaTrack& track : result.subtitleTracks) {
            if (track.type != MediaTrackType::subtitle || !track.streamIndex
                || track.id != QStringLiteral("sub_%1").arg(*track.streamIndex))
                std::abort();
        }
    } catch (const FormatError&) { }
    const auto line = FfprobeParser::firstErrorLine(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (line
        && (line->isEmpty() || line->size() > FfprobeParser::maxErrorLineLength
            || line->contains(u'\n')))
        std::abort();
    return 0;
}
