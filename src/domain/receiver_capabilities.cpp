#include "domain/receiver_capabilities.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {

// A MIME type as a renderer may write it: "type/subtype", each part of token characters
// (RFC 2045), parameters dropped. None for anything else.
std::optional<QString> normalisedMimeType(QStringView text)
{
    const qsizetype semicolon = text.indexOf(u';');
    const QStringView bare = (semicolon < 0 ? text : text.left(semicolon)).trimmed();
    const qsizetype slash = bare.indexOf(u'/');
    if (slash <= 0 || slash == bare.size() - 1 || bare.indexOf(u'/', slash + 1) >= 0)
        return std::nullopt;
    for (const QChar c : bare) {
        const char16_t u = c.unicode();
        const bool token = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')
            || (u >= u'0' && u <= u'9') || u == u'/' || u == u'-' || u == u'+' || u == u'.'
            || u == u'_' || u == u'*' || u == u'!' || u == u'#' || u == u'$' || u == u'&'
            || u == u'^' || u == u'`' || u == u'{' || u == u'|' || u == u'}' || u == u'~';
        if (!token)
            return std::nullopt;
    }
    return bare.toString().toLower();
}

// DLNA.ORG_PN of an additionalInfo field ("DLNA.ORG_PN=AVC_TS_HD_EU_ISO;DLNA.ORG_OP=01"),
// when it carries one made of the characters profile names use.
std::optional<QString> dlnaProfileOf(QStringView additionalInfo)
{
    for (const QStringView part : additionalInfo.split(u';')) {
        const QStringView trimmed = part.trimmed();
        if (!trimmed.startsWith(u"DLNA.ORG_PN=", Qt::CaseInsensitive))
            continue;
        const QStringView value = trimmed.mid(12).trimmed();
        if (value.isEmpty())
            return std::nullopt;
        for (const QChar c : value) {
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_' && c != u'-' && c != u'.')
                return std::nullopt;
        }
        return value.toString();
    }
    return std::nullopt;
}

// Splits the list at commas that are not escaped as "\,"; the escape becomes a plain comma.
QStringList splitEntries(QStringView sink)
{
    QStringList entries;
    QString current;
    for (qsizetype i = 0; i < sink.size(); ++i) {
        const QChar c = sink[i];
        if (c == u'\\' && i + 1 < sink.size() && sink[i + 1] == u',') {
            current += u',';
            ++i;
        } else if (c == u',') {
            entries.append(current);
            current.clear();
            if (entries.size() >= ReceiverCapabilities::maxSinkEntries)
                return entries;
        } else {
            current += c;
        }
    }
    entries.append(current);
    return entries;
}

} // namespace

const ModelVideoCodec* KnownReceiverModel::videoCodec(const QString& codec) const
{
    for (const ModelVideoCodec& entry : videoCodecs) {
        if (entry.codec == codec)
            return &entry;
    }
    return nullptr;
}

