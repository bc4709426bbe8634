#pragma once

#include <QString>

#include <optional>

namespace lumivane {

// Builds the DIDL-Lite metadata that accompanies a media URL in a DLNA SetAVTransportURI call:
// title, class and the protocolInfo that tells the renderer how it may fetch the resource.
class DidlLiteBuilder
{
public:
    // One-line DIDL-Lite document for a video item. A live stream is announced without
    // byte-range seeking and as converted content. With `srtSubtitleUrl`, the item also
    // announces that SubRip subtitle the two ways renderers look for one: a second resource
    // of type text/srt, and Samsung's CaptionInfoEx element; without it the document is the
    // plain one. A live stream that can be asked for from a time of its own
    // (`timeSeekable`) says so (DLNA.ORG_OP=10).
    static QString buildVideoMetadata(bool isLiveStream, const QString& contentType,
        const QString& title, const QString& url,
        const std::optional<QString>& srtSubtitleUrl = std::nullopt,
        const std::optional<QString>& dlnaProfile = std::nullopt, bool timeSeekable = false);
    // Escapes & < > " ' for use in XML text and attribute values.
    static QString _escapeXml(const QString& text);
};

} // namespace lumivane
