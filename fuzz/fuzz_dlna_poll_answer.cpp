// Feeds arbitrary bytes, decoded as the DLNA controller decodes SOAP answers, to the poll
// answer parsers and the time parser (malformed input may only raise FormatError), and as
// they come to the RenderingControl description's volume range parser (which never throws).
#include "core/utils/transport_errors.h"
#include "features/cast_protocols/data/dlna/dlna_cast_controller.h"
#include "features/cast_protocols/data/dlna/dlna_poll_answer.h"
#include "features/cast_protocols/data/dlna/dlna_volume_range.h"

#include <cstddef>
#include <cstdint>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString xml = QString::fromUtf8(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    try {
        const DlnaPositionInfo position = DlnaPollAnswer::parsePositionInfo(xml);
        DlnaCastController::_parseDlnaTime(position.relTime);
        DlnaCastController::_parseDlnaTime(position.trackDuration);
    } catch (const FormatError&) { }
    try {
        DlnaPollAnswer::parseTransportInfo(xml);
    } catch (const FormatError&) { }
    DlnaCastController::_parseDlnaTime(xml);
    if (const auto range = DlnaVolumeRange::parseScpd(
            QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)))) {
        range->volumeOf(range->levelFor(0.5));
    }
    return 0;
}
