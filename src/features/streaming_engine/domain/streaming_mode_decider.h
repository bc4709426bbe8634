#pragma once

#include "domain/cast_protocol_type.h"
#include "domain/conversion_preference.h"
#include "domain/media_item.h"
#include "domain/receiver_capabilities.h"
#include "features/streaming_engine/domain/hw_accelerator.h"
#include "features/streaming_engine/domain/streaming_plan.h"

#include <QList>
#include <QString>

#include <optional>

namespace lumivane {

// Decides, for one playlist item and one receiver protocol, whether the file is sent as it
// is, remuxed without re-encoding, or transcoded, and explains why in French. Stateless.
class StreamingModeDecider
{
public:
    static StreamingPlan decide(const MediaItem& item,
        CastProtocolType protocol = CastProtocolType::googleCast,
        HwAccelerator hwAccelerator = HwAccelerator::openH264);
    // The same for a receiver whose capabilities are known, and with the user's word for that
    // receiver. An unknown receiver under "Automatic" gets exactly the plan above. Otherwise:
    // a DLNA renderer is sent a container it declares as it is (under the alias it declared)
    // when the codecs pass, and otherwise a live stream in the MPEG-TS type it declares (or
    // live Matroska when it declares no MPEG-TS type but Matroska); a known Cast or AirPlay
    // model gets re-encoded what its decoder does not take (codec, picture size, H.264 level,
    // 10-bit), scaled to fit. The reason says which capability, or the user's choice, decided.
    static StreamingPlan decide(const MediaItem& item, CastProtocolType protocol,
        HwAccelerator hwAccelerator, const ReceiverCapabilities& capabilities,
        ConversionPreference preference = ConversionPreference::automatic);
    // The universal H.264 + AAC transcode used when a receiver rejected the first plan.
    static StreamingPlan compatibilityFallback(const MediaItem& item, HwAccelerator hwAccelerator);
    // The same, written in the live stream format the renderer declares and scaled to what a
    // known model decodes.
    static StreamingPlan compatibilityFallback(const MediaItem& item, HwAccelerator hwAccelerator,
        CastProtocolType protocol, const ReceiverCapabilities& capabilities);

    // The MPEG-TS types, in the order they are tried: both 188-byte forms first.
    static const QStringList mpegTsMimeTypes;
    static const QStringList matroskaMimeTypes;
    // The MIME type aliases of the container of `filePath` (by its extension); empty for a
    // container without a table entry.
    static QStringList containerMimeTypes(const QString& filePath);
    // The next 188-byte MPEG-TS type worth offering once a renderer refused `refusedType` for
    // a converted stream: the next one it declares, or for an unknown renderer the next of
    // video/mp2t and video/mpeg.
    static std::optional<QString> nextMpegTsType(
        const ReceiverCapabilities& capabilities, const QString& refusedType);

    // The choice itself; decide adds what the item's probe already established.
    static StreamingPlan _decide(
        const MediaItem& item, CastProtocolType protocol, HwAccelerator hwAccelerator);
    static StreamingPlan _decideFor(const MediaItem& item, CastProtocolType protocol,
        HwAccelerator hwAccelerator, const ReceiverCapabilities& capabilities,
        ConversionPreference preference);
    static std::optional<MediaTrack> _findSelectedTrack(
        const QList<MediaTrack>& tracks, const std::optional<QString>& selectedId);
    static bool _isVideoCompatible(const std::optional<QString>& codec, CastProtocolType protocol);
    static bool _isAudioCompatible(const std::optional<QString>& codec, CastProtocolType protocol);
};

} // namespace lumivane
