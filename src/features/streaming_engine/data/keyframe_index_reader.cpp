/*
 * Finds the times of a film's video keyframes from the index stored in its container, without
 * decoding media. The entry point wraps the file in a positioned-read callback and a time budget,
 * then the first four bytes select the Matroska or the MP4 reader. Both step over top-level
 * elements by their stated sizes, load the index parts into memory, and walk them with helpers
 * that check lengths against the bytes left. The result is an empty optional when no usable index
 * is found or the budget is seen to be spent.
 */
#include "features/streaming_engine/data/keyframe_index_reader.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace lumivane {

namespace {
// Matroska element ids (with their length markers, as written).
constexpr quint32 ebmlId = 0x1A45DFA3;
constexpr quint32 segmentId = 0x18538067;
constexpr quint32 seekHeadId = 0x114D9B74;
constexpr quint32 seekId = 0x4DBB;
constexpr quint32 seekIdId = 0x53AB;
constexpr quint32 seekPositionId = 0x53AC;
constexpr quint32 infoId = 0x1549A966;
constexpr quint32 timecodeScaleId = 0x2AD7B1;
constexpr quint32 tracksId = 0x1654AE6B;
constexpr quint32 trackEntryId = 0xAE;
constexpr quint32 trackNumberId = 0xD7;
constexpr quint32 trackTypeId = 0x83;
constexpr quint32 cuesId = 0x1C53BB6B;
constexpr quint32 cuePointId = 0xBB;
constexpr quint32 cueTimeId = 0xB3;
constexpr quint32 cueTrackPositionsId = 0xB7;
constexpr quint32 cueTrackId = 0xF7;
constexpr quint32 clusterId = 0x1F43B675;

constexpr quint64 unknownSize = ~quint64(0);

// An element's head: its id, the size of its data, and where that data starts.
struct Element
{
    quint32 id = 0;
    quint64 size = 0;
    qint64 dataStart = 0;
    qint64 headLength = 0;
};

// Variable-length integer of 1 to `maxLength` bytes at `p`; the length marker is kept for ids
// and removed for sizes. Nothing when the bytes are too few or the marker is missing.
std::optional<std::pair<quint64, int>> readVarInt(
    const uchar* p, qint64 available, int maxLength, bool keepMarker)
{
    if (available < 1 || p[0] == 0)
        return std::nullopt;
    // The leading zero bits of the first byte give the length: 0x1A is 0001 1010, so the value
    // takes 4 bytes, while 0x81 takes 1 and decodes to 1 once its marker is removed.
    int length = 1;
    while (length <= 8 && !(p[0] & (0x80 >> (length - 1))))
        ++length;
    if (length > maxLength || length > available)
        return std::nullopt;
    quint64 value = keepMarker ? p[0] : (p[0] & (0xFF >> length));
    bool allOnes = value == quint64(0xFF >> length);
    for (int i = 1; i < length; ++i) {
        value = (value << 8) | p[i];
        allOnes = allOnes && p[i] == 0xFF;
    }
    // A size whose data bits are all ones is reserved for "not known": 0xFF leaves 0x7F after
    // masking and is reported as unknownSize, not as 127.
    if (!keepMarker && allOnes)
        value = unknownSize;
    return std::pair { value, length };
}

// An id takes at most 4 bytes and a size at most 8, so 12 bytes are enough for any head. `offset`
// sets what dataStart counts from: the file for headAt, the buffer for Children.
std::optional<Element> readHead(const uchar* p, qint64 available, qint64 offset)
{
    const auto id = readVarInt(p, available, 4, true);
    if (!id)
        return std::nullopt;
    const auto size = readVarInt(p + id->second, available - id->second, 8, false);
    if (!size)
        return std::nullopt;
    const qint64 head = id->second + size->second;
    return Element { .id = quint32(id->first),
        .size = size->first,
        .dataStart = offset + head,
        .headLength = head };
}

// The children of an element held in memory.
class Children
{
public:
    // Only the pointer is kept, so the byte array must outlive the walk and stay unmodified.
    Children(const QByteArray& data)
        : _p(reinterpret_cast<const uchar*>(data.constData()))
        , _size(data.size())
    { }
    Children(const uchar* p, qint64 size)
        : _p(p)
        , _size(size)
    { }

