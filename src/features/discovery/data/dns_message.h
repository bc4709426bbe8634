#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace lumivane {

// Record types and the class that multicast DNS browsing uses.
namespace DnsType {
inline constexpr quint16 a = 1;
inline constexpr quint16 ptr = 12;
inline constexpr quint16 txt = 16;
inline constexpr quint16 aaaa = 28;
inline constexpr quint16 srv = 33;
inline constexpr quint16 any = 255;
} // namespace DnsType
inline constexpr quint16 dnsClassIn = 1;

// A domain name as the labels that travel on the wire (raw bytes: instance names are UTF-8
// and may hold dots or spaces). Names compare case-insensitively for ASCII letters only, as
// DNS does.
class DnsName
{
public:
    static constexpr int maxLabelBytes = 63;
    // Wire length, length bytes and the final zero included.
    static constexpr int maxWireBytes = 255;

    DnsName() = default;
    // Nothing when a label is empty or too long, or the whole name is too long.
    static std::optional<DnsName> fromLabels(QList<QByteArray> labels);
    // Dotted text, a final dot optional; "\." and "\\" escape a dot or backslash inside a label.
    static std::optional<DnsName> fromText(QStringView text);

    const QList<QByteArray>& labels() const { return _labels; }
    bool isRoot() const { return _labels.isEmpty(); }
    // This name with `label` in front; nothing when that would be too long.
    std::optional<DnsName> child(const QByteArray& label) const;
    // The name without its first label.
    DnsName parent() const;
    // Dotted text with a final dot, dots and backslashes inside labels escaped.
    QString toText() const;
    // The first label as text (an instance name), malformed UTF-8 replaced.
    QString firstLabelText() const;
    // Lower-cased wire form: equal exactly for names that DNS deems equal.
    QByteArray key() const;
    int wireLength() const;

    friend bool operator==(const DnsName& a, const DnsName& b) { return a.key() == b.key(); }

private:
    QList<QByteArray> _labels;
};

struct DnsQuestion
{
    DnsName name;
    quint16 type = DnsType::ptr;
    quint16 recordClass = dnsClassIn;
    // The QU bit: the querier asks for a unicast answer.
    bool unicastResponse = false;
};

// One resource record. The fields of the record's own type are decoded; other types keep
// their raw data.
struct DnsRecord
{
    DnsName name;
    quint16 type = 0;
    quint16 recordClass = dnsClassIn;
    // The cache-flush bit: this record set replaces what the cache holds for the name.
    bool cacheFlush = false;
    quint32 ttl = 0;

    DnsName target; // PTR, SRV
    quint16 priority = 0; // SRV
    quint16 weight = 0; // SRV
    quint16 port = 0; // SRV
    QList<QByteArray> texts; // TXT
    quint32 ipv4 = 0; // A
    QByteArray otherData; // any other type, as received

    // Identifies the record's data (names lower-cased), for the cache and comparisons.
    QByteArray dataKey() const;
};

// A whole DNS message. Parsing is bounded: any malformed part (a compression loop, a pointer
// past the end or forwards, a label over 63 bytes, a name over 255, counts larger than the
// message can hold, record data that overruns) rejects the whole message.
struct DnsMessage
{
    static constexpr quint16 flagResponse = 0x8000;
    static constexpr quint16 flagAuthoritative = 0x0400;
    static constexpr quint16 flagTruncated = 0x0200;
    static constexpr qsizetype maxMessageBytes = 65535;

    quint16 id = 0;
    quint16 flags = 0;
    QList<DnsQuestion> questions;
    QList<DnsRecord> answers;
    QList<DnsRecord> authorities;
    QList<DnsRecord> additionals;

    bool isResponse() const { return (flags & flagResponse) != 0; }
    int opcode() const { return (flags >> 11) & 0xF; }
    int responseCode() const { return flags & 0xF; }

    static std::optional<DnsMessage> parse(QByteArrayView bytes);
    // The wire form, names compressed.
    QByteArray encode() const;
};

// Builds a message piece by piece, so that a sender can stop adding records when the next
// one would not fit in a datagram.
class DnsMessageWriter
{
public:
    DnsMessageWriter(quint16 id, quint16 flags);
    void addQuestion(const DnsQuestion& question);
    // Appends to the answer section, or to the section given; false (and nothing added) when
    // the message would grow past `maxBytes`.
    bool addAnswer(const DnsRecord& record, qsizetype maxBytes = DnsMessage::maxMessageBytes);
    bool addRecord(int section, const DnsRecord& record, qsizetype maxBytes);
    qsizetype size() const { return _bytes.size(); }
    int questionCount() const { return _counts[0]; }
    int answerCount() const { return _counts[1]; }
    void setFlags(quint16 flags);
    QByteArray bytes() const;

private:
    void _writeName(const DnsName& name);
    void _writeRecord(const DnsRecord& record);
    QByteArray _bytes;
    QHash<QByteArray, int> _offsets; // key of a name suffix -> its offset
    int _counts[4] = { 0, 0, 0, 0 };
    int _lastSection = 0;
};

// DNS-SD attributes of a TXT record: key (lower-cased) to value. The first occurrence of a
// key wins, strings with an empty key are skipped, and a string without "=" is a key with an
// empty value.
QHash<QString, QString> dnsSdTxtAttributes(const QList<QByteArray>& texts);

} // namespace lumivane
