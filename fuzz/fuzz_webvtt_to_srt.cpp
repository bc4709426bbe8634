// Feeds arbitrary bytes, decoded as a subtitle file would be, to the WebVTT to SubRip
// converter; what it writes is either nothing or numbered cues from 1.
#include "features/media_server/application/subtitle_converter.h"
#include "features/media_server/domain/webvtt_to_srt_converter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString srt = WebVttToSrtConverter::convert(SubtitleConverter::decodeText(bytes));
    if (!srt.isEmpty()
        && (!srt.startsWith(QLatin1StringView("1\r\n"))
            || !srt.endsWith(QLatin1StringView("\r\n\r\n"))))
        std::abort();
    return 0;
}
