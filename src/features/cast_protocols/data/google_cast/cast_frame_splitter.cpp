/*
 * Cuts a byte stream into messages that each follow a big-endian 32-bit length, and builds such
 * frames. push keeps an incomplete tail for the next call; after an oversized length it returns
 * the frames already cut, then nothing more until reset.
 */
#include "features/cast_protocols/data/google_cast/cast_frame_splitter.h"

#include <QtEndian>

namespace lumivane {

QList<QByteArray> CastFrameSplitter::push(QByteArrayView bytes)
{
    QList<QByteArray> frames;
    if (_overflowed)
        return frames;
    _buffer.append(bytes);
    const QByteArray data = std::exchange(_buffer, QByteArray());
    qsizetype offset = 0;
    while (data.size() - offset >= lengthBytes) {
        const quint32 length = qFromBigEndian<quint32>(data.constData() + offset);
        if (length > static_cast<quint32>(maxFrameBytes)) {
            _overflowed = true;
            return frames;
        }
        // The offset still points at the length here, so the partial frame is kept whole and its
        // length is read again on the next push.
        if (data.size() - offset - lengthBytes < static_cast<qsizetype>(length))
            break;
        frames.append(data.sliced(offset + lengthBytes, static_cast<qsizetype>(length)));
        offset += lengthBytes + static_cast<qsizetype>(length);
    }
    _buffer = data.sliced(offset);
    return frames;
}

void CastFrameSplitter::reset()
{
    _buffer.clear();
    _overflowed = false;
}

QByteArray CastFrameSplitter::frame(const QByteArray& message)
{
    QByteArray bytes(lengthBytes, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(message.size()), bytes.data());
    bytes.append(message);
    return bytes;
}

} // namespace lumivane
