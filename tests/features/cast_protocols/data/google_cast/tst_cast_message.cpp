/*
 * Exercises the wire format of Cast messages in two layers: the Protobuf encoding of a single
 * CastMessage, and the CastFrameSplitter that cuts a byte stream back into length-prefixed frames.
 * The data-driven tests pair field values with exact bytes, so encoder and decoder are held to
 * fixed bytes and not merely to each other. connectMessage supplies the known message, framed
 * passes it through encode and frame, and the splitter tests feed the result to push and compare
 * what comes out with encode. A malformed message must surface as FormatError, while an oversized
 * frame sets a flag on the splitter instead of throwing.
 */
#include "core/utils/transport_errors.h"
#include "features/cast_protocols/data/cast_error_mapper.h"
#include "features/cast_protocols/data/google_cast/cast_frame_splitter.h"
#include "features/cast_protocols/data/google_cast/cast_message.h"

#include "support/network_namespace.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <cstdint>

using namespace lumivane;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::uint64_t)

namespace {

// JSON written with single quotes, to keep the tests readable (moc cannot read raw strings).
QString q(const char16_t* text)
{
    // The replacement hits each apostrophe, so the text itself cannot contain one.
    return QString::fromUtf16(text).replace(u'\'', u'"');
}

QByteArray hex(const char* text)
{
    // The spaces only group the bytes for the reader: "80 01" becomes the two bytes 0x80 and 0x01.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The protocol version and payload type keep their defaults, which encodeWritesFieldsInOrder
// expects on the wire as 08 00 and 28 00. Changing a string here also changes the length bytes
// written out in that test.
CastMessage connectMessage()
{
    CastMessage message;
    message.sourceId = u"sender-0"_s;
    message.destinationId = u"receiver-0"_s;
    message.messageNamespace = u"urn:x-cast:com.google.cast.tp.connection"_s;
    message.payloadUtf8 = q(u"{'type':'CONNECT'}");
    return message;
}

// One message as it travels on the socket: the length prefix followed by the encoded bytes.
QByteArray framed(const CastMessage& message)
{
    return CastFrameSplitter::frame(message.encode());
}

} // namespace

class TestCastMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void varintIsBase128LeastSignificantFirst_data()
    {
        QTest::addColumn<std::uint64_t>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("0") << std::uint64_t(0) << hex("00");
        QTest::newRow("127") << std::uint64_t(127) << hex("7f");
        // The first value that needs a second byte: seven bits of value fit in a byte, and the
        // high bit says that more follow.
        QTest::newRow("128") << std::uint64_t(128) << hex("80 01");
        // 300 is 2 * 128 + 44: the low group 44 (0x2c) goes first with the continuation bit set,
        // giving 0xac, and the 2 follows.
        QTest::newRow("300") << std::uint64_t(300) << hex("ac 02");
        // Bit 32 lies in the fifth group of seven (32 = 4 * 7 + 4), so four empty groups 0x80 come
        // before 1 << 4 = 0x10.
        QTest::newRow("2^32") << (std::uint64_t(1) << 32) << hex("80 80 80 80 10");
        // 64 bits are nine groups of seven and one bit left over, so the longest valid varint has
        // ten bytes and ends in 01.
        QTest::newRow("max") << UINT64_MAX << hex("ff ff ff ff ff ff ff ff ff 01");
    }
    void varintIsBase128LeastSignificantFirst()
    {
        QFETCH(std::uint64_t, value);
        QFETCH(QByteArray, bytes);
        QByteArray written;
        CastMessage::_writeVarint(written, value);
        QCOMPARE(written.toHex(' '), bytes.toHex(' '));
        // The offset is both input and output: the reader must leave it just past the varint,
        // where the next field starts.
        qsizetype offset = 0;
        QCOMPARE(CastMessage::_readVarint(bytes, offset), value);
        QCOMPARE(offset, bytes.size());
    }

    void encodeWritesFieldsInOrder_data()
    {
        QTest::addColumn<int>("payloadType");
        QTest::addColumn<QByteArray>("bytes");
        // A key byte is the field number times 8 plus the wire type. 08 is field 1 as a varint,
        // while 12, 1a and 22 are fields 2, 3 and 4 with a length in front: 8 for "sender-0", 10
        // (0a) for "receiver-0" and 40 (28) for the namespace.
        const QByteArray head = hex("08 00 12 08") + "sender-0" + hex("1a 0a") + "receiver-0"
            + hex("22 28") + "urn:x-cast:com.google.cast.tp.connection";
        // 28 00 is field 5, the payload type, and 32 12 opens field 6 with the 18 bytes of the
        // CONNECT text.
        QTest::newRow("text payload")
            << 0 << head + hex("28 00 32 12") + q(u"{'type':'CONNECT'}").toUtf8();
        // Field 6 carries text only: with any other payload type it is left out.
        QTest::newRow("binary payload type") << 1 << head + hex("28 01");
    }
    void encodeWritesFieldsInOrder()
    {
        QFETCH(int, payloadType);
        QFETCH(QByteArray, bytes);
        CastMessage message = connectMessage();
        message.payloadType = payloadType;
        QCOMPARE(message.encode().toHex(' '), bytes.toHex(' '));
    }