    // The next child, or nothing at the end (or where the data stops making sense).
    std::optional<Element> next()
    {
        if (_pos >= _size)
            return std::nullopt;
        const auto head = readHead(_p + _pos, _size - _pos, _pos);
        // The head was read from within the buffer, so the bytes left after it cannot be negative
        // and the cast is exact. A child of unknown size ends the walk, since there is no telling
        // where the next one starts.
        if (!head || head->size == unknownSize || head->size > quint64(_size - head->dataStart))
            return std::nullopt;
        _pos = head->dataStart + qint64(head->size);
        return head;
    }
    const uchar* data(const Element& e) const { return _p + e.dataStart; }

private:
    const uchar* _p;
    qint64 _size;
    qint64 _pos = 0;
};

// Big-endian, as Matroska stores integers. An empty field gives nothing, so it stays distinct from
// a stored zero.
std::optional<quint64> unsignedValue(const uchar* p, quint64 size)
{
    if (size < 1 || size > 8)
        return std::nullopt;
    quint64 value = 0;
    for (quint64 i = 0; i < size; ++i)
        value = (value << 8) | p[i];
    return value;
}

// Two unsigned fields of an element (the last of each when repeated; nothing for one that is
// missing or malformed).
struct UnsignedPair
{
    std::optional<quint64> first;
    std::optional<quint64> second;
};

UnsignedPair unsignedFields(const uchar* p, qint64 size, quint32 firstId, quint32 secondId)
{
    UnsignedPair values;
    Children fields(p, size);
    while (const auto field = fields.next()) {
        if (field->id == firstId)
            values.first = unsignedValue(fields.data(*field), field->size);
        else if (field->id == secondId)
            values.second = unsignedValue(fields.data(*field), field->size);
    }
    return values;
}

struct Index
{
    quint64 timecodeScale = 1000000; // nanoseconds per timestamp unit
    std::optional<quint64> videoTrack;
    std::optional<qint64> cuesPosition;
    std::optional<qint64> infoPosition;
    std::optional<qint64> tracksPosition;
    bool infoRead = false;
    bool tracksRead = false;
};

void readSeekHead(const QByteArray& data, qint64 segmentData, Index& index)
{
    Children seeks(data);
    while (const auto seek = seeks.next()) {
        if (seek->id != seekId)
            continue;
        const auto [id, position]
            = unsignedFields(seeks.data(*seek), qint64(seek->size), seekIdId, seekPositionId);
        // Half the range leaves room to add the segment's start without overflow.
        if (!id || !position || *position > quint64(std::numeric_limits<qint64>::max() / 2))
            continue;
        // Listed positions count from the start of the segment's data, not of the file: position
        // 4096 with the data at 52 means file offset 4148.
        const qint64 at = segmentData + qint64(*position);
        if (*id == cuesId)
            index.cuesPosition = at;
        else if (*id == infoId)
            index.infoPosition = at;
        else if (*id == tracksId)
            index.tracksPosition = at;
    }
}

void readInfo(const QByteArray& data, Index& index)
{
    // Set even when no scale is found: the element has been seen, so the default of one
    // millisecond per unit stands and the seek head's entry is not followed.
    index.infoRead = true;
    Children fields(data);
    while (const auto field = fields.next()) {
        if (field->id != timecodeScaleId)
            continue;
        const auto scale = unsignedValue(fields.data(*field), field->size);
        // A scale of zero would collapse all times to 0; the upper bound is one second per unit.
        if (scale && *scale > 0 && *scale <= 1000000000ULL)
            index.timecodeScale = *scale;
    }
}

void readTracks(const QByteArray& data, Index& index)
{
    index.tracksRead = true;
    Children entries(data);
    while (const auto entry = entries.next()) {
        if (entry->id != trackEntryId)
            continue;
        const auto [number, type]
            = unsignedFields(entries.data(*entry), qint64(entry->size), trackNumberId, trackTypeId);
        // The two fields may come in either order, so both are collected before the test. An entry
        // without a readable number is passed over.
        if (number && type == 1u) {
            index.videoTrack = number;
            return; // the first video track is the one every plan maps
        }
    }
}

// Needs `index` filled in first: the scale converts the times and the video track selects the cue
// points.
std::optional<std::vector<KeyframeIndexReader::Time>> readCues(
    const QByteArray& data, const Index& index)
{
    std::vector<KeyframeIndexReader::Time> times;
    Children points(data);
    while (const auto point = points.next()) {
        if (point->id != cuePointId)
            continue;
        Children fields(points.data(*point), qint64(point->size));
        std::optional<quint64> time;
        bool forVideo = false;
        while (const auto field = fields.next()) {
            if (field->id == cueTimeId) {
                time = unsignedValue(fields.data(*field), field->size);
            } else if (field->id == cueTrackPositionsId) {
                Children positions(fields.data(*field), qint64(field->size));
                while (const auto position = positions.next()) {
                    if (position->id != cueTrackId)
                        continue;
                    const auto track = unsignedValue(positions.data(*position), position->size);
                    // Without a known video track, every cue counts.
                    forVideo = forVideo || !index.videoTrack || track == index.videoTrack;
                }
            }
        }
        // forVideo is set only from a track field, so a point without one is dropped even when the
        // video track is not known.
        if (!time || !forVideo)
            continue;
        // Timestamp units of `timecodeScale` nanoseconds, to microseconds, without overflow
        // for any time a film can have.
        const long double us = static_cast<long double>(*time)
            * static_cast<long double>(index.timecodeScale) / 1000.0L;
        // Converting an out-of-range floating value to qint64 is undefined, so such times are
        // dropped before the cast.
        if (us > static_cast<long double>(std::numeric_limits<qint64>::max() / 2))
            continue;
        // Adding a half before truncating rounds to the nearest microsecond. With the default
        // scale, 5005 units become 5005 * 1000000 / 1000 = 5005000.
        times.push_back(KeyframeIndexReader::Time(qint64(us + 0.5L)));
        if (times.size() >= KeyframeIndexReader::maxKeyframes)
            break;
    }
    if (times.empty())
        return std::nullopt;
    // Nothing above requires the points to be stored in ascending order.
    std::sort(times.begin(), times.end());
    return times;
}
} // namespace

