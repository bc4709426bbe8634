#pragma once

#include <QByteArray>
#include <QList>

namespace lumivane {

// Follows a live MPEG-TS stream (188-byte packets, as FFmpeg writes it) and keeps what a
// reader joining now needs to decode from its first byte: the latest PAT and PMT packets,
// then the stream from the start of the latest video keyframe that carries its parameter
// sets (an adaptation field with random_access_indicator on a video PES start, and an H.264
// SPS, HEVC VPS/SPS or MPEG-2 sequence header in that packet) up to the last byte fed. Everything
// stays on the packet grid; nothing of a GOP that began before is handed out. Pure: chunks are
// passed in.
class MpegTsJoinPoint
{
public:
    static constexpr int packetSize = 188;

    // A keyframe interval larger than `maxBytes` leaves no join point until the next one.
    explicit MpegTsJoinPoint(qint64 maxBytes);

    // The next bytes of the stream, in order, cut anywhere.
    void append(const QByteArray& chunk);

    // PAT, PMT and the stream from the latest keyframe on; empty while none is known.
    const QList<QByteArray>& joinChunks() const { return _join; }
    bool hasJoinPoint() const { return !_join.isEmpty(); }
    qint64 joinBytes() const { return _joinBytes; }
    // The stream left the 188-byte grid (it is not MPEG-TS as FFmpeg writes it): no join
    // point is offered from then on.
    bool hasLostSync() const { return _lostSync; }

private:
    // `packet` is one whole packet; it starts `offset` bytes into `chunk`, or in the carried
    // bytes of the previous chunk when `offset` is negative.
    bool _isJoinPoint(const char* packet) const;
    void _notePsi(const char* packet);
    void _startJoin(const QByteArray& chunk, qsizetype offset);

    qint64 _maxBytes;
    QByteArray _carry;
    QByteArray _pat;
    QByteArray _pmt;
    int _pmtPid = -1;
    QList<QByteArray> _join;
    qint64 _joinBytes = 0;
    bool _lostSync = false;
};

} // namespace lumivane
