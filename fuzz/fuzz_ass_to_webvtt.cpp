// Feeds arbitrary bytes, decoded as a subtitle file would be, to the SubStation converter.
#include "features/media_server/application/subtitle_converter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString vtt = SubtitleConverter::assToWebVtt(SubtitleConverter::decodeText(bytes));
    if (!vtt.startsWith(QLatin1StringView("WEBVTT\n\n")))
        std::abort();
    return 0;
}