std::optional<std::vector<KeyframeIndexReader::Time>> KeyframeIndexReader::readMatroska(
    const ReadAt& readAt, qint64 size, const std::function<bool()>& expired)
{
    const auto headAt = [&](qint64 offset) -> std::optional<Element> {
        if (offset < 0 || offset >= size)
            return std::nullopt;
        // Near the end of the file fewer than 12 bytes may come back, so readHead is given the
        // count really read.
        const QByteArray bytes = readAt(offset, 12);
        return readHead(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), offset);
    };
    const auto bodyOf = [&](const Element& e, qint64 limit) -> std::optional<QByteArray> {
        // The limit is tested before the size is cast and added, so a huge stated size neither
        // overflows the sum nor causes a huge read.
        if (e.size == unknownSize || e.size > quint64(limit) || e.dataStart + qint64(e.size) > size)
            return std::nullopt;
        QByteArray body = readAt(e.dataStart, qint64(e.size));
        if (body.size() != qint64(e.size))
            return std::nullopt;
        return body;
    };

    const auto header = headAt(0);
    if (!header || header->id != ebmlId || header->size == unknownSize)
        return std::nullopt;
    // An 8-byte size carries 56 bits of value, so this sum stays in range; headAt refuses an
    // offset past the end of the file.
    const auto segment = headAt(header->dataStart + qint64(header->size));
    if (!segment || segment->id != segmentId)
        return std::nullopt;
    const qint64 segmentData = segment->dataStart;
    // A segment of unknown size is taken to run to the end of the file, and a stated size is cut
    // to it.
    const qint64 segmentEnd = segment->size == unknownSize
        ? size
        : std::min(size, segmentData + qint64(std::min<quint64>(segment->size, quint64(size))));

    Index index;
    // Kept as raw bytes until the end, because the cues may come before the info and tracks
    // elements needed to interpret them.
    std::optional<QByteArray> cues;
    // The elements before the first cluster: the seek head says where the rest are.
    qint64 offset = segmentData;
    for (int walked = 0; walked < maxTopLevelElements && offset < segmentEnd; ++walked) {
        if (expired())
            return std::nullopt;
        const auto element = headAt(offset);
        // Leaves the loop without giving up: a seek head read earlier may still lead to the cues.
        if (!element || element->size == unknownSize)
            break;
        if (element->id == clusterId)
            break;
        if (element->id == seekHeadId) {
            if (const auto body = bodyOf(*element, maxHeaderElementBytes))
                readSeekHead(*body, segmentData, index);
        } else if (element->id == infoId) {
            if (const auto body = bodyOf(*element, maxHeaderElementBytes))
                readInfo(*body, index);
        } else if (element->id == tracksId) {
            if (const auto body = bodyOf(*element, maxHeaderElementBytes))
                readTracks(*body, index);
        } else if (element->id == cuesId) {
            cues = bodyOf(*element, maxIndexBytes);
        }
        offset = element->dataStart + qint64(element->size);
    }
    // Follows one seek head entry. The id is compared again at the target, so a position that
    // leads to some other element yields nothing.
    const auto readListed = [&](std::optional<qint64> at, quint32 id, qint64 limit) {
        std::optional<QByteArray> body;
        if (!at || expired())
            return body;
        const auto element = headAt(*at);
        if (element && element->id == id)
            body = bodyOf(*element, limit);
        return body;
    };
    // Still false when the element was not met before the walk stopped, or when its body could not
    // be loaded.
    if (!index.infoRead) {
        if (const auto body = readListed(index.infoPosition, infoId, maxHeaderElementBytes))
            readInfo(*body, index);
    }
    if (!index.tracksRead) {
        if (const auto body = readListed(index.tracksPosition, tracksId, maxHeaderElementBytes))
            readTracks(*body, index);
    }
    if (!cues)
        cues = readListed(index.cuesPosition, cuesId, maxIndexBytes);
    if (!cues || expired())
        return std::nullopt;
    return readCues(*cues, index);
}

