// Feeds arbitrary bytes, decoded as the AirPlay controller decodes "/playback-info" answers, to
// the property-list number reader, with the keys the controller asks for and with a key taken
// from the input itself (keys are matched as text, never as a pattern).
#include "features/cast_protocols/data/airplay/airplay_cast_controller.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (const QString key : { QStringLiteral("position"), QStringLiteral("duration"),
             QStringLiteral("rate"), text.left(16) }) {
        const std::optional<double> value = AirPlayCastController::_extractPlistReal(text, key);
        if (value && !std::isfinite(*value))
            std::abort();
    }
    return 0;
}