bool ReceiverCapabilities::declares(QStringView mimeType) const
{
    for (const DeclaredMediaType& type : declaredTypes) {
        if (mimeType.compare(type.mimeType, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList ReceiverCapabilities::mimeTypes() const
{
    QStringList types;
    types.reserve(declaredTypes.size());
    for (const DeclaredMediaType& type : declaredTypes)
        types.append(type.mimeType);
    return types;
}

QStringList ReceiverCapabilities::dlnaProfilesFor(QStringView mimeType) const
{
    for (const DeclaredMediaType& type : declaredTypes) {
        if (mimeType.compare(type.mimeType, Qt::CaseInsensitive) == 0)
            return type.dlnaProfiles;
    }
    return {};
}

std::optional<QString> ReceiverCapabilities::firstDeclared(const QStringList& candidates) const
{
    for (const QString& candidate : candidates) {
        if (declares(candidate))
            return candidate.toLower();
    }
    return std::nullopt;
}

ReceiverCapabilities ReceiverCapabilities::fromSinkProtocolInfo(QStringView sink)
{
    if (sink.size() > maxSinkChars)
        return unknown();
    ReceiverCapabilities capabilities;
    QHash<QString, qsizetype> positions;
    for (const QString& entry : splitEntries(sink)) {
        const QStringView text = QStringView(entry).trimmed();
        if (text.isEmpty() || text.size() > 4 * maxFieldChars)
            continue;
        if (text == u"*")
            return unknown();
        // The first three colons separate the fields; additionalInfo may hold more.
        const qsizetype first = text.indexOf(u':');
        const qsizetype second = first < 0 ? -1 : text.indexOf(u':', first + 1);
        const qsizetype third = second < 0 ? -1 : text.indexOf(u':', second + 1);
        if (third < 0)
            continue;
        const QStringView protocol = text.left(first).trimmed();
        const QStringView format = text.mid(second + 1, third - second - 1).trimmed();
        const QStringView additional = text.mid(third + 1).trimmed();
        if (protocol.compare(u"http-get", Qt::CaseInsensitive) != 0)
            continue;
        if (format == u"*" || format == u"*/*")
            return unknown();
        if (format.size() > maxFieldChars)
            continue;
        const auto mime = normalisedMimeType(format);
        if (!mime)
            continue;
        if (*mime == u"video/*")
            return unknown();
        if (mime->contains(u'*'))
            continue;
        const auto profile = dlnaProfileOf(additional);
        auto known = positions.constFind(*mime);
        if (known == positions.cend()) {
            if (capabilities.declaredTypes.size() >= maxDeclaredTypes)
                continue;
            known = positions.insert(*mime, capabilities.declaredTypes.size());
            capabilities.declaredTypes.append({ *mime, {} });
        }
        QStringList& profiles = capabilities.declaredTypes[*known].dlnaProfiles;
        if (profile && !profiles.contains(*profile) && profiles.size() < maxProfilesPerType)
            profiles.append(*profile);
    }
    return capabilities;
}

std::optional<KnownReceiverModel> ReceiverCapabilities::knownModel(
    CastProtocolType protocol, const QString& txtValue)
{
    const QString value = txtValue.trimmed();
    if (value.isEmpty() || value.size() > maxFieldChars)
        return std::nullopt;
    switch (protocol) {
    case CastProtocolType::googleCast:
        // "Chromecast" alone is announced by 1st to 3rd generation sticks and by the 4K
        // Chromecast with Google TV, which decode differently: it names no model here.
        if (value == u"Chromecast Ultra") {
            // https://developers.google.com/cast/docs/media (Video codecs, Chromecast Ultra):
            // H.264 High Profile up to level 4.2 (1080p/60fps); HEVC Main and Main10 up to
            // level 5.1 (2160p/60fps); VP9 Profile 0 and 2 up to level 5.1 (2160p/60fps).
            return KnownReceiverModel { value,
                { { u"h264"_s, 1920, 1080, 42, false }, { u"hevc"_s, 3840, 2160, 51, true },
                    { u"vp9"_s, 3840, 2160, std::nullopt, true } } };
        }
        return std::nullopt;
    case CastProtocolType::airPlay:
        if (value == u"AppleTV2,1") {
            // https://support.apple.com/kb/SP598 (Apple TV 2nd generation, Video formats):
            // H.264 video up to 720p, 30 frames per second, Main Profile level 3.1.
            return KnownReceiverModel { value, { { u"h264"_s, 1280, 720, 31, false } } };
        }
        if (value == u"AppleTV3,1" || value == u"AppleTV3,2") {
            // https://support.apple.com/kb/SP648 (Apple TV 3rd generation, Video formats):
            // H.264 video up to 1080p, 30 frames per second, High or Main Profile level 4.0.
            return KnownReceiverModel { value, { { u"h264"_s, 1920, 1080, 40, false } } };
        }
        if (value == u"AppleTV5,3") {
            // https://support.apple.com/kb/SP724 (Apple TV HD, Video formats): H.264 video up
            // to 1080p, 60 frames per second, High or Main Profile level 4.2; HEVC SDR video
            // up to 1080p, 60 fps, Main/Main 10 profile.
            return KnownReceiverModel { value,
                { { u"h264"_s, 1920, 1080, 42, false },
                    { u"hevc"_s, 1920, 1080, std::nullopt, true },
                    { u"h265"_s, 1920, 1080, std::nullopt, true } } };
        }
        if (value == u"AppleTV6,2") {
            // https://support.apple.com/kb/SP769 (Apple TV 4K, Video formats): H.264/HEVC SDR
            // video up to 2160p, 60 fps, Main/Main 10 profile (10-bit for HEVC only; no
            // H.264 level beyond the picture size is stated).
            return KnownReceiverModel { value,
                { { u"h264"_s, 3840, 2160, std::nullopt, false },
                    { u"hevc"_s, 3840, 2160, std::nullopt, true },
                    { u"h265"_s, 3840, 2160, std::nullopt, true } } };
        }
        return std::nullopt;
    case CastProtocolType::dlna:
        return std::nullopt;
    }
    return std::nullopt;
}

ReceiverCapabilities ReceiverCapabilities::forModel(
    CastProtocolType protocol, const QString& txtValue)
{
    ReceiverCapabilities capabilities;
    capabilities.model = knownModel(protocol, txtValue);
    return capabilities;
}

} // namespace lumivane
