/*
 * Assembles a DIDL-Lite video item as one string, escaping each text the caller supplies as it
 * goes in. The delivery flags and the optional subtitle parts are worked out first, then set into
 * a fixed frame. The result is plain XML, so a caller that sends it as element text escapes it
 * once more.
 */
#include "features/cast_protocols/data/dlna/didl_lite_builder.h"

using namespace Qt::StringLiterals;

namespace lumivane {

QString DidlLiteBuilder::_escapeXml(const QString& text)
{
    QString escaped = text;
    // The ampersand goes first, or the entities of the later steps would be escaped again.
    escaped.replace(u'&', u"&amp;"_s);
    escaped.replace(u'<', u"&lt;"_s);
    escaped.replace(u'>', u"&gt;"_s);
    escaped.replace(u'"', u"&quot;"_s);
    escaped.replace(u'\'', u"&apos;"_s);
    return escaped;
}

QString DidlLiteBuilder::buildVideoMetadata(bool isLiveStream, const QString& contentType,
    const QString& title, const QString& url, const std::optional<QString>& srtSubtitleUrl,
    const std::optional<QString>& dlnaProfile, bool timeSeekable)
{
    // The first OP digit offers seeking by time, the second by byte range. timeSeekable counts for
    // a live stream only: a file gets OP=01 either way.
    QString flags = isLiveStream
        ? (timeSeekable
                ? u"DLNA.ORG_OP=10;DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01700000000000000000000000000000"_s
                : u"DLNA.ORG_OP=00;DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01700000000000000000000000000000"_s)
        : u"DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000"_s;
    // The profile name comes first, as DLNA orders the fourth field.
    if (dlnaProfile)
        flags = u"DLNA.ORG_PN="_s + _escapeXml(*dlnaProfile) + u';' + flags;
    QString subtitleNamespace;
    QString subtitleElements;
    if (srtSubtitleUrl) {
        const QString srt = _escapeXml(*srtSubtitleUrl);
        // The sec prefix used below must be declared on the root element, or a namespace-aware
        // parser rejects the document.
        subtitleNamespace = u" xmlns:sec=\"http://www.sec.co.kr/\""_s;
        subtitleElements = u"<res protocolInfo=\"http-get:*:text/srt:*\">"_s + srt
            + u"</res><sec:CaptionInfoEx sec:type=\"srt\">"_s + srt + u"</sec:CaptionInfoEx>"_s;
    }
    // Without a profile, a "video/mp4" file gets a protocolInfo starting
    // "http-get:*:video/mp4:DLNA.ORG_OP=01".
    return u"<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\""_s
        + subtitleNamespace + u"><item id=\"0\" parentID=\"-1\" restricted=\"1\"><dc:title>"_s
        + _escapeXml(title)
        + u"</dc:title><upnp:class>object.item.videoItem.movie</upnp:class>"
          "<res protocolInfo=\"http-get:*:"_s
        + _escapeXml(contentType) + u':' + flags + u"\">"_s + _escapeXml(url) + u"</res>"_s
        + subtitleElements + u"</item></DIDL-Lite>"_s;
}

} // namespace lumivane
