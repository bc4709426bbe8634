/*
 * Converts DNS messages between wire bytes and structures. For input, DnsMessage::parse checks the
 * size and the promised counts, then walks the questions and the three record sections with a
 * Reader; one failed read rejects the message. For output, DnsMessageWriter starts from a header
 * with zero counts, appends each entry and patches its count, so questions must come first and
 * sections in ascending order. Lower-cased, uncompressed names serve as keys both for comparing
 * names and for the writer's table of offsets already written.
 */
#include "features/discovery/data/dns_message.h"

#include <QtEndian>

namespace lumivane {

namespace {
// The smallest question (root name, type, class) and record (root name, type, class, TTL,
// data length) on the wire: a count that promises more than the bytes left is a lie.
constexpr qsizetype minQuestionBytes = 5;
// Root name 1, type 2, class 2, TTL 4 and data length 2 make 11. A compression pointer takes 2
// bytes, so a compressed name never goes below this.
constexpr qsizetype minRecordBytes = 11;
constexpr int headerBytes = 12;
// The top bit of the class field has two uses: cache flush in a record, a wish for a unicast
// answer in a question.
constexpr quint16 cacheFlushBit = 0x8000;

// A cursor over borrowed bytes, which must outlive it. The integer reads and skip() check what is
// left first and leave the position alone when they fail.
class Reader
{
public:
    explicit Reader(QByteArrayView bytes)
        : _bytes(bytes)
    { }

    qsizetype position() const { return _position; }
    qsizetype remaining() const { return _bytes.size() - _position; }

    bool u8(quint8* value)
    {
        if (remaining() < 1)
            return false;
        *value = static_cast<quint8>(_bytes[_position++]);
        return true;
    }
    bool u16(quint16* value)
    {
        if (remaining() < 2)
            return false;
        *value = qFromBigEndian<quint16>(_bytes.data() + _position);
        _position += 2;
        return true;
    }
    bool u32(quint32* value)
    {
        if (remaining() < 4)
            return false;
        *value = qFromBigEndian<quint32>(_bytes.data() + _position);
        _position += 4;
        return true;
    }
    bool skip(qsizetype count)
    {
        if (count < 0 || remaining() < count)
            return false;
        _position += count;
        return true;
    }
    QByteArrayView view(qsizetype from, qsizetype count) const
    {
        // The range is not checked here; callers compare it with the bytes left beforehand.
        return _bytes.sliced(from, count);
    }

