#include "core/network/local_ip_resolver.h"
#include "features/media_server/application/live_ts_stream_bridge.h"
#include "features/media_server/application/local_http_server.h"

#include "support/await.h"
#include "support/http_test_client.h"
#include "support/log_capture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

using namespace lumivane;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Bytes that differ at every offset modulo 2^32, so a lost, duplicated or reordered chunk
// shows up in a comparison.
QByteArray streamBytes(qint64 from, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        const quint64 at = static_cast<quint64>(from + i);
        bytes[i] = static_cast<char>((at * 2654435761u) >> 13);
    }
    return bytes;
}

// Plays FFmpeg: a real client writing into the ingest socket.
class Producer
{
public:
    explicit Producer(const QString& path)
    {
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(5000));
    }
    void write(qint64 size)
    {
        socket.write(streamBytes(written, size));
        written += size;
    }
    void finish() { socket.disconnectFromServer(); }
    QLocalSocket socket;
    qint64 written = 0;
};

// Plays the HTTP response: drains its queue unless told to stall.
class Reader : public QObject
{
public:
    explicit Reader(std::unique_ptr<LiveChunkQueue> q)
        : queue(std::move(q))
    {
        QObject::connect(queue.get(), &LiveChunkQueue::readyRead, this, [this] { drain(); });
        drain();
    }
    void stall() { queue->pause(); }
    void flow()
    {
        queue->resume();
        drain();
    }
    void drain()
    {
        if (queue->isPaused())
            return;
        while (queue->hasChunk())
            received += queue->takeChunk();
        if (queue->isAtEnd())
            ended = true;
    }
    std::unique_ptr<LiveChunkQueue> queue;
    QByteArray received;
    bool ended = false;
};

// Every bridge listens inside a private folder of its own, as the pipeline's process folder.
std::shared_ptr<LiveTsStreamBridge> newBridge()
{
    static QTemporaryDir directory;
    return test::await(LiveTsStreamBridge::create(directory.path()), 5s);
}

} // namespace

class TestLiveTsStreamBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listensOnLoopbackAndAcceptsOneProducer();
    void readinessWithoutWaitingOutTheLimit_data();
    void readinessWithoutWaitingOutTheLimit();
    void slowOrMissingProducerIsJudgedAfterTheWait();
    void shortStreamBeforeAnyClientIsReplayedWhole();
    void secondReaderWithinTheHeadGetsOneContinuousStream();
    void readerPastTheHeadStartsAtAKeyframeOnThePacketGrid();
    void readerPastTheHeadOfAStreamWithoutJoinPointsGetsTheHeadThenTheEnd();
    void withoutClientsTheHeadFillsThenIngestPauses();
    void stalledSingleClientPausesIngestUntilItDrains_data();
    void stalledSingleClientPausesIngestUntilItDrains();
    void stalledClientBeyondItsBoundIsDropped();
    void closeEndsClientsAndTheStream();
    void destroyingTheBridgeEndsAPendingWait();
    void overHttpAStalledTelevisionIsDroppedAndCloseGives404();
    void overHttpManyClientsEachGetTheWholeStreamInValidChunks();
};

void TestLiveTsStreamBridge::listensOnLoopbackAndAcceptsOneProducer()
{
    test::LogCapture logs;
    auto bridge = newBridge();
    QCOMPARE(bridge->ingestUrl(), u"unix:"_s + bridge->ingestSocketPath());
    // Owner-only, also on the socket itself.
    QCOMPARE(QFileInfo(bridge->ingestSocketPath()).permissions()
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                | QFileDevice::WriteOther),
        QFileDevice::Permissions());

    Producer first(bridge->ingestSocketPath());
    QTRY_VERIFY(bridge->hasIngest());
    QVERIFY(logs.contains(u"lumivane.LiveTsStreamBridge"_s,
        u"FFmpeg connecté sur ingest %1"_s.arg(bridge->ingestSocketPath())));

    // A second producer is cut at once and its bytes never reach a client.
    Reader reader(bridge->openClientStream());
    Producer second(bridge->ingestSocketPath());
    second.write(1000);
    QTRY_COMPARE(second.socket.state(), QLocalSocket::UnconnectedState);
    first.write(500);
    QTRY_COMPARE(reader.received.size(), 500);
    QCOMPARE(reader.received, streamBytes(0, 500));
    QCOMPARE(bridge->totalBytes(), 500);
}

void TestLiveTsStreamBridge::readinessWithoutWaitingOutTheLimit_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("endIngest");
    QTest::addColumn<bool>("expected");
    QTest::newRow("16384 bytes, still streaming") << qint64(16384) << false << true;
    QTest::newRow("one byte short, then ingest ends") << qint64(16383) << true << true;
    QTest::newRow("ingest ends without data") << qint64(0) << true << false;
}

