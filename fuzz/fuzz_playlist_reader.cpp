// Feeds arbitrary bytes to the playlist file reader; whatever it accepts must write back
// and read again to the same list, also with the item keys it does not know kept and written
// back (they must read as the same keys again).
#include "features/playlist/data/playlist_json_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    PlaylistJsonCodec::UnknownItemKeys unknown;
    const std::optional<QList<MediaItem>> items
        = PlaylistJsonCodec::decode(bytes, nullptr, &unknown);
    if (!items)
        return 0;
    const QByteArray written = PlaylistJsonCodec::encode(*items);
    const std::optional<QList<MediaItem>> again = PlaylistJsonCodec::decode(written);
    if (!again || PlaylistJsonCodec::encode(*again) != written)
        std::abort();
    const QByteArray withUnknown = PlaylistJsonCodec::encode(*items, &unknown);
    PlaylistJsonCodec::UnknownItemKeys unknownAgain;
    const std::optional<QList<MediaItem>> kept
        = PlaylistJsonCodec::decode(withUnknown, nullptr, &unknownAgain);
    if (!kept || PlaylistJsonCodec::encode(*kept, &unknownAgain) != withUnknown)
        std::abort();
    return 0;
}