    // A possibly compressed name. Pointers must point strictly backwards from where they are
    // found, which rules out loops; the total stays within 255 bytes.
    bool name(DnsName* out)
    {
        QList<QByteArray> labels;
        // Starts at 1 for the final zero byte, which the loop does not add.
        int wireLength = 1;
        qsizetype cursor = _position;
        qsizetype resumeAt = -1;
        // Each pointer must aim below this, and it drops to the target on every jump, so the loop
        // must end. For a name at 40, a pointer to 12 is accepted, and a further pointer must then
        // aim below 12.
        qsizetype lowestJump = cursor;
        while (true) {
            if (cursor >= _bytes.size())
                return false;
            const quint8 length = static_cast<quint8>(_bytes[cursor]);
            if ((length & 0xC0) == 0xC0) {
                if (cursor + 1 >= _bytes.size())
                    return false;
                // The low six bits of the first byte and the whole second byte form the offset: C0
                // 0C gives 12.
                const qsizetype target
                    = ((length & 0x3F) << 8) | static_cast<quint8>(_bytes[cursor + 1]);
                if (target >= lowestJump)
                    return false;
                // Only the first pointer decides where reading resumes, two bytes past it; later
                // jumps happen elsewhere in the message.
                if (resumeAt < 0)
                    resumeAt = cursor + 2;
                lowestJump = target;
                cursor = target;
                continue;
            }
            if ((length & 0xC0) != 0)
                return false; // the extended label types were never deployed
            if (length == 0) {
                ++cursor;
                break;
            }
            wireLength += length + 1;
            // Both top bits are clear here, so a label cannot exceed 63 bytes; what remains to
            // check is the whole name and the end of the message.
            if (wireLength > DnsName::maxWireBytes || cursor + 1 + length > _bytes.size())
                return false;
            labels.append(_bytes.sliced(cursor + 1, length).toByteArray());
            cursor += 1 + length;
        }
        _position = resumeAt >= 0 ? resumeAt : cursor;
        auto name = DnsName::fromLabels(std::move(labels));
        if (!name)
            return false;
        *out = std::move(*name);
        return true;
    }

private:
    QByteArrayView _bytes;
    qsizetype _position = 0;
};

bool readRecord(Reader& reader, DnsRecord* record)
{
    quint16 recordClass = 0;
    quint16 dataLength = 0;
    if (!reader.name(&record->name) || !reader.u16(&record->type) || !reader.u16(&recordClass)
        || !reader.u32(&record->ttl) || !reader.u16(&dataLength))
        return false;
    record->cacheFlush = (recordClass & cacheFlushBit) != 0;
    // With the flag taken out, a class of 0x8001 compares equal to dnsClassIn.
    record->recordClass = recordClass & ~cacheFlushBit;
    if (reader.remaining() < dataLength)
        return false;
    const qsizetype start = reader.position();
    const qsizetype end = start + dataLength;
    switch (record->type) {
    case DnsType::ptr:
        // A compressed target may be read from earlier in the message, but the position only moves
        // past the pointer, so the length check at the end still holds.
        if (!reader.name(&record->target))
            return false;
        break;
    case DnsType::srv:
        if (!reader.u16(&record->priority) || !reader.u16(&record->weight)
            || !reader.u16(&record->port) || !reader.name(&record->target))
            return false;
        break;
    case DnsType::a:
        if (dataLength != 4 || !reader.u32(&record->ipv4))
            return false;
        break;
    case DnsType::txt:
        while (reader.position() < end) {
            quint8 length = 0;
            // A string must end within this record's data, even when the message has more bytes
            // after it.
            if (!reader.u8(&length) || reader.position() + length > end)
                return false;
            record->texts.append(reader.view(reader.position(), length).toByteArray());
            reader.skip(length);
        }
        break;
    default:
        record->otherData = reader.view(start, dataLength).toByteArray();
        reader.skip(dataLength);
        break;
    }
    // The data of a known type must fill its length exactly.
    return reader.position() == end;
}

// High byte first, as DNS requires: 0x1234 is appended as 12 34.
void appendU16(QByteArray& bytes, quint16 value)
{
    bytes.append(static_cast<char>(value >> 8));
    bytes.append(static_cast<char>(value & 0xFF));
}

void appendU32(QByteArray& bytes, quint32 value)
{
    appendU16(bytes, static_cast<quint16>(value >> 16));
    appendU16(bytes, static_cast<quint16>(value & 0xFFFF));
}

// Overwrites two bytes that must already exist; the writer uses it for counts and lengths known
// only after the data is written.
void setU16(QByteArray& bytes, qsizetype at, quint16 value)
{
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

void appendUncompressedName(QByteArray& bytes, const DnsName& name, bool lowerCase)
{
    for (const QByteArray& label : name.labels()) {
        bytes.append(static_cast<char>(label.size()));
        bytes.append(lowerCase ? label.toLower() : label);
    }
    bytes.append('\0');
}
} // namespace

// Every label costs its size plus a length byte, and the final zero one more: "tv" and "local"
// take 3 + 6 + 1 = 10. An empty list gives the root name.
std::optional<DnsName> DnsName::fromLabels(QList<QByteArray> labels)
{
    int wire = 1;
    for (const QByteArray& label : labels) {
        if (label.isEmpty() || label.size() > maxLabelBytes)
            return std::nullopt;
        wire += 1 + static_cast<int>(label.size());
    }
    if (wire > maxWireBytes)
        return std::nullopt;
    DnsName name;
    name._labels = std::move(labels);
    return name;
}

std::optional<DnsName> DnsName::fromText(QStringView text)
{
    QList<QByteArray> labels;
    QString current;
    bool escaped = false;
    for (QChar c : text) {
        if (escaped) {
            current.append(c);
            escaped = false;
        } else if (c == u'\\') {
            escaped = true;
        } else if (c == u'.') {
            // A leading dot or two dots in a row would make an empty label, which is refused. A
            // single final dot passes, since the label before it has already been stored.
            if (current.isEmpty())
                return std::nullopt;
            labels.append(current.toUtf8());
            current.clear();
        } else {
            current.append(c);
        }
    }
    // A backslash at the very end has nothing to escape.
    if (escaped)
        return std::nullopt;
    if (!current.isEmpty())
        labels.append(current.toUtf8());
    return fromLabels(std::move(labels));
}

std::optional<DnsName> DnsName::child(const QByteArray& label) const
{
    QList<QByteArray> labels = _labels;
    labels.prepend(label);
    return fromLabels(std::move(labels));
}

DnsName DnsName::parent() const
{
    DnsName name;
    // Needs no length check, as a shorter name cannot break a limit. The parent of the root is the
    // root.
    name._labels = _labels.mid(1);
    return name;
}

QString DnsName::toText() const
{
    QString text;
    for (const QByteArray& label : _labels) {
        const QString decoded = QString::fromUtf8(label);
        for (QChar c : decoded) {
            // Escaping keeps label borders readable: the labels "a.b" and "local" become
            // "a\.b.local.", which fromText() splits back into the same two.
            if (c == u'.' || c == u'\\')
                text.append(u'\\');
            text.append(c);
        }
        text.append(u'.');
    }
    return text.isEmpty() ? QStringLiteral(".") : text;
}

QString DnsName::firstLabelText() const
{
    return _labels.isEmpty() ? QString() : QString::fromUtf8(_labels.first());
}

QByteArray DnsName::key() const
{
    // The length bytes keep a single label "a.b" distinct from the two labels "a" and "b".
    QByteArray bytes;
    appendUncompressedName(bytes, *this, true);
    return bytes;
}

int DnsName::wireLength() const
{
    int wire = 1;
    for (const QByteArray& label : _labels)
        wire += 1 + static_cast<int>(label.size());
    return wire;
}

// Covers the data alone: name, type, class, TTL and the cache-flush bit are left out, so keys are
// only comparable between records of the same name, type and class.
QByteArray DnsRecord::dataKey() const
{
    QByteArray bytes;
    switch (type) {
    case DnsType::ptr:
        appendUncompressedName(bytes, target, true);
        break;
    case DnsType::srv:
        appendU16(bytes, priority);
        appendU16(bytes, weight);
        appendU16(bytes, port);
        appendUncompressedName(bytes, target, true);
        break;
    case DnsType::a:
        appendU32(bytes, ipv4);
        break;
    case DnsType::txt:
        for (const QByteArray& text : texts) {
            // The length byte keeps the strings "ab", "c" apart from "a", "bc".
            bytes.append(static_cast<char>(text.size()));
            bytes.append(text);
        }
        break;
    default:
        bytes = otherData;
        break;
    }
    return bytes;
}

std::optional<DnsMessage> DnsMessage::parse(QByteArrayView bytes)
{
    if (bytes.size() < headerBytes || bytes.size() > maxMessageBytes)
        return std::nullopt;
    Reader reader(bytes);
    DnsMessage message;
    quint16 counts[4] = {};
    reader.u16(&message.id);
    reader.u16(&message.flags);
    for (quint16& count : counts)
        reader.u16(&count);
    // Checked before the reserve() calls, so a tiny message cannot claim thousands of records and
    // make them allocate. One question and two answers need at least 5 + 22 = 27 bytes after the
    // header.
    const qsizetype promised = counts[0] * minQuestionBytes
        + (qsizetype(counts[1]) + counts[2] + counts[3]) * minRecordBytes;
    if (promised > reader.remaining())
        return std::nullopt;

    message.questions.reserve(counts[0]);
    for (int i = 0; i < counts[0]; ++i) {
        DnsQuestion question;
        quint16 questionClass = 0;
        if (!reader.name(&question.name) || !reader.u16(&question.type)
            || !reader.u16(&questionClass))
            return std::nullopt;
        question.unicastResponse = (questionClass & cacheFlushBit) != 0;
        question.recordClass = questionClass & ~cacheFlushBit;
        message.questions.append(std::move(question));
    }
    QList<DnsRecord>* sections[3]
        = { &message.answers, &message.authorities, &message.additionals };
    for (int s = 0; s < 3; ++s) {
        sections[s]->reserve(counts[s + 1]);
        for (int i = 0; i < counts[s + 1]; ++i) {
            DnsRecord record;
            if (!readRecord(reader, &record))
                return std::nullopt;
            sections[s]->append(std::move(record));
        }
    }
    return message;
}

QByteArray DnsMessage::encode() const
{
    DnsMessageWriter writer(id, flags);
    for (const DnsQuestion& question : questions)
        writer.addQuestion(question);
    // Wire order, which also satisfies the rule in addRecord() that sections never go back.
    const QList<DnsRecord>* sections[3] = { &answers, &authorities, &additionals };
    for (int s = 0; s < 3; ++s) {
        for (const DnsRecord& record : *sections[s])
            writer.addRecord(s + 1, record, maxMessageBytes);
    }
    return writer.bytes();
}

DnsMessageWriter::DnsMessageWriter(quint16 id, quint16 flags)
{
    _bytes.reserve(512);
    appendU16(_bytes, id);
    appendU16(_bytes, flags);
    // The four counts start at zero and are patched as entries are added, so bytes() gives a
    // consistent message at any point.
    for (int i = 0; i < 4; ++i)
        appendU16(_bytes, 0);
}

void DnsMessageWriter::setFlags(quint16 flags)
{
    // The flags follow the two-byte id, so they can be changed even after records have been added.
    setU16(_bytes, 2, flags);
}

// Tries each suffix, longest first, against the names already written. With "a.local" at offset
// 12, "local" starts at 14; a later "b.local" writes only the label "b" and the pointer C0 0E. The
// key is lower-cased, so a suffix in other letter case takes the spelling written first.
void DnsMessageWriter::_writeName(const DnsName& name)
{
    const QList<QByteArray>& labels = name.labels();
    for (qsizetype i = 0; i < labels.size(); ++i) {
        DnsName suffix;
        // Dereferenced unchecked because any suffix of a valid name is itself valid.
        suffix = *DnsName::fromLabels(labels.mid(i));
        const QByteArray key = suffix.key();
        const auto known = _offsets.constFind(key);
        if (known != _offsets.constEnd()) {
            // A pointer ends the name, so no zero byte follows it.
            appendU16(_bytes, static_cast<quint16>(0xC000 | *known));
            return;
        }
        // Only offsets a pointer can express are remembered.
        if (_bytes.size() < 0x3FFF)
            _offsets.insert(key, static_cast<int>(_bytes.size()));
        _bytes.append(static_cast<char>(labels[i].size()));
        _bytes.append(labels[i]);
    }
    _bytes.append('\0');
}

void DnsMessageWriter::addQuestion(const DnsQuestion& question)
{
    // Questions come before all records on the wire, so none may be added after the first record.
    Q_ASSERT(_lastSection == 0);
    _writeName(question.name);
    appendU16(_bytes, question.type);
    appendU16(_bytes,
        static_cast<quint16>(
            question.recordClass | (question.unicastResponse ? cacheFlushBit : 0)));
    ++_counts[0];
    setU16(_bytes, 4, static_cast<quint16>(_counts[0]));
}

void DnsMessageWriter::_writeRecord(const DnsRecord& record)
{
    _writeName(record.name);
    appendU16(_bytes, record.type);
    appendU16(
        _bytes, static_cast<quint16>(record.recordClass | (record.cacheFlush ? cacheFlushBit : 0)));
    appendU32(_bytes, record.ttl);
    // Holds the place of the data length, which is unknown until the names in the data have been
    // compressed.
    const qsizetype lengthAt = _bytes.size();
    appendU16(_bytes, 0);
    switch (record.type) {
    case DnsType::ptr:
        _writeName(record.target);
        break;
    case DnsType::srv:
        appendU16(_bytes, record.priority);
        appendU16(_bytes, record.weight);
        appendU16(_bytes, record.port);
        _writeName(record.target);
        break;
    case DnsType::a:
        appendU32(_bytes, record.ipv4);
        break;
    case DnsType::txt:
        for (const QByteArray& text : record.texts) {
            // The length travels in one byte, so a string is cut at 255.
            const QByteArray piece = text.left(255);
            _bytes.append(static_cast<char>(piece.size()));
            _bytes.append(piece);
        }
        break;
    default:
        _bytes.append(record.otherData);
        break;
    }
    // The two bytes of the length field itself do not count: for an A record with the field at 30,
    // the size is then 36 and the length 4.
    setU16(_bytes, lengthAt, static_cast<quint16>(_bytes.size() - lengthAt - 2));
}

bool DnsMessageWriter::addAnswer(const DnsRecord& record, qsizetype maxBytes)
{
    return addRecord(1, record, maxBytes);
}

bool DnsMessageWriter::addRecord(int section, const DnsRecord& record, qsizetype maxBytes)
{
    Q_ASSERT(section >= 1 && section <= 3 && section >= _lastSection);
    // The record is written first and measured afterwards, because its size depends on
    // compression. Counts and _lastSection change only once it fits, so a refused record leaves
    // them as they were.
    const qsizetype before = _bytes.size();
    _writeRecord(record);
    if (_bytes.size() > maxBytes) {
        // Roll back, compression entries that pointed into the dropped bytes included.
        _bytes.truncate(before);
        for (auto it = _offsets.begin(); it != _offsets.end();) {
            // An entry left behind would let a later name point at bytes that by then hold
            // something else.
            if (*it >= before)
                it = _offsets.erase(it);
            else
                ++it;
        }
        return false;
    }
    _lastSection = section;
    ++_counts[section];
    // The counts follow the id and flags: questions at byte 4, then sections 1, 2 and 3 at 6, 8
    // and 10.
    setU16(_bytes, 4 + 2 * section, static_cast<quint16>(_counts[section]));
    return true;
}

QByteArray DnsMessageWriter::bytes() const
{
    return _bytes;
}

QHash<QString, QString> dnsSdTxtAttributes(const QList<QByteArray>& texts)
{
    QHash<QString, QString> attributes;
    for (const QByteArray& text : texts) {
        const qsizetype equals = text.indexOf('=');
        // Lower-casing comes before the duplicate check, so "MD=x" followed by "md=y" keeps x.
        const QByteArray key = (equals < 0 ? text : text.left(equals)).toLower();
        if (key.isEmpty())
            continue;
        const QString name = QString::fromUtf8(key);
        if (attributes.contains(name))
            continue;
        // Only the first equals sign separates: "k=a=b" gives the key "k" and the value "a=b".
        attributes.insert(name, equals < 0 ? QString() : QString::fromUtf8(text.mid(equals + 1)));
    }
    return attributes;
}

} // namespace lumivane
