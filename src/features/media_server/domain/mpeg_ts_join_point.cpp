/*
 * Keeps a replayable tail of a live transport stream, so that a late reader can start decoding at
 * once. Chunks are cut into packets, an incomplete one being carried to the next call; each packet
 * first updates the stored tables, then is tested as a starting point. A hit restarts the kept
 * list there, and later chunks are added whole until the next hit, the size limit or a loss of
 * sync. The first chunk must begin on a packet boundary, since sync is checked but not searched
 * for.
 */
#include "features/media_server/domain/mpeg_ts_join_point.h"

#include <algorithm>

namespace lumivane {

namespace {

int pidOf(const unsigned char* p)
{
    return ((p[1] & 0x1f) << 8) | p[2];
}

bool payloadStarts(const unsigned char* p)
{
    return (p[1] & 0x40) != 0;
}

// Where the payload begins, or -1 for a packet without one.
int payloadOffset(const unsigned char* p)
{
    // Bit 0 announces a payload, bit 1 an adaptation field. That field's length byte p[4] does not
    // count itself, hence the 1: with p[4] = 7 the payload starts at 12.
    const int control = (p[3] >> 4) & 0x3;
    if ((control & 0x1) == 0)
        return -1;
    int offset = 4;
    if (control & 0x2)
        offset += 1 + p[4];
    return offset < MpegTsJoinPoint::packetSize ? offset : -1;
}

} // namespace

MpegTsJoinPoint::MpegTsJoinPoint(qint64 maxBytes)
    : _maxBytes(maxBytes)
{ }

void MpegTsJoinPoint::_notePsi(const char* packet)
{
    const auto* p = reinterpret_cast<const unsigned char*>(packet);
    if (!payloadStarts(p))
        return;
    const int pid = pidOf(p);
    if (pid == 0) {
        const int offset = payloadOffset(p);
        if (offset < 0)
            return;
        // pointer_field, then the section: table_id, two length bytes, then 5 bytes of header
        // before the program loop.
        const int section = offset + 1 + p[offset];
        // Twelve bytes are the 8 before the program loop plus one 4-byte entry, so a first entry
        // is sure to lie inside the packet.
        if (section + 12 > packetSize || p[section] != 0x00)
            return;
        const int length = ((p[section + 1] & 0x0f) << 8) | p[section + 2];
        // The length counts from the byte after it and includes a 4-byte CRC, left out here: 13
        // gives section + 12, one entry. The min stops a longer section at the packet's end.
        const int end = std::min(section + 3 + length - 4, packetSize);
        for (int entry = section + 8; entry + 4 <= end; entry += 4) {
            const int program = (p[entry] << 8) | p[entry + 1];
            if (program == 0)
                continue; // the network PID
            _pmtPid = ((p[entry + 2] & 0x1f) << 8) | p[entry + 3];
            _pat = QByteArray(packet, packetSize);
            return;
        }
    } else if (pid == _pmtPid) {
        // _pmtPid is -1 until a PAT has named a program, so a PMT that comes earlier is not kept.
        _pmt = QByteArray(packet, packetSize);
    }
}

bool MpegTsJoinPoint::_isJoinPoint(const char* packet) const
{
    const auto* p = reinterpret_cast<const unsigned char*>(packet);
    const int pid = pidOf(p);
    if (_pat.isEmpty() || _pmt.isEmpty() || pid == 0 || pid == _pmtPid || !payloadStarts(p))
        return false;
    const bool hasAdaptation = ((p[3] >> 4) & 0x2) != 0;
    // The flags byte p[5] belongs to the adaptation field only when its length p[4] is not zero;
    // 0x40 is random_access_indicator.
    if (!hasAdaptation || p[4] == 0 || (p[5] & 0x40) == 0)
        return false;
    const int offset = payloadOffset(p);
    // A video PES (stream_id 0xE0 to 0xEF): audio keyframes carry the indicator too.
    if (offset < 0 || offset + 9 > packetSize || p[offset] != 0 || p[offset + 1] != 0
        || p[offset + 2] != 1 || (p[offset + 3] & 0xf0) != 0xe0)
        return false;
    // Nine fixed PES header bytes, the last of which gives the length of the optional fields that
    // follow.
    const int elementary = offset + 9 + p[offset + 8];
    // A decoder needs the parameter sets before the keyframe; FFmpeg puts them in front of it.
    for (int i = elementary; i + 3 < packetSize; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1)
            continue;
        const unsigned char header = p[i + 3];
        // The same byte is read both ways, as the codec is not known here: 0x67 gives H.264 type 7
        // (SPS), 0x40 gives HEVC type 32 (VPS).
        const int h264Type = header & 0x1f;
        const int hevcType = (header >> 1) & 0x3f;
        // 0xB3: an MPEG-2 sequence header (never a valid H.264 or HEVC NAL header).
        if (h264Type == 7 || hevcType == 32 || hevcType == 33 || header == 0xb3)
            return true;
    }
    return false;
}

void MpegTsJoinPoint::_startJoin(const QByteArray& chunk, qsizetype offset)
{
    _join.clear();
    _join << _pat << _pmt;
    _joinBytes = 2 * packetSize;
    if (offset < 0) {
        // The keyframe's packet began in the bytes carried over from the previous chunk.
        _join << _carry << chunk;
        _joinBytes += _carry.size() + chunk.size();
    } else {
        _join << chunk.mid(offset);
        _joinBytes += chunk.size() - offset;
    }
}

void MpegTsJoinPoint::append(const QByteArray& chunk)
{
    if (_lostSync || chunk.isEmpty())
        return;
    bool joinedHere = false;
    qsizetype offset = 0;
    if (!_carry.isEmpty()) {
        const qsizetype missing = packetSize - _carry.size();
        if (chunk.size() < missing) {
            _carry += chunk;
            // The bytes carried before are already in the list as part of their own chunk, so only
            // the new ones are added.
            if (!_join.isEmpty()) {
                _join << chunk;
                _joinBytes += chunk.size();
            }
            return;
        }
        const QByteArray packet = _carry + chunk.left(missing);
        if (static_cast<unsigned char>(packet[0]) != 0x47) {
            _lostSync = true;
            _join.clear();
            _joinBytes = 0;
            return;
        }
        _notePsi(packet.constData());
        if (_isJoinPoint(packet.constData())) {
            _startJoin(chunk, -1);
            joinedHere = true;
        }
        offset = missing;
    }
    const char* data = chunk.constData();
    for (; offset + packetSize <= chunk.size(); offset += packetSize) {
        if (static_cast<unsigned char>(data[offset]) != 0x47) {
            _lostSync = true;
            _join.clear();
            _joinBytes = 0;
            return;
        }
        _notePsi(data + offset);
        if (_isJoinPoint(data + offset)) {
            _startJoin(chunk, offset);
            joinedHere = true;
        }
    }
    _carry = chunk.mid(offset);
    // _startJoin has already taken this chunk from the keyframe on; adding it again would repeat
    // bytes.
    if (!joinedHere && !_join.isEmpty()) {
        _join << chunk;
        _joinBytes += chunk.size();
    }
    // The whole list goes, since a tail without its keyframe cannot be decoded. The tables stay,
    // so the next keyframe can start a new join.
    if (_joinBytes > _maxBytes) {
        _join.clear();
        _joinBytes = 0;
    }
}

} // namespace lumivane
