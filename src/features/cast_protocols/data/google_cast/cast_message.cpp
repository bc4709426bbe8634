/*
 * Converts a CastMessage to protobuf wire bytes and back by hand. Encoding runs from encode()
 * through the two field writers, which put a key varint (field number and wire type) before the
 * value, down to _writeVarint. Decoding is a single loop that reads a key, then the value its wire
 * type calls for, while _readVarint and the loop advance one shared offset. Input that breaks off
 * or uses another wire type ends in a FormatError, so a caller gets a whole message or none.
 */
#include "features/cast_protocols/data/google_cast/cast_message.h"

#include "core/utils/transport_errors.h"

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
constexpr int wireTypeVarint = 0;
constexpr int wireTypeLengthDelimited = 2;
// A 64-bit value needs at most ten groups of seven bits.
constexpr int maxVarintBytes = 10;

// Protobuf writes an int32 as its 64-bit two's complement, so a negative value takes ten bytes.
std::uint64_t varintOf(int value)
{
    // Going through int64 extends the sign: -1 becomes sixty-four 1 bits, whereas a direct 32-bit
    // unsigned cast would stop at 0xFFFFFFFF and take five bytes.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}
} // namespace

void CastMessage::_writeVarint(QByteArray& builder, std::uint64_t value)
{
    // The high bit says that more bytes follow: 300 gives 0x2C | 0x80 = 0xAC, then 300 >> 7 = 2,
    // so AC 02. Zero skips the loop and still takes one byte.
    while (value > 127) {
        builder.append(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    builder.append(static_cast<char>(value & 0x7F));
}

void CastMessage::_writeVarintField(QByteArray& builder, int fieldNumber, std::uint64_t value)
{
    _writeVarint(builder, static_cast<std::uint64_t>(fieldNumber) << 3 | wireTypeVarint);
    _writeVarint(builder, value);
}

void CastMessage::_writeStringField(QByteArray& builder, int fieldNumber, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Same key layout as the shift in _writeVarintField: field 2 gives 2 * 8 + 2 = 18 (0x12).
    _writeVarint(builder, static_cast<std::uint64_t>(fieldNumber) * 8 + wireTypeLengthDelimited);
    // The length counts UTF-8 bytes, not QString characters: "é" counts as 2.
    _writeVarint(builder, static_cast<std::uint64_t>(bytes.size()));
    builder.append(bytes);
}

QByteArray CastMessage::encode() const
{
    QByteArray builder;
    _writeVarintField(builder, 1, varintOf(protocolVersion));
    _writeStringField(builder, 2, sourceId);
    _writeStringField(builder, 3, destinationId);
    _writeStringField(builder, 4, messageNamespace);
    _writeVarintField(builder, 5, varintOf(payloadType));
    if (payloadType == 0)
        _writeStringField(builder, 6, payloadUtf8);
    return builder;
}

std::uint64_t CastMessage::_readVarint(QByteArrayView bytes, qsizetype& offset)
{
    std::uint64_t value = 0;
    for (int i = 0; i < maxVarintBytes; ++i) {
        // Tested before each byte, so a varint cut off by the end of the input throws and nothing
        // is read past it.
        if (offset >= bytes.size())
            throw FormatError(u"Fin inattendue lors de la lecture varint"_s);
        const auto byte = static_cast<std::uint8_t>(bytes[offset++]);
        // Bits beyond the 64th (only possible in the tenth byte) are dropped, as protobuf does.
        value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0)
            return value;
    }
    throw FormatError(u"Varint Protobuf invalide"_s);
}

CastMessage CastMessage::decode(QByteArrayView bytes)
{
    CastMessage message;
    qsizetype offset = 0;
    // Empty input yields a default message, and a field that occurs twice keeps its last value.
    while (offset < bytes.size()) {
        const std::uint64_t key = _readVarint(bytes, offset);
        const auto wireType = static_cast<int>(key & 7);
        const std::uint64_t fieldNumber = key >> 3;
        if (wireType == wireTypeVarint) {
            // int32 fields keep the low 32 bits, as protobuf reads them.
            const auto value
                = static_cast<int>(static_cast<std::uint32_t>(_readVarint(bytes, offset)));
            if (fieldNumber == 1)
                message.protocolVersion = value;
            else if (fieldNumber == 5)
                message.payloadType = value;
        } else if (wireType == wireTypeLengthDelimited) {
            const std::uint64_t length = _readVarint(bytes, offset);
            // Compared as unsigned 64-bit before the cast: a huge length would turn negative as a
            // qsizetype and slip past a signed test.
            if (length > static_cast<std::uint64_t>(bytes.size() - offset))
                throw FormatError(u"Trame Protobuf CastMessage tronquée"_s);
            const QByteArrayView field = bytes.sliced(offset, static_cast<qsizetype>(length));
            offset += static_cast<qsizetype>(length);
            switch (fieldNumber) {
            case 2:
                message.sourceId = QString::fromUtf8(field);
                break;
            case 3:
                message.destinationId = QString::fromUtf8(field);
                break;
            case 4:
                message.messageNamespace = QString::fromUtf8(field);
                break;
            case 6:
                message.payloadUtf8 = QString::fromUtf8(field);
                break;
            // The offset is already past the field, so an unknown one needs no further work.
            default:
                break;
            }
        } else {
            // Without a rule for this type's size, the start of the next key is unknown, so the
            // whole message is refused.
            throw FormatError(u"Wire type Protobuf non supporté: "_s + QString::number(wireType));
        }
    }
    return message;
}

} // namespace lumivane