void TestLiveTsStreamBridge::readinessWithoutWaitingOutTheLimit()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, endIngest);
    QFETCH(bool, expected);
    auto bridge = newBridge();
    Producer producer(bridge->ingestSocketPath());
    if (bytes > 0)
        producer.write(bytes);
    if (endIngest)
        producer.finish();
    // Far below the 20 s wait: readiness is reported as soon as it is known.
    QCOMPARE(test::await(bridge->waitForReady(), 5s), expected);
    QCOMPARE(bridge->totalBytes(), bytes);
}

void TestLiveTsStreamBridge::slowOrMissingProducerIsJudgedAfterTheWait()
{
    auto stalled = newBridge();
    auto missing = newBridge();
    Producer producer(stalled->ingestSocketPath());
    producer.write(10000);
    QTRY_COMPARE(stalled->totalBytes(), 10000);

    QElapsedTimer clock;
    clock.start();
    // Both waits run at once; tasks start eagerly.
    auto stalledReady = stalled->waitForReady();
    auto missingReady = missing->waitForReady();
    QCOMPARE(test::await(std::move(stalledReady), 30s), true);
    QCOMPARE(test::await(std::move(missingReady), 30s), false);
    QVERIFY2(clock.elapsed() >= 18000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!missing->isIngestDone()); // no producer ever came: still listening
}

void TestLiveTsStreamBridge::shortStreamBeforeAnyClientIsReplayedWhole()
{
    auto bridge = newBridge();
    QSignalSpy finished(bridge.get(), &LiveTsStreamBridge::ingestFinished);
    Producer producer(bridge->ingestSocketPath());
    producer.write(2 * MiB);
    producer.finish();
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(test::await(bridge->waitForReady(), 1s));

    Reader reader(bridge->openClientStream());
    QVERIFY(reader.ended);
    QCOMPARE(reader.received.size(), 2 * MiB);
    QVERIFY(reader.received == streamBytes(0, 2 * MiB));
}

void TestLiveTsStreamBridge::secondReaderWithinTheHeadGetsOneContinuousStream()
{
    auto bridge = newBridge();
    Reader early(bridge->openClientStream());
    Producer producer(bridge->ingestSocketPath());
    producer.write(10 * MiB);
    QTRY_COMPARE_WITH_TIMEOUT(bridge->totalBytes(), 10 * MiB, 10000);
    QVERIFY(10 * MiB < LiveTsStreamBridge::headBufferCap);

    // A renderer that probed the stream and now opens it again to play it.
    Reader second(bridge->openClientStream());
    producer.write(1 * MiB);
    producer.finish();
    QTRY_VERIFY_WITH_TIMEOUT(second.ended && early.ended, 10000);
    QVERIFY(early.received == streamBytes(0, 11 * MiB));
    QVERIFY(second.received == streamBytes(0, 11 * MiB));
}

namespace {
// A synthetic MPEG-TS stream as FFmpeg lays it out: PAT and PMT, then GOPs whose first video
// packet has random_access_indicator and starts with the H.264 parameter sets. Each packet
// carries its own number, so where a reader starts can be told.
QByteArray tsPacket(int pid, bool start, bool keyframe, quint32 number)
{
    QByteArray packet(188, char(0xff));
    packet[0] = 0x47;
    packet[1] = char((start ? 0x40 : 0) | ((pid >> 8) & 0x1f));
    packet[2] = char(pid & 0xff);
    int at = 4;
    if (keyframe) {
        packet[3] = 0x30;
        packet[4] = 1;
        packet[5] = 0x40;
        at = 6;
    } else {
        packet[3] = 0x10;
    }
    if (pid == 0) {
        const char pat[] = { 0x00, 0x00, char(0xb0), 0x0d, 0x00, 0x01, char(0xc1), 0x00, 0x00, 0x00,
            0x01, char(0xf0), 0x00, 0, 0, 0, 0 };
        std::memcpy(packet.data() + at, pat, sizeof pat);
        return packet;
    }
    if (keyframe) {
        // A video PES header without optional fields, then an SPS.
        const char sps[] = { 0x00, 0x00, 0x01, char(0xe0), 0x00, 0x00, char(0x80), 0x00, 0x00, 0x00,
            0x00, 0x00, 0x01, 0x67 };
        std::memcpy(packet.data() + at, sps, sizeof sps);
        at += sizeof sps;
    }
    std::memcpy(packet.data() + at, &number, sizeof number);
    return packet;
}

QByteArray tsStream(quint32 firstPacket, int gops, int packetsPerGop)
{
    QByteArray stream;
    quint32 number = firstPacket;
    for (int gop = 0; gop < gops; ++gop) {
        stream += tsPacket(0, true, false, number++);
        stream += tsPacket(0x1000, true, false, number++);
        for (int i = 0; i < packetsPerGop; ++i)
            stream += tsPacket(0x100, i == 0, i == 0, number++);
    }
    return stream;
}
} // namespace

