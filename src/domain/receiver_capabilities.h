#pragma once

#include "domain/cast_protocol_type.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace lumivane {

// One MIME type a receiver declares it plays over HTTP, with the DLNA profile names
// (DLNA.ORG_PN) it gave for that type, in the order it listed them.
struct DeclaredMediaType
{
    QString mimeType;
    QStringList dlnaProfiles;
};

// What a known model decodes of one video codec: the largest picture, the highest H.264
// level (times ten: 41 is level 4.1; none when the maker states no level) and whether it
// decodes 10-bit pictures of that codec.
struct ModelVideoCodec
{
    QString codec;
    int maxWidth = 0;
    int maxHeight = 0;
    std::optional<int> maxLevel;
    bool decodesTenBit = false;
};

// A receiver model whose decoder the maker documents; `name` is how log lines and reasons
// call it.
struct KnownReceiverModel
{
    QString name;
    QList<ModelVideoCodec> videoCodecs;

    const ModelVideoCodec* videoCodec(const QString& codec) const;
};

// What one receiver is known to play: the media types a DLNA renderer declares
// (ConnectionManager GetProtocolInfo, its Sink list) and, for a Cast or AirPlay model the
// program knows, what that model decodes. Immutable. "Unknown" is a value of its own (no
// declared list and no known model), and an unknown receiver is planned exactly as before
// anything was asked of it.
struct ReceiverCapabilities
{
    // Lower-cased, distinct, in the order the receiver listed them.
    QList<DeclaredMediaType> declaredTypes;
    std::optional<KnownReceiverModel> model;

    // Bounds on the outside input the Sink list is.
    static constexpr qsizetype maxSinkChars = 256 * 1024;
    // gmediarender declares about 330 entries (every type its GStreamer can read).
    static constexpr int maxSinkEntries = 4096;
    static constexpr int maxDeclaredTypes = 1024;
    static constexpr int maxProfilesPerType = 64;
    static constexpr qsizetype maxFieldChars = 256;

    static ReceiverCapabilities unknown() { return {}; }

    bool isUnknown() const { return declaredTypes.isEmpty() && !model; }
    bool hasDeclaredTypes() const { return !declaredTypes.isEmpty(); }
    // Whether `mimeType` (any case) is declared.
    bool declares(QStringView mimeType) const;
    // The declared MIME types, in order.
    QStringList mimeTypes() const;
    QStringList dlnaProfilesFor(QStringView mimeType) const;
    // The first of `candidates` that the receiver declares, as declared.
    std::optional<QString> firstDeclared(const QStringList& candidates) const;

    // Parses a GetProtocolInfo Sink value: comma-separated
    // "protocol:network:contentFormat:additionalInfo" entries, "\," standing for a comma
    // inside an entry. Only http-get entries count; spaces around fields and the case of the
    // MIME type do not matter and duplicates fold into one. A list that accepts anything
    // ("*", "video/*", "http-get:*:*:*") says nothing and gives unknown, and so does a list
    // past the bounds above (entries beyond maxSinkEntries are ignored, over-long fields
    // skip their entry).
    static ReceiverCapabilities fromSinkProtocolInfo(QStringView sink);

    // The model that a Cast "md" or AirPlay "model" TXT value names, when the maker's
    // published media-support page says what exactly it decodes; none for other values,
    // including names shared by devices that decode differently.
    static std::optional<KnownReceiverModel> knownModel(
        CastProtocolType protocol, const QString& txtValue);
    static ReceiverCapabilities forModel(CastProtocolType protocol, const QString& txtValue);
};

} // namespace lumivane
