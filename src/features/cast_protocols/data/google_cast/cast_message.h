#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace lumivane {

// One message of the Cast v2 channel: the protobuf CastMessage, written and read by hand for
// exactly the fields this program uses. The payload is always a JSON text; a binary payload
// (field 7) is neither written nor read.
struct CastMessage
{
    int protocolVersion = 0;
    QString sourceId;
    QString destinationId;
    QString messageNamespace;
    // 0: text payload, the only kind this program writes.
    int payloadType = 0;
    QString payloadUtf8;

    // The protobuf bytes of the message, without the frame's length prefix: fields 1 to 5
    // always, in field order, and field 6 only for a text payload.
    [[nodiscard]] QByteArray encode() const;
    // Reads a message from the protobuf bytes of one frame. Unknown fields are skipped;
    // strings are decoded as UTF-8 with malformed sequences replaced. Throws FormatError.
    static CastMessage decode(QByteArrayView bytes);

    // Base-128 varint, least significant group first.
    static void _writeVarint(QByteArray& builder, std::uint64_t value);
    static void _writeVarintField(QByteArray& builder, int fieldNumber, std::uint64_t value);
    static void _writeStringField(QByteArray& builder, int fieldNumber, const QString& text);
    // Reads the varint at `offset` and moves `offset` past it. Throws FormatError when the
    // bytes end inside it or it runs over ten bytes.
    static std::uint64_t _readVarint(QByteArrayView bytes, qsizetype& offset);

    friend bool operator==(const CastMessage&, const CastMessage&) = default;
};

} // namespace lumivane
