// Feeds arbitrary bytes, as one Cast v2 frame body from a receiver, to CastMessage::decode and
// the controller's JSON payload reader; malformed input may only raise FormatError. A message
// that decodes must survive its own encoding unchanged.
#include "core/utils/transport_errors.h"
#include "features/cast_protocols/data/google_cast/cast_message.h"
#include "features/cast_protocols/data/google_cast/google_cast_controller.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const CastMessage message = CastMessage::decode(bytes);
        if (message.payloadType == 0 && !(CastMessage::decode(message.encode()) == message))
            std::abort();
        GoogleCastController::_parsePayload(message.payloadUtf8);
    } catch (const FormatError&) { }
    return 0;
}