void TestLiveTsStreamBridge::readerPastTheHeadStartsAtAKeyframeOnThePacketGrid()
{
    auto bridge = newBridge();
    Reader early(bridge->openClientStream());
    Producer producer(bridge->ingestSocketPath());
    constexpr int gopPackets = 5000; // about 0.9 MiB per GOP
    const QByteArray stream = tsStream(0, 24, gopPackets);
    // Cut off the grid on purpose: chunks never end where packets do.
    const qint64 firstPart = 20 * MiB + 1001;
    producer.socket.write(stream.first(firstPart));
    QTRY_COMPARE_WITH_TIMEOUT(bridge->totalBytes(), firstPart, 10000);
    QVERIFY(firstPart > bridge->headBytes());

    Reader late(bridge->openClientStream());
    producer.socket.write(stream.sliced(firstPart));
    producer.finish();
    QTRY_VERIFY_WITH_TIMEOUT(late.ended && early.ended, 10000);
    QVERIFY(early.received == stream);

    // PAT, PMT, then the stream from the latest keyframe before it arrived, to the end.
    const QByteArray& got = late.received;
    QCOMPARE(got.size() % 188, 0);
    const qint64 gopBytes = qint64(gopPackets + 2) * 188;
    const qint64 keyframe = (firstPart / gopBytes) * gopBytes + 2 * 188;
    // Here the tables stand right before the keyframe, so the whole answer is one stretch of
    // the stream: the tables of that GOP, then everything from its keyframe on.
    QVERIFY(got == stream.sliced(keyframe - 2 * 188));
    QCOMPARE(got[1] & 0x1f, 0);
    QCOMPARE(got[2], 0);
    QCOMPARE(static_cast<unsigned char>(got[2 * 188 + 5]) & 0x40, 0x40);
}

void TestLiveTsStreamBridge::readerPastTheHeadOfAStreamWithoutJoinPointsGetsTheHeadThenTheEnd()
{
    auto bridge = newBridge();
    bridge->setContentType(u"video/x-matroska"_s);
    Reader early(bridge->openClientStream());
    Producer producer(bridge->ingestSocketPath());
    producer.write(20 * MiB);
    QTRY_COMPARE_WITH_TIMEOUT(bridge->totalBytes(), 20 * MiB, 10000);
    const qint64 head = bridge->headBytes();
    QVERIFY(head >= LiveTsStreamBridge::headBufferCap && head < 20 * MiB);

    Reader late(bridge->openClientStream());
    QTRY_VERIFY_WITH_TIMEOUT(late.ended, 10000);
    // A valid beginning and a clean end: never the head followed by the live edge.
    QVERIFY(late.received == streamBytes(0, head));
    producer.finish();
    QTRY_VERIFY_WITH_TIMEOUT(early.ended, 10000);
    QCOMPARE(early.received.size(), 20 * MiB);
}

void TestLiveTsStreamBridge::withoutClientsTheHeadFillsThenIngestPauses()
{
    auto bridge = newBridge();
    Producer producer(bridge->ingestSocketPath());
    producer.write(24 * MiB);
    QTRY_VERIFY_WITH_TIMEOUT(bridge->isIngestPaused(), 10000);
    const qint64 atPause = bridge->totalBytes();
    QVERIFY(atPause >= LiveTsStreamBridge::headBufferCap);
    QCOMPARE(bridge->headBytes(), atPause);

    // FFmpeg is held back: nothing more is taken while the producer still has bytes to send.
    QTest::qWait(300);
    QCOMPARE(bridge->totalBytes(), atPause);
    QVERIFY(producer.socket.bytesToWrite() > 0);

    // The first reading client resumes the ingest, and since nothing was skipped it receives
    // the whole stream.
    Reader reader(bridge->openClientStream());
    QVERIFY(!bridge->isIngestPaused());
    producer.finish();
    QTRY_VERIFY_WITH_TIMEOUT(reader.ended, 10000);
    QCOMPARE(reader.received.size(), 24 * MiB);
    QVERIFY(reader.received == streamBytes(0, 24 * MiB));
}

