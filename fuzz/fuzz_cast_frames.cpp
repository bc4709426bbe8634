// Feeds arbitrary bytes, cut into chunks of varying sizes as reads from a TLS socket would
// deliver them, to the Cast v2 frame splitter, and decodes every frame it yields. The first
// two bytes seed the cutting. The splitter must never keep more than one frame's worth of
// bytes, whatever lengths the stream announces.
#include "core/utils/transport_errors.h"
#include "features/cast_protocols/data/google_cast/cast_frame_splitter.h"
#include "features/cast_protocols/data/google_cast/cast_message.h"
#include "features/cast_protocols/data/google_cast/google_cast_controller.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    std::uint32_t seed = static_cast<std::uint32_t>(data[0]) << 8 | data[1];
    CastFrameSplitter splitter;
    size_t offset = 2;
    while (offset < size && !splitter.overflowed()) {
        seed = seed * 1103515245u + 12345u;
        const size_t chunk = std::min<size_t>(size - offset, 1 + (seed >> 16) % 300);
        const QList<QByteArray> frames = splitter.push(QByteArrayView(
            reinterpret_cast<const char*>(data + offset), static_cast<qsizetype>(chunk)));
        offset += chunk;
        if (splitter.bufferedBytes()
            >= CastFrameSplitter::lengthBytes + CastFrameSplitter::maxFrameBytes)
            std::abort();
        for (const QByteArray& frame : frames) {
            if (frame.size() > CastFrameSplitter::maxFrameBytes)
                std::abort();
            try {
                GoogleCastController::_parsePayload(CastMessage::decode(frame).payloadUtf8);
            } catch (const FormatError&) { }
        }
    }
    return 0;
}
