#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace lumivane {

// Cuts the byte stream of a Cast v2 connection into frames: a 4-byte unsigned big-endian
// length N, then N bytes of an encoded CastMessage. Bytes may arrive in any chunks: a frame
// split over reads (even inside its length) is returned once complete, several frames in one
// read are returned in order.
//
// The length comes from the network: a frame longer than maxFrameBytes is never buffered. The
// splitter then stops for good (overflowed()), and the connection must be closed: Cast
// messages are small, and waiting for gigabytes would only fill memory.
class CastFrameSplitter
{
public:
    static constexpr qsizetype maxFrameBytes = 64 * 1024;
    static constexpr qsizetype lengthBytes = 4;

    // Appends `bytes` and returns the frames (without their length) completed by them.
    QList<QByteArray> push(QByteArrayView bytes);

    bool overflowed() const { return _overflowed; }
    // The bytes of an incomplete frame kept for the next push; at most
    // lengthBytes + maxFrameBytes - 1.
    qsizetype bufferedBytes() const { return _buffer.size(); }
    void reset();

    // The length prefix followed by `message`.
    static QByteArray frame(const QByteArray& message);

private:
    QByteArray _buffer;
    bool _overflowed = false;
};

} // namespace lumivane
