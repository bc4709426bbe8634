// Feeds arbitrary bytes, as the start of a media file, to the keyframe index reader: whatever
// the bytes, it reads within the data, never holds more than its bounds, and answers sorted
// times or nothing.
#include "features/streaming_engine/data/keyframe_index_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const KeyframeIndexReader::ReadAt readAt = [&bytes](qint64 offset, qint64 length) {
        if (offset < 0 || length < 0 || offset > bytes.size())
            std::abort();
        return bytes.mid(offset, std::min<qint64>(length, bytes.size() - offset));
    };
    const auto times = KeyframeIndexReader::readIndex(readAt, bytes.size(), [] { return false; });
    if (times) {
        if (times->empty() || times->size() > KeyframeIndexReader::maxKeyframes)
            std::abort();
        for (std::size_t i = 1; i < times->size(); ++i) {
            if ((*times)[i] < (*times)[i - 1])
                std::abort();
        }
    }
    return 0;
}