    // protoc is an independent decoder: it must read our bytes as the same field values.
    void protocReadsTheEncodedFields()
    {
        const QString protoc = QStandardPaths::findExecutable(u"protoc"_s);
        LUMIVANE_REQUIRE_PREREQUISITE(!protoc.isEmpty(), "protoc (protobuf-compiler) missing");
        CastMessage message = connectMessage();
        message.destinationId = u"web-42"_s;
        message.protocolVersion = 0;
        // The accents check that lengths count UTF-8 bytes and not characters. É is c3 89, printed
        // below as \303\211, and é is c3 a9, printed as \303\251.
        message.payloadUtf8 = q(u"{'type':'LOAD','currentTime':0.0,'title':'Été'}");
        QProcess process;
        // With --decode_raw protoc needs no schema and prints field numbers. It can only print
        // what is on the wire, so the expected "1: 0" and "5: 0" also prove that zero values are
        // written out and not dropped as defaults.
        process.start(protoc, { u"--decode_raw"_s });
        QVERIFY(process.waitForStarted());
        process.write(message.encode());
        // protoc reads its input to the end. Without this close it would keep waiting and the
        // ten-second limit below would fail the test.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        // protoc prints strings with C escapes: quotes escaped, UTF-8 bytes in octal.
        const QStringList expected { u"1: 0"_s, u"2: \"sender-0\""_s, u"3: \"web-42\""_s,
            u"4: \"urn:x-cast:com.google.cast.tp.connection\""_s, u"5: 0"_s,
            u"6: \"{\\\"type\\\":\\\"LOAD\\\",\\\"currentTime\\\":0.0,\\\"title\\\":"
            "\\\"\\303\\211t\\303\\251\\\"}\""_s };
        QCOMPARE(
            QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
            expected);
    }