void TestLiveTsStreamBridge::stalledSingleClientPausesIngestUntilItDrains_data()
{
    QTest::addColumn<bool>("closesWhileStalled");
    QTest::newRow("FFmpeg goes on writing") << false;
    // Its last bytes are still in the socket when it closes: they reach the client all the
    // same, and only then does the stream end.
    QTest::newRow("FFmpeg closes meanwhile") << true;
}

void TestLiveTsStreamBridge::stalledSingleClientPausesIngestUntilItDrains()
{
    QFETCH(bool, closesWhileStalled);
    auto bridge = newBridge();
    Reader reader(bridge->openClientStream());
    Producer producer(bridge->ingestSocketPath());
    producer.write(1 * MiB);
    QTRY_COMPARE(reader.received.size(), 1 * MiB);

    reader.stall();
    QVERIFY(bridge->isIngestPaused());
    producer.write(24 * MiB);
    QTest::qWait(500);
    // Nothing is taken from FFmpeg while the only client stalls: its queue does not grow.
    QCOMPARE(bridge->totalBytes(), 1 * MiB);
    QCOMPARE(reader.queue->queuedBytes(), 0);
    QVERIFY(producer.socket.bytesToWrite() > 0);
    if (closesWhileStalled) {
        producer.finish();
        QTest::qWait(300);
        QVERIFY(!bridge->isIngestDone());
        QVERIFY(!reader.ended);
    }

    reader.flow();
    QVERIFY(!bridge->isIngestPaused());
    producer.finish();
    QTRY_VERIFY_WITH_TIMEOUT(reader.ended, 10000);
    QVERIFY(reader.received == streamBytes(0, 25 * MiB));
}

void TestLiveTsStreamBridge::stalledClientBeyondItsBoundIsDropped()
{
    test::LogCapture logs;
    auto bridge = newBridge();
    Reader reading(bridge->openClientStream());
    Reader stalled(bridge->openClientStream());
    stalled.stall();
    QCOMPARE(bridge->clientCount(), 2);

    Producer producer(bridge->ingestSocketPath());
    const qint64 total = LiveTsStreamBridge::clientQueueCap + 8 * MiB;
    producer.write(total);
    producer.finish();
    QTRY_VERIFY_WITH_TIMEOUT(reading.ended, 20000);

    // The reading client was never held back by the stalled one.
    QVERIFY(reading.received == streamBytes(0, total));
    QVERIFY(stalled.queue->isAborted());
    QVERIFY(stalled.queue->isAtEnd());
    QCOMPARE(stalled.queue->queuedBytes(), 0);
    QVERIFY(logs.containsFragment(u"lumivane.LiveTsStreamBridge"_s, u"réponse abandonnée"_s));
}

