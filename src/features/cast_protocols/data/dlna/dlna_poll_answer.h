#pragma once

#include <QString>

#include <optional>

namespace lumivane {

// The values a DLNA status poll reads from a GetPositionInfo answer.
struct DlnaPositionInfo
{
    std::optional<QString> relTime;
    std::optional<QString> trackDuration;
    // The medium the renderer has now; another control point's when it took the renderer.
    std::optional<QString> trackUri;
};

// The values a DLNA status poll reads from a GetTransportInfo answer.
struct DlnaTransportInfo
{
    std::optional<QString> currentTransportState;
    std::optional<QString> currentTransportStatus;
};

// Reads the SOAP answers of the DLNA status poll. The answers come from a device on the
// network, so parsing is bounded (nesting depth, no DTD and therefore no entity expansion)
// and any malformed answer throws FormatError instead of yielding partial values.
class DlnaPollAnswer
{
public:
    // Elements are matched by local name in any namespace, declared or not (the part of the
    // name after its prefix); the first one in document order
    // counts; its text (all text below it) is trimmed. A missing element gives no value.
    static DlnaPositionInfo parsePositionInfo(const QString& xml);
    static DlnaTransportInfo parseTransportInfo(const QString& xml);
    // CurrentVolume of a GetVolume answer, CurrentMute ("1"/"true") of a GetMute answer.
    static std::optional<int> parseCurrentVolume(const QString& xml);
    static std::optional<bool> parseCurrentMute(const QString& xml);

    static constexpr int maxDepth = 32;
};

} // namespace lumivane
