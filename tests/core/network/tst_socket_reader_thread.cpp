#include "core/network/socket_reader_thread.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lumivane;

namespace {

constexpr qint64 KiB = 1024;

// Bytes that differ at every offset modulo 2^32: a lost, doubled or reordered piece shows.
QByteArray streamBytes(qint64 from, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((static_cast<quint64>(from + i) * 2654435761u) >> 13);
    return bytes;
}

// A connected Unix stream pair: the test writes into `writer`, the reader thread owns the
// other end.
struct SocketPair
{
    SocketPair()
    {
        int ends[2] = { -1, -1 };
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            writer = ends[0];
            reader = ends[1];
            ::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) | O_NONBLOCK);
        }
    }
    ~SocketPair()
    {
        if (writer >= 0)
            ::close(writer);
    }
    // Writes what the socket takes without blocking; returns how much.
    qint64 writeWhatFits(const QByteArray& bytes)
    {
        qint64 written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::send(writer, bytes.constData() + written,
                size_t(bytes.size() - written), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                break;
            written += n;
        }
        return written;
    }
    int writer = -1;
    int reader = -1;
};

// Takes whatever the reader announces, as the owner's event loop would.
struct Collector
{
    explicit Collector(SocketReaderThread& thread)
        : reader(thread)
    {
        QObject::connect(&reader, &SocketReaderThread::readyRead, [this] { collect(); });
    }
    void collect()
    {
        SocketReaderThread::Taken taken = reader.take();
        for (const QByteArray& chunk : taken.chunks) {
            largestChunk = std::max(largestChunk, chunk.size());
            if (keepsChunks)
                kept.push_back(chunk);
            else
                received += chunk;
        }
        ended = ended || taken.ended;
    }
    QByteArray all() const
    {
        QByteArray joined = received;
        for (const QByteArray& chunk : kept)
            joined += chunk;
        return joined;
    }
    SocketReaderThread& reader;
    // Kept as they came, the way the stream's head keeps its first chunks: none of them may be
    // written over while held.
    bool keepsChunks = false;
    std::vector<QByteArray> kept;
    QByteArray received;
    qsizetype largestChunk = 0;
    bool ended = false;
};

} // namespace

class TestSocketReaderThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ::signal(SIGPIPE, SIG_IGN); }
    void handsOverEveryByteInOrderThenTheEnd_data();
    void handsOverEveryByteInOrderThenTheEnd();
    void readsNothingWhilePausedAndNoMoreThanItsReadAhead();
    void stoppingEndsTheConnectionForThePeer();
};

void TestSocketReaderThread::handsOverEveryByteInOrderThenTheEnd_data()
{
    QTest::addColumn<bool>("keepsChunks");
    QTest::newRow("owner drops each chunk") << false;
    QTest::newRow("owner keeps every chunk") << true;
}

// A writer on a thread of its own, in pieces of uneven sizes while the owner is kept busy now
// and then, so that pieces are handed over both alone and joined: the owner gets them all, in
// order, never more than the chunk limit at once, and then the end. Buffers are used again
// only once the owner let go of them: chunks it keeps are never written over.
void TestSocketReaderThread::handsOverEveryByteInOrderThenTheEnd()
{
    QFETCH(bool, keepsChunks);
    SocketPair pair;
    QVERIFY(pair.writer >= 0);
    constexpr qsizetype chunkLimit = 64 * KiB;
    SocketReaderThread thread(pair.reader, chunkLimit, 256 * KiB);
    Collector collector(thread);
    collector.keepsChunks = keepsChunks;

    const QByteArray expected = streamBytes(0, 6 * 1024 * KiB + 13);
    std::atomic<bool> writerDone = false;
    std::thread writer([&] {
        const qint64 sizes[] = { 1, 188, 7, 4096, 65536, 1316, 100000, 3 };
        qint64 at = 0;
        int next = 0;
        while (at < expected.size()) {
            const qint64 size = std::min(sizes[next++ % 8], expected.size() - at);
            qint64 written = 0;
            while (written < size) {
                const ssize_t n = ::send(pair.writer, expected.constData() + at + written,
                    size_t(size - written), MSG_NOSIGNAL);
                if (n < 0 && errno == EAGAIN) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    continue;
                }
                if (n <= 0)
                    return;
                written += n;
            }
            at += size;
        }
        ::shutdown(pair.writer, SHUT_WR);
        writerDone = true;
    });

    QElapsedTimer clock;
    clock.start();
    int turn = 0;
    while (!collector.ended && clock.elapsed() < 20000) {
        // A busy owner: the reader keeps reading meanwhile and joins what it reads.
        if (++turn % 7 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    writer.join();
    QVERIFY(writerDone);
    QVERIFY(collector.ended);
    const QByteArray received = collector.all();
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
    QVERIFY(collector.largestChunk <= chunkLimit);
    QVERIFY(thread.hasEnded());
}

void TestSocketReaderThread::readsNothingWhilePausedAndNoMoreThanItsReadAhead()
{
    SocketPair pair;
    QVERIFY(pair.writer >= 0);
    constexpr qsizetype chunkLimit = 16 * KiB;
    constexpr qint64 readAhead = 64 * KiB;
    SocketReaderThread thread(pair.reader, chunkLimit, readAhead);
    thread.setPaused(true);

    // Held back, nothing is read: the socket's own buffer fills and the writer is refused.
    const QByteArray bytes = streamBytes(0, 4 * 1024 * KiB);
    const qint64 accepted = pair.writeWhatFits(bytes);
    QVERIFY(accepted > 0);
    QVERIFY(accepted < bytes.size());
    QTest::qWait(200);
    QVERIFY(thread.take().chunks.empty());
    QCOMPARE(pair.writeWhatFits(bytes.sliced(accepted)), 0);

    // Let go but never taken from, it reads up to its read-ahead (the last read may pass it
    // by one chunk), then the writer is held back again.
    thread.setPaused(false);
    QTest::qWait(300);
    SocketReaderThread::Taken taken = thread.take();
    QByteArray received;
    for (const QByteArray& chunk : taken.chunks)
        received += chunk;
    QVERIFY(received.size() >= readAhead);
    QVERIFY(received.size() < readAhead + chunkLimit);
    QVERIFY(received == bytes.first(received.size()));
    QVERIFY(!taken.ended);
}

void TestSocketReaderThread::stoppingEndsTheConnectionForThePeer()
{
    SocketPair pair;
    QVERIFY(pair.writer >= 0);
    SocketReaderThread thread(pair.reader, 16 * KiB, 64 * KiB);
    QVERIFY(pair.writeWhatFits("before") > 0);
    thread.stop();
    thread.stop(); // idempotent
    // The peer finds the connection gone rather than a reader that merely stopped reading.
    QTRY_VERIFY(::send(pair.writer, "after", 5, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EPIPE);
    QVERIFY(!thread.hasEnded());
}

QTEST_GUILESS_MAIN(TestSocketReaderThread)
#include "tst_socket_reader_thread.moc"