void TestLiveTsStreamBridge::closeEndsClientsAndTheStream()
{
    auto bridge = newBridge();
    Reader reader(bridge->openClientStream());
    Producer producer(bridge->ingestSocketPath());
    producer.write(64 * 1024);
    QTRY_COMPARE(reader.received.size(), 64 * 1024);

    test::await(bridge->close(), 5s);
    QVERIFY(bridge->isClosed());
    QVERIFY(reader.ended);
    QVERIFY(!reader.queue->isAborted());
    QTRY_COMPARE(producer.socket.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(bridge->headBytes(), 0);
    QCOMPARE(test::await(bridge->waitForReady(), 1s), false);

    // A client arriving afterwards gets the end at once, and nothing listens any more.
    Reader after(bridge->openClientStream());
    QVERIFY(after.ended);
    QVERIFY(after.received.isEmpty());
    QVERIFY(!QFileInfo::exists(bridge->ingestSocketPath()));
    QLocalSocket probe;
    probe.connectToServer(bridge->ingestSocketPath());
    QVERIFY(!probe.waitForConnected(2000));
    test::await(bridge->close(), 1s); // idempotent
}

void TestLiveTsStreamBridge::destroyingTheBridgeEndsAPendingWait()
{
    // The last owner lets go of the bridge while someone still waits for its readiness: the
    // wait must end (not ready) rather than stay suspended for ever.
    auto bridge = newBridge();
    Producer producer(bridge->ingestSocketPath());
    producer.write(1000);
    QTRY_COMPARE(bridge->totalBytes(), 1000);
    auto waiting = bridge->waitForReady();
    bridge.reset();
    QCOMPARE(test::await(std::move(waiting), 5s), false);
}

void TestLiveTsStreamBridge::overHttpAStalledTelevisionIsDroppedAndCloseGives404()
{
    test::LogCapture logs;
    LocalIpResolver resolver([] { return std::vector<NetworkInterfaceAddresses> {}; });
    LocalHttpServer server(&resolver, 0);
    QVERIFY(test::await(server.start(), 10s).isRunning);
    auto bridge = newBridge();
    const QString url = server.registerLiveStream(u"live1"_s, bridge.get())->url;
    const QString path = QUrl(url).path();

    // A television that requests the stream and then never reads.
    QTcpSocket stalled;
    stalled.setReadBufferSize(16 * 1024);
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 16 * 1024);
    stalled.connectToHost(QHostAddress::LocalHost, *server.port());
    QVERIFY(stalled.waitForConnected(5000));
    stalled.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QTRY_COMPARE(bridge->clientCount(), 1);

    // One that reads everything, over chunked HTTP/1.1.
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(url)));
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { received += reply->readAll(); });
    QTRY_COMPARE(bridge->clientCount(), 2);

    Producer producer(bridge->ingestSocketPath());
    const qint64 total = LiveTsStreamBridge::clientQueueCap + 16 * MiB;
    producer.write(total);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), total, 30000);
    QVERIFY(received == streamBytes(0, total));
    QCOMPARE(bridge->clientCount(), 1);
    QVERIFY(logs.containsFragment(u"lumivane.LiveTsStreamBridge"_s, u"réponse abandonnée"_s));

    // The dropped television's connection is cut: ending its body normally would pass the
    // truncated stream off as complete.
    QByteArray stalledBytes;
    QObject::connect(&stalled, &QTcpSocket::readyRead, [&] { stalledBytes += stalled.readAll(); });
    stalled.setReadBufferSize(0);
    stalledBytes += stalled.readAll();
    QTRY_COMPARE_WITH_TIMEOUT(stalled.state(), QAbstractSocket::UnconnectedState, 10000);
    QVERIFY(!stalledBytes.endsWith("0\r\n\r\n"));

    // Closing ends the reading client's response; the stream is then gone for new requests.
    QVERIFY(!reply->isFinished());
    test::await(bridge->close(), 5s);
    QTRY_VERIFY(reply->isFinished());
    QNetworkReply* again = network.get(QNetworkRequest(QUrl(url)));
    QTRY_VERIFY(again->isFinished());
    QCOMPARE(again->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    server.unregisterLiveStream(u"live1"_s);
    test::await(server.stop(), 5s);
}

// Sixteen televisions over chunked HTTP/1.1, half of them reading only when their turn comes
// through small buffers, so that chunks leave whole by the direct send, cut in the middle of
// one of their parts, and through the socket's own buffer: every
// one must get the whole stream, in order, in well-formed chunks, and the end of the body.
void TestLiveTsStreamBridge::overHttpManyClientsEachGetTheWholeStreamInValidChunks()
{
    LocalIpResolver resolver([] { return std::vector<NetworkInterfaceAddresses> {}; });
    LocalHttpServer server(&resolver, 0);
    QVERIFY(test::await(server.start(), 10s).isRunning);
    auto bridge = newBridge();
    const QString url = server.registerLiveStream(u"many"_s, bridge.get())->url;
    const QByteArray path = QUrl(url).path().toUtf8();

    constexpr int clientCount = 16;
    std::vector<std::unique_ptr<test::HttpTestClient>> clients;
    for (int i = 0; i < clientCount; ++i) {
        auto client = std::make_unique<test::HttpTestClient>();
        QVERIFY(client->connectTo(*server.port(), u"127.0.0.1"_s, i % 2 == 1 ? 16384 : 0));
        client->send(test::HttpTestClient::request("GET", path));
        clients.push_back(std::move(client));
    }
    QTRY_COMPARE(bridge->clientCount(), clientCount);

    // Pieces of uneven sizes, from a few bytes to more than a socket buffer.
    Producer producer(bridge->ingestSocketPath());
    const qint64 sizes[] = { 1, 7, 188, 4096, 65536, 1316, 300000, 3, 1024 * 1024 };
    for (int round = 0; round < 4; ++round) {
        for (const qint64 size : sizes) {
            producer.write(size);
            QCoreApplication::processEvents();
        }
    }
    producer.finish();

    const QByteArray expected = streamBytes(0, producer.written);
    for (auto& client : clients) {
        const auto response = client->readResponse(false, 30s);
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        QCOMPARE(response->framing, QByteArray("chunked"));
        QCOMPARE(response->body.size(), expected.size());
        QVERIFY(response->body == expected);
        QVERIFY(client->pending().isEmpty());
    }
    server.unregisterLiveStream(u"many"_s);
    test::await(bridge->close(), 5s);
    test::await(server.stop(), 5s);
}

QTEST_GUILESS_MAIN(TestLiveTsStreamBridge)
#include "tst_live_ts_stream_bridge.moc"