    void decodeReadsWhatProtobufAllows_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<CastMessage>("expected");
        QTest::newRow("own encoding") << connectMessage().encode() << connectMessage();
        // The fields left unset here must come out of decode with their defaults. In the bytes
        // below, 3a 03 is field 7 with three bytes, 48 96 01 is field 9 holding the varint 150,
        // and source field 2 comes after payload field 6.
        CastMessage skipped;
        skipped.sourceId = u"a"_s;
        skipped.payloadUtf8 = u"{}"_s;
        // A binary payload (field 7), an unknown varint field and fields out of order are
        // all read past.
        QTest::newRow("unknown fields skipped")
            << hex("3a 03 00 ff 01 32 02") + "{}" + hex("48 96 01 12 01") + "a" << skipped;
        // The byte ff cannot occur in UTF-8. It becomes one replacement character and the text
        // around it survives, so a bad byte in a string does not cost the whole message.
        CastMessage replaced;
        replaced.payloadUtf8 = u"a\uFFFDb"_s;
        QTest::newRow("malformed UTF-8 replaced") << hex("32 03 61 ff 62") << replaced;
        // Protobuf extends a negative int32 to 64 bits, so -1 takes all ten bytes and must be
        // narrowed back to -1.
        CastMessage negative;
        negative.protocolVersion = -1;
        QTest::newRow("ten-byte varint") << hex("08 ff ff ff ff ff ff ff ff ff 01") << negative;
        // No bytes at all is a valid message whose fields all have their defaults, not an error.
        QTest::newRow("empty") << QByteArray() << CastMessage {};
    }
    void decodeReadsWhatProtobufAllows()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(CastMessage, expected);
        const CastMessage decoded = CastMessage::decode(bytes);
        QCOMPARE(decoded.protocolVersion, expected.protocolVersion);
        QCOMPARE(decoded.sourceId, expected.sourceId);
        QCOMPARE(decoded.destinationId, expected.destinationId);
        QCOMPARE(decoded.messageNamespace, expected.messageNamespace);
        QCOMPARE(decoded.payloadType, expected.payloadType);
        QCOMPARE(decoded.payloadUtf8, expected.payloadUtf8);
    }

    void decodeRejectsMalformedBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // 0d is field 1 with wire type 5 (8 + 5) and 09 below is field 1 with wire type 1. The
        // number in the message is the wire type, not the field.
        QTest::newRow("wire type 5")
            << hex("0d 00 00 00 00") << u"Wire type Protobuf non supporté: 5"_s;
        QTest::newRow("wire type 1")
            << hex("09 00 00 00 00 00 00 00 00") << u"Wire type Protobuf non supporté: 1"_s;
        // The length says five bytes, but two remain.
        QTest::newRow("string past the end")
            << hex("12 05 61 62") << u"Trame Protobuf CastMessage tronquée"_s;
        // The nine length bytes give 2^63 - 1, the largest signed 64-bit value. Adding the offset
        // to it would overflow, so the length has to be measured against the bytes that remain.
        QTest::newRow("huge length")
            << hex("12 ff ff ff ff ff ff ff ff 7f 61") << u"Trame Protobuf CastMessage tronquée"_s;
        QTest::newRow("value cut") << hex("08 80") << u"Fin inattendue lors de la lecture varint"_s;
        // The first field is complete here; the next key has its continuation bit set and nothing
        // after it.
        QTest::newRow("key cut") << hex("12 01 61 80")
                                 << u"Fin inattendue lors de la lecture varint"_s;
        QTest::newRow("length cut") << hex("12") << u"Fin inattendue lors de la lecture varint"_s;
        // Ten bytes with the continuation bit and one more exceed the ten that 64 bits can need.
        // The input does not run out, hence a different message from the cut varints above.
        QTest::newRow("eleven-byte varint")
            << hex("08 ff ff ff ff ff ff ff ff ff ff 01") << u"Varint Protobuf invalide"_s;
    }
    void decodeRejectsMalformedBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        try {
            CastMessage::decode(bytes);
            QFAIL("decode accepted malformed bytes");
        } catch (const FormatError& e) {
            QCOMPARE(e.message(), message);
            // Undecodable bytes count as a refused medium, unlike the socket failures of the
            // client tests, which map to tvUnreachable.
            QCOMPARE(CastErrorMapper::fromException(e), CastErrorCode::tvRejectedMedia);
        }
    }

    // Every way of cutting two frames into two reads yields both frames, once, in order.
    void splitterReassemblesFramesAtEveryCut()
    {
        CastMessage second = connectMessage();
        second.payloadUtf8 = q(u"{'type':'PING'}");
        const QByteArray stream = framed(connectMessage()) + framed(second);
        const QList<QByteArray> expected { connectMessage().encode(), second.encode() };
        // Both ends are included, so one of the two reads is empty at cut 0 and at the full size.
        // The cuts between them fall inside a length prefix, inside a message and exactly between
        // the frames.
        for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
            CastFrameSplitter splitter;
            QList<QByteArray> frames = splitter.push(QByteArrayView(stream).first(cut));
            frames += splitter.push(QByteArrayView(stream).sliced(cut));
            QVERIFY2(frames == expected, qPrintable(u"coupure à l'octet %1"_s.arg(cut)));
            // Nothing may stay behind once both frames are out, or the next read would start in
            // the wrong place.
            QCOMPARE(splitter.bufferedBytes(), 0);
        }
        // The hardest cutting: even the length prefix arrives over four pushes, and most pushes
        // return no frame.
        CastFrameSplitter byteByByte;
        QList<QByteArray> frames;
        for (const char byte : stream)
            frames += byteByByte.push(QByteArrayView(&byte, 1));
        QCOMPARE(frames, expected);
    }

    void splitterRefusesFramesOver64KiB_data()
    {
        QTest::addColumn<quint32>("length");
        QTest::addColumn<bool>("overflowed");
        // The limit itself is allowed; one byte more is refused.
        QTest::newRow("64 KiB") << quint32(64 * 1024) << false;
        QTest::newRow("64 KiB + 1") << quint32(64 * 1024 + 1) << true;
        // Read as a signed 32-bit number this length would be -1 and slip under the limit.
        QTest::newRow("4 GiB - 1") << quint32(0xffffffff) << true;
    }
    void splitterRefusesFramesOver64KiB()
    {
        QFETCH(quint32, length);
        QFETCH(bool, overflowed);
        CastFrameSplitter splitter;
        QByteArray header(4, '\0');
        // The length prefix is four bytes, most significant first.
        qToBigEndian(length, header.data());
        // The frame before the long one still counts; the long one is never buffered.
        const QList<QByteArray> frames
            = splitter.push(QByteArray(framed(connectMessage()) + header + QByteArray(1000, 'x')));
        QCOMPARE(frames, QList<QByteArray> { connectMessage().encode() });
        QCOMPARE(splitter.overflowed(), overflowed);
        // Without overflow the incomplete frame waits whole: 4 bytes of length and 1000 of
        // content. After an overflow those same bytes are dropped.
        QCOMPARE(splitter.bufferedBytes(), overflowed ? 0 : 1004);
        if (overflowed) {
            // The stream cannot be resynchronised: nothing more is read or kept.
            QVERIFY(splitter.push(framed(connectMessage())).isEmpty());
            QCOMPARE(splitter.bufferedBytes(), 0);
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCastMessage)
#include "tst_cast_message.moc"
