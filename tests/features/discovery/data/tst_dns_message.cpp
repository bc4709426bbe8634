/*
 * Tests the DNS message codec from both sides, along with the reading of DNS-SD TXT attributes. A
 * recorded answer is parsed and its fields checked, a query is encoded, parsed and encoded again,
 * and a table of damaged messages must each be refused as a whole. The damaged messages are built
 * by hand from a header and hex fragments, so the offsets inside them count from the first header
 * byte, and the first name starts at offset 12.
 */
#include "features/discovery/data/dns_message.h"

#include "support/mdns_recordings.h"

#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
// The text must be a valid name, because the result is dereferenced without a check.
DnsName name(const char* text)
{
    return *DnsName::fromText(QString::fromUtf8(text));
}

// Builds the 12-byte header with id 0 and no authority or additional records. Only the low byte of
// each count is written, so counts must stay within 255. header(1, 0) gives 0000 8400 0001 0000
// 0000 0000; the default flags mark an authoritative response.
QByteArray header(int questions, int answers, quint16 flags = 0x8400)
{
    QByteArray bytes = QByteArray::fromHex("0000");
    bytes.append(char(flags >> 8)).append(char(flags & 0xFF));
    bytes.append(char(0)).append(char(questions)).append(char(0)).append(char(answers));
    bytes.append(QByteArray::fromHex("00000000"));
    return bytes;
}
} // namespace

class TestDnsMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesARecordedAnswer()
    {
        const auto message = DnsMessage::parse(test::recordedCastAndAirPlayAnswer());
        QVERIFY(message.has_value());
        QVERIFY(message->isResponse());
        QCOMPARE(message->answers.size(), 2);
        QCOMPARE(message->additionals.size(), 8);

        const DnsRecord& ptr = message->answers[1];
        QCOMPARE(ptr.type, DnsType::ptr);
        QCOMPARE(ptr.name, name("_googlecast._tcp.local"));
        QCOMPARE(ptr.target.firstLabelText(), u"Chromecast-5f2a"_s);
        QCOMPARE(ptr.target.parent(), name("_googlecast._tcp.local"));
        QCOMPARE(ptr.ttl, 4500u);
        QVERIFY(!ptr.cacheFlush);

        const DnsRecord* srv = nullptr;
        const DnsRecord* txt = nullptr;
        const DnsRecord* a = nullptr;
        // SRV and TXT records belong to the service instance, the A record to the host that the
        // SRV record points at, so both owner names are let through and records of other names are
        // skipped.
        for (const DnsRecord& record : message->additionals) {
            if (!(record.name == ptr.target) && !(record.name == name("cast-5f2a.local")))
                continue;
            if (record.type == DnsType::srv)
                srv = &record;
            if (record.type == DnsType::txt)
                txt = &record;
            if (record.type == DnsType::a)
                a = &record;
        }
        QVERIFY(srv && txt && a);
        QCOMPARE(srv->port, 8009);
        QCOMPARE(srv->target.toText(), u"cast-5f2a.local."_s);
        QCOMPARE(srv->ttl, 120u);
        QVERIFY(srv->cacheFlush);
        // On the wire the cache-flush flag is the top bit of the class field; it has to be split
        // off, or this class would not compare equal to IN.
        QCOMPARE(srv->recordClass, dnsClassIn);
        QCOMPARE(dnsSdTxtAttributes(txt->texts).value(u"fn"_s), u"Living Room TV"_s);
        // The address is a number with the first octet on top: 0x0A, 0xC9, 0x01, 0x01 is
        // 10.201.1.1.
        QCOMPARE(a->ipv4, 0x0AC90101u);
    }

    // Our own queries: names compressed, and what is written reads back the same.
    void encodesWithCompressionAndReadsBack()
    {
        DnsMessage query;
        query.questions.append(
            DnsQuestion { name("_googlecast._tcp.local"), DnsType::ptr, dnsClassIn, true });
        // The escaped dot belongs to the label, so this name has two labels, "tv.1" and "local",
        // and the escape must come back when it is turned into text.
        query.questions.append(DnsQuestion { name("tv\\.1.local"), DnsType::a });
        DnsRecord known;
        known.name = name("_googlecast._tcp.local");
        known.type = DnsType::ptr;
        known.ttl = 4000;
        known.target = *name("_googlecast._tcp.local").child("Living Room");
        query.answers.append(known);
        // The limit checked below is 85 bytes. The service name takes 24 bytes in full and 2 as a
        // pointer, so writing it out in either the answer's owner or its target would add 22 bytes
        // and exceed the limit.
        const QByteArray bytes = query.encode();
        // The answer's owner name and the target's suffix are both two-byte pointers.
        QVERIFY2(bytes.size() < 12 + 24 + 4 + 15 + 4 + 2 + 10 + 14,
            qPrintable(QString::number(bytes.size())));

        const auto parsed = DnsMessage::parse(bytes);
        QVERIFY(parsed.has_value());
        QCOMPARE(parsed->questions.size(), 2);
        QVERIFY(parsed->questions[0].unicastResponse);
        QVERIFY(!parsed->questions[1].unicastResponse);
        QCOMPARE(parsed->questions[1].name.labels().first(), QByteArray("tv.1"));
        QCOMPARE(parsed->questions[1].name.toText(), u"tv\\.1.local."_s);
        QCOMPARE(parsed->answers.size(), 1);
        QCOMPARE(parsed->answers[0].target.firstLabelText(), u"Living Room"_s);
        QCOMPARE(parsed->answers[0].ttl, 4000u);
        QCOMPARE(parsed->encode(), bytes);
    }

    void rejectsMalformedMessages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The type (PTR) and class (IN) that close a question, so that in most rows the name or
        // the count is the only thing wrong.
        const QByteArray ptrTail = QByteArray::fromHex("000c0001");
        QTest::newRow("shorter than a header") << QByteArray::fromHex("00008400000000");
        QTest::newRow("pointer to itself") << header(1, 0) + QByteArray::fromHex("c00c") + ptrTail;
        // The first name, at 12, is "a" and a pointer to offset 22; the two bytes there point back
        // to 12, so following them would never end.
        QTest::newRow("pointer loop through two names") << header(2, 0)
                + QByteArray::fromHex("0161c016") + ptrTail + QByteArray::fromHex("0162c00c")
                + ptrTail;
        // Offset 16 holds a zero byte that could pass for an empty name, so the row fails only
        // because the pointer leads forward.
        QTest::newRow("forward pointer")
            << header(1, 0) + QByteArray::fromHex("c010") + ptrTail + QByteArray::fromHex("00");
        QTest::newRow("pointer past the end")
            << header(1, 0) + QByteArray::fromHex("c3ff") + ptrTail;
        // A length has six bits, so 63 is the longest label; the byte 64 already sets one of the
        // two type bits.
        QTest::newRow("label of 64 bytes")
            << header(1, 0) + char(64) + QByteArray(64, 'a') + char(0) + ptrTail;
        QByteArray longName;
        for (int i = 0; i < 5; ++i)
            longName += char(63) + QByteArray(63, 'x');
        QTest::newRow("name over 255 bytes") << header(1, 0) + longName + char(0) + ptrTail;
        QTest::newRow("reserved label type")
            << header(1, 0) + QByteArray::fromHex("4100") + ptrTail;
        QTest::newRow("more questions than bytes")
            << header(200, 0) + QByteArray::fromHex("00") + ptrTail;
        // One complete A record follows, where the header promises three.
        QTest::newRow("more records than bytes") << header(0, 3)
                + QByteArray::fromHex("0000010001000000780004") + QByteArray::fromHex("0a000001");
        QTest::newRow("data length past the end")
            << header(0, 1) + QByteArray::fromHex("00000100010000007800080a000001");
        QTest::newRow("address of five bytes") << header(0, 1)
                + QByteArray::fromHex("0000010001000000780005") + QByteArray::fromHex("0a00000105");
        // The string claims 9 bytes, but only 3 of the record's 4 are left after its length byte.
        QTest::newRow("TXT string overruns its record") << header(0, 1)
                + QByteArray::fromHex("0000100001000000780004") + QByteArray::fromHex("09666e3d");
        QTest::newRow("SRV target overruns its record") << header(0, 1)
                + QByteArray::fromHex("0000210001000000780008")
                + QByteArray::fromHex("0000000000500574");
        // The name ends properly at the zero byte, leaving one byte for the four of type and
        // class.
        QTest::newRow("truncated question") << header(1, 0) + QByteArray::fromHex("0161000c");
    }

    void rejectsMalformedMessages()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!DnsMessage::parse(bytes).has_value());
    }

    void readsTxtAttributes_data()
    {
        QTest::addColumn<QList<QByteArray>>("texts");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("present");
        QTest::newRow("plain") << QList<QByteArray> { "fn=Living Room TV" } << u"fn"_s
                               << u"Living Room TV"_s << true;
        QTest::newRow("first occurrence wins")
            << QList<QByteArray> { "fn=A", "fn=B" } << u"fn"_s << u"A"_s << true;
        QTest::newRow("keys ignore case")
            << QList<QByteArray> { "FN=Salon" } << u"fn"_s << u"Salon"_s << true;
        QTest::newRow("value keeps its equals signs")
            << QList<QByteArray> { "id=a=b" } << u"id"_s << u"a=b"_s << true;
        // A key with no equals sign counts as present with an empty value, which differs from an
        // absent key.
        QTest::newRow("key without value")
            << QList<QByteArray> { "rs" } << u"rs"_s << QString() << true;
        QTest::newRow("empty key is skipped")
            << QList<QByteArray> { "=x" } << QString() << QString() << false;
        QTest::newRow("UTF-8 value")
            << QList<QByteArray> { "fn=T\xc3\xa9l\xc3\xa9" } << u"fn"_s << u"Télé"_s << true;
    }

    void readsTxtAttributes()
    {
        QFETCH(QList<QByteArray>, texts);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, present);
        const auto attributes = dnsSdTxtAttributes(texts);
        QCOMPARE(attributes.contains(key), present);
        // For an absent key the whole map must be empty, so a skipped entry cannot hide under
        // another key.
        if (present)
            QCOMPARE(attributes.value(key), value);
        else
            QVERIFY(attributes.isEmpty());
    }
};

QTEST_MAIN(TestDnsMessage)
#include "tst_dns_message.moc"