namespace {
quint32 be32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint64 be64(const uchar* p)
{
    return (quint64(be32(p)) << 32) | be32(p + 4);
}

// Packs four characters in the order be32 reads them, so box types compare as numbers: "moov" is
// 0x6D6F6F76. The array length of five counts the terminating zero.
constexpr quint32 fourcc(const char (&name)[5])
{
    return (quint32(uchar(name[0])) << 24) | (quint32(uchar(name[1])) << 16)
        | (quint32(uchar(name[2])) << 8) | quint32(uchar(name[3]));
}

// A box inside data held in memory: its type and payload.
struct Box
{
    quint32 type = 0;
    const uchar* payload = nullptr;
    qint64 size = 0;
};

// Splits a buffer into its direct children. The payloads point into that buffer, which must
// outlive them. A box that does not fit ends the list, and those before it are kept.
std::vector<Box> childBoxes(const uchar* p, qint64 size)
{
    std::vector<Box> boxes;
    qint64 pos = 0;
    while (pos + 8 <= size && boxes.size() < 4096) {
        // The length includes the header. A value of 1 means the real length follows in 8 more
        // bytes, and 0 means the box runs to the end of its parent.
        quint64 length = be32(p + pos);
        const quint32 type = be32(p + pos + 4);
        qint64 head = 8;
        if (length == 1) {
            if (pos + 16 > size)
                break;
            length = be64(p + pos + 8);
            head = 16;
        } else if (length == 0) {
            length = quint64(size - pos);
        }
        // Requiring at least the header's length also guarantees that `pos` moves forward.
        if (length < quint64(head) || length > quint64(size - pos))
            break;
        boxes.push_back({ type, p + pos + head, qint64(length) - head });
        pos += qint64(length);
    }
    return boxes;
}

std::optional<Box> child(const Box& parent, quint32 type)
{
    for (const Box& box : childBoxes(parent.payload, parent.size)) {
        if (box.type == type)
            return box;
    }
    return std::nullopt;
}

// Goes down one level per type, taking the first match at each; a missing level gives nothing.
std::optional<Box> path(Box box, std::initializer_list<quint32> types)
{
    for (const quint32 type : types) {
        const auto next = child(box, type);
        if (!next)
            return std::nullopt;
        box = *next;
    }
    return box;
}

// The entries of a full box's table ("count, entries").
struct Table
{
    bool present = false;
    const uchar* entries = nullptr;
    quint32 count = 0;
    explicit operator bool() const { return present; }
};

// A full box starts with 4 bytes of version and flags, then the entry count. A payload of 24 bytes
// has room for (24 - 8) / 8 = 2 entries of 8 bytes, so a count of 3 gives an absent table. A count
// of zero gives a table that is present but empty.
Table table(const Box& box, qint64 entrySize)
{
    if (box.size < 8)
        return {};
    const quint32 count = be32(box.payload + 4);
    if (qint64(count) > (box.size - 8) / entrySize)
        return {};
    return { true, box.payload + 8, count };
}

// Rebuilds each sample's decode time by adding up the stts durations, and keeps the samples listed
// in stss, moved by their ctts offset and the edit list. `trak` points into the loaded movie box,
// which must stay alive during the call.
std::optional<std::vector<KeyframeIndexReader::Time>> videoTrackKeyframes(
    const Box& trak, quint64 movieTimescale, const std::function<bool()>& expired)
{
    const auto hdlr = path(trak, { fourcc("mdia"), fourcc("hdlr") });
    if (!hdlr || hdlr->size < 12 || be32(hdlr->payload + 8) != fourcc("vide"))
        return std::nullopt;
    const auto mdhd = path(trak, { fourcc("mdia"), fourcc("mdhd") });
    if (!mdhd || mdhd->size < 24)
        return std::nullopt;
    const bool mdhdV1 = mdhd->payload[0] == 1;
    if (mdhdV1 && mdhd->size < 32)
        return std::nullopt;
    // Version 1 widens the two dates before the timescale from 4 to 8 bytes each, moving it from 4
    // + 4 + 4 = 12 to 4 + 8 + 8 = 20.
    const quint64 timescale = be32(mdhd->payload + (mdhdV1 ? 20 : 12));
    if (timescale == 0)
        return std::nullopt;
    const auto stbl = path(trak, { fourcc("mdia"), fourcc("minf"), fourcc("stbl") });
    if (!stbl)
        return std::nullopt;
    const auto stts = child(*stbl, fourcc("stts"));
    const Table durations = stts ? table(*stts, 8) : Table {};
    if (!durations || durations.count == 0)
        return std::nullopt; // no samples here: a fragmented file
    const auto stss = child(*stbl, fourcc("stss"));
    const Table syncs = stss ? table(*stss, 4) : Table {};
    // A missing stss means that every sample is a keyframe. A malformed one must not be mistaken
    // for that, so the track is refused.
    if (stss && !syncs)
        return std::nullopt;
    const auto ctts = child(*stbl, fourcc("ctts"));
    const Table offsets = ctts ? table(*ctts, 8) : Table {};

    // What the edit list cuts from the media's start, and the delay an empty edit puts first.
    qint64 shift = 0;
    if (const auto elst = path(trak, { fourcc("edts"), fourcc("elst") })) {
        const bool v1 = elst->size > 0 && elst->payload[0] == 1;
        if (const Table edits = table(*elst, v1 ? 20 : 12)) {
            for (quint32 i = 0; i < edits.count; ++i) {
                const uchar* e = edits.entries + qint64(i) * (v1 ? 20 : 12);
                const qint64 duration = v1 ? qint64(be64(e)) : qint64(be32(e));
                // A version 0 media time is a signed 32-bit value; going through qint32 keeps the
                // -1 of an empty edit from becoming 4294967295.
                const qint64 mediaTime = v1 ? qint64(be64(e + 8)) : qint64(qint32(be32(e + 4)));
                if (mediaTime == -1) {
                    // Edit durations use the movie's timescale, while `shift` uses the track's. An
                    // empty edit of 500 at 1000 per second, in a track at 90000, gives shift =
                    // -45000, which delays the keyframes by half a second.
                    if (movieTimescale > 0 && duration >= 0 && duration < (qint64(1) << 40))
                        shift -= qint64(quint64(duration) * timescale / movieTimescale);
                    continue;
                }
                // The first edit that shows media settles the shift; later ones are not read.
                shift += mediaTime;
                break;
            }
        }
    }

    // The table is walked sample by sample: a count no film has is a broken (or hostile) file.
    quint64 samples = 0;
    // Even a full table of 32-bit counts cannot overflow this 64-bit sum.
    for (quint32 entry = 0; entry < durations.count; ++entry)
        samples += be32(durations.entries + qint64(entry) * 8);
    if (samples > KeyframeIndexReader::maxSamples)
        return std::nullopt;

    std::vector<KeyframeIndexReader::Time> times;
    quint64 sample = 0; // 1-based number of the sample after the current one
    qint64 dts = 0;
    quint32 syncIndex = 0;
    quint32 cttsEntry = 0;
    quint32 cttsLeft = offsets && offsets.count > 0 ? be32(offsets.entries) : 0;
    for (quint32 entry = 0; entry < durations.count; ++entry) {
        // The budget is checked once per run of equal durations, not per sample.
        if (expired())
            return std::nullopt;
        const quint32 count = be32(durations.entries + qint64(entry) * 8);
        const quint32 delta = be32(durations.entries + qint64(entry) * 8 + 4);
        for (quint32 n = 0; n < count; ++n) {
            // Incremented before use, so the first sample is number 1, as stss numbers them.
            ++sample;
            qint64 cts = 0;
            if (offsets) {
                // Moves to the next run once the current one is used up, skipping runs of zero
                // samples. Samples past the end of the table get an offset of 0.
                while (cttsLeft == 0 && cttsEntry + 1 < offsets.count)
                    cttsLeft = be32(offsets.entries + qint64(++cttsEntry) * 8);
                if (cttsLeft > 0) {
                    cts = qint32(be32(offsets.entries + qint64(cttsEntry) * 8 + 4));
                    --cttsLeft;
                }
            }
            bool isSync = !syncs;
            if (syncs) {
                // Both sequences ascend, so one forward pass over stss is enough; numbers already
                // passed are skipped.
                while (
                    syncIndex < syncs.count && be32(syncs.entries + qint64(syncIndex) * 4) < sample)
                    ++syncIndex;
                isSync = syncIndex < syncs.count
                    && be32(syncs.entries + qint64(syncIndex) * 4) == sample;
            }
            if (isSync) {
                // With a timescale of 90000, a sample at 1800 and a shift of -43200 give 45000 *
                // 1000000 / 90000 = 500000 microseconds. The result can be negative when the edit
                // cuts into the media, hence the rounding away from zero on both sides.
                const long double us = static_cast<long double>(dts + cts - shift) * 1e6L
                    / static_cast<long double>(timescale);
                times.push_back(KeyframeIndexReader::Time(qint64(us + (us < 0 ? -0.5L : 0.5L))));
                if (times.size() >= KeyframeIndexReader::maxKeyframes)
                    return times;
            }
            dts += delta;
            // A delta is below 2^32, so testing after each addition stops `dts` long before it
            // could overflow.
            if (dts > (qint64(1) << 60))
                return std::nullopt;
        }
        // Once the last listed keyframe is behind, the remaining runs cannot add any.
        if (syncs && syncIndex >= syncs.count)
            break;
    }
    if (times.empty())
        return std::nullopt;
    // Samples are walked in decode order, and their offsets can give them another order of
    // presentation.
    std::sort(times.begin(), times.end());
    return times;
}
} // namespace

