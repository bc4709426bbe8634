// Feeds arbitrary bytes to the playlist file reader; whatever it accepts must write back
// and read again to the same list.
#include "features/playlist/data/playlist_json_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QList<MediaItem>> items = PlaylistJsonCodec::decode(bytes);
    if (!items)
        return 0;
    const QByteArray written = PlaylistJsonCodec::encode(*items);
    const std::optional<QList<MediaItem>> again = PlaylistJsonCodec::decode(written);
    if (!again || PlaylistJsonCodec::encode(*again) != written)
        std::abort();
    return 0;
}