std::optional<std::vector<KeyframeIndexReader::Time>> KeyframeIndexReader::readMp4(
    const ReadAt& readAt, qint64 size, const std::function<bool()>& expired)
{
    // The top-level boxes, skipped by their sizes until the movie box.
    qint64 offset = 0;
    for (int walked = 0; walked < maxTopLevelElements && offset + 8 <= size; ++walked) {
        if (expired())
            return std::nullopt;
        // 16 bytes cover both header forms. A short box at the very end of the file may return
        // fewer, which is enough unless it uses the 64-bit length.
        const QByteArray head = readAt(offset, 16);
        if (head.size() < 8)
            return std::nullopt;
        const auto* p = reinterpret_cast<const uchar*>(head.constData());
        quint64 length = be32(p);
        const quint32 type = be32(p + 4);
        qint64 headLength = 8;
        if (length == 1) {
            if (head.size() < 16)
                return std::nullopt;
            length = be64(p + 8);
            headLength = 16;
        } else if (length == 0) {
            length = quint64(size - offset);
        }
        // Keeps `offset` moving forward and within the file, so media data of any size is passed
        // over without being read.
        if (length < quint64(headLength) || length > quint64(size - offset))
            return std::nullopt;
        if (walked == 0 && type != fourcc("ftyp") && type != fourcc("moov")
            && type != fourcc("wide") && type != fourcc("free") && type != fourcc("mdat"))
            return std::nullopt; // not an ISO media file
        if (type == fourcc("moov")) {
            const qint64 payloadSize = qint64(length) - headLength;
            if (payloadSize > maxIndexBytes * 2)
                return std::nullopt;
            const QByteArray moov = readAt(offset + headLength, payloadSize);
            if (moov.size() != payloadSize || expired())
                return std::nullopt;
            // The boxes below point into `moov`, which therefore has to live until the track has
            // been read.
            const Box movie { type, reinterpret_cast<const uchar*>(moov.constData()), payloadSize };
            // Stays 0 when the movie header is missing or too short, and empty edits are then
            // ignored.
            quint64 movieTimescale = 0;
            if (const auto mvhd = child(movie, fourcc("mvhd")); mvhd && mvhd->size >= 24) {
                const bool v1 = mvhd->payload[0] == 1;
                if (!v1 || mvhd->size >= 32)
                    movieTimescale = be32(mvhd->payload + (v1 ? 20 : 12));
            }
            for (const Box& box : childBoxes(movie.payload, movie.size)) {
                if (box.type != fourcc("trak"))
                    continue;
                // The first video track is the one every plan maps.
                const auto hdlr = path(box, { fourcc("mdia"), fourcc("hdlr") });
                if (!hdlr || hdlr->size < 12 || be32(hdlr->payload + 8) != fourcc("vide"))
                    continue;
                // The result is final even when empty: a later video track is not tried in its
                // place.
                return videoTrackKeyframes(box, movieTimescale, expired);
            }
            return std::nullopt;
        }
        offset += qint64(length);
    }
    return std::nullopt;
}

// Goes by the content, not the file name. Anything without the EBML id is tried as MP4, whose
// reader rejects an unknown first box.
std::optional<std::vector<KeyframeIndexReader::Time>> KeyframeIndexReader::readIndex(
    const ReadAt& readAt, qint64 size, const std::function<bool()>& expired)
{
    const QByteArray magic = readAt(0, 4);
    if (magic == QByteArray("\x1A\x45\xDF\xA3", 4))
        return readMatroska(readAt, size, expired);
    return readMp4(readAt, size, expired);
}

std::optional<std::vector<KeyframeIndexReader::Time>> KeyframeIndexReader::read(
    const QString& path, std::chrono::milliseconds budget)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    // A failed seek or read gives an empty or short array, which the readers detect by its size.
    // Capturing the file by reference works because readIndex finishes before this method returns.
    const ReadAt readAt = [&file](qint64 offset, qint64 length) -> QByteArray {
        if (!file.seek(offset))
            return {};
        return file.read(length);
    };
    // The clock is polled between steps, so a read already in progress is not interrupted and the
    // call can run somewhat past the budget.
    return readIndex(readAt, file.size(), [&] { return clock.elapsed() > budget.count(); });
}

} // namespace lumivane
