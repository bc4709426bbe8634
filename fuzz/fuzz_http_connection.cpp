// Raw bytes through the HTTP connection layer and the server's router, on an in-memory
// transport: the input arrives in pieces (sizes drawn from the input itself), the answers
// are drained in rounds, and every answer must start with a status line.
#include "core/network/http_connection.h"
#include "core/network/live_stream_source.h"
#include "core/network/local_ip_resolver.h"
#include "features/media_server/application/local_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace lumivane;

namespace {
// Sequential device whose far end is the fuzz loop: deliver() appends input and announces it,
// while written bytes only add to _pending until drain() reports them sent. The connection thus
// meets a peer that takes data in steps.
class MemoryTransport : public QIODevice
{
public:
    MemoryTransport() { open(QIODevice::ReadWrite | QIODevice::Unbuffered); }

    void deliver(const QByteArray& bytes)
    {
        _input += bytes;
        Q_EMIT readyRead();
    }
    // The peer takes everything written so far.
    bool drain()
    {
        if (_pending == 0)
            return false;
        const qint64 taken = _pending;
        // Cleared before the signal, because a slot may write more from inside it; clearing
        // afterwards would drop those new bytes from the count.
        _pending = 0;
        Q_EMIT bytesWritten(taken);
        return true;
    }
    const QByteArray& outputHead() const { return _outputHead; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        // The base class adds bytes it holds itself, such as those put back with ungetChar.
        return _input.size() - _readPos + QIODevice::bytesAvailable();
    }
    qint64 bytesToWrite() const override { return _pending; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, _input.size() - _readPos);
        memcpy(data, _input.constData() + _readPos, size_t(count));
        _readPos += count;
        // Zero once everything is read, not -1: for a sequential device that means no data yet,
        // and another piece may follow.
        return count;
    }
    qint64 writeData(const char* data, qint64 size) override
    {
        // Only the first 16 bytes of the whole output are kept, enough for the status line check;
        // the rest is just counted.
        if (_outputHead.size() < 16)
            _outputHead.append(data, std::min<qint64>(size, 16 - _outputHead.size()));
        _pending += size;
        return size;
    }

private:
    QByteArray _input;
    qint64 _readPos = 0;
    qint64 _pending = 0;
    QByteArray _outputHead;
};

// Each call builds its own queue, filled and closed before it is returned, so every client gets
// the same 3010 bytes and then the end, with no producer running.
class OneShotSource : public LiveStreamSource
{
public:
    bool isClosed() const override { return false; }
    std::unique_ptr<LiveChunkQueue> openClientStream() override
    {
        auto queue = std::make_unique<LiveChunkQueue>();
        queue->push(QByteArray(3000, 'G'));
        queue->push(QByteArray(10, 'H'));
        queue->close();
        return queue;
    }
};

// Built once and shared by all inputs. The server holds pointers to resolver and live, so it is
// declared after them and would be destroyed first.
struct World
{
    QTemporaryDir dir;
    LocalIpResolver resolver { [] { return std::vector<NetworkInterfaceAddresses> {}; } };
    OneShotSource live;
    std::unique_ptr<LocalHttpServer> server;

    World()
    {
        QFile media(dir.filePath(QStringLiteral("movie.mp4")));
        media.open(QIODevice::WriteOnly);
        media.write(QByteArray(5000, 'm'));
        media.close();
        QDir(dir.path()).mkpath(QStringLiteral("s1"));
        QFile playlist(dir.filePath(QStringLiteral("s1/index.m3u8")));
        playlist.open(QIODevice::WriteOnly);
        playlist.write("#EXTM3U\n");
        playlist.close();
        server = std::make_unique<LocalHttpServer>(&resolver, 0);
        server->registerMediaFile(QStringLiteral("m1"), media.fileName());
        server->registerHlsSession(QStringLiteral("s1"), dir.filePath(QStringLiteral("s1")));
        server->registerWebVttSubtitle(QStringLiteral("t1"), QStringLiteral("WEBVTT\n"));
        server->registerLiveStream(QStringLiteral("l1"), &live);
    }
};

World* world = nullptr;

void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{ }
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // QCoreApplication keeps references to argc and argv, so both must outlive this function.
    static int argc = 1;
    static char name[] = "fuzz_http_connection";
    static char* argv[] = { name, nullptr };
    new QCoreApplication(argc, argv);
    qInstallMessageHandler(quiet);
    world = new World;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    auto* transport = new MemoryTransport;
    HttpConnection::Options options;
    options.handler = world->server->requestHandler();
    options.decorate = [](HttpResponse& response) { response.setHeader("Server", "fuzz"); };
    auto connection = std::make_unique<HttpConnection>(transport, std::move(options));
    // Captured by reference, so the connection must be gone before this variable is; the explicit
    // reset at the end sees to that.
    bool closed = false;
    QObject::connect(connection.get(), &HttpConnection::closed, [&closed] { closed = true; });

    // The first byte picks the piece size, so requests also arrive split mid-line.
    const size_t piece = 1 + data[0] % 64;
    // Byte 0 is spent on the size. If it is 71, pieces are 1 + 71 % 64 = 8 bytes, and 20 remaining
    // bytes arrive as 8, 8 and 4.
    size_t at = 1;
    for (int round = 0; round < 10000 && !closed; ++round) {
        if (at < size) {
            const size_t count = std::min(piece, size - at);
            transport->deliver(
                QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(count)));
            at += count;
        }
        QCoreApplication::processEvents();
        const bool drained = transport->drain();
        // With all input delivered and nothing drained, one more event pass lets queued work
        // write; only if that also yields nothing is the exchange over.
        if (at >= size && !drained && transport->bytesToWrite() == 0) {
            QCoreApplication::processEvents();
            if (!transport->drain())
                break;
        }
    }
    const QByteArray& head = transport->outputHead();
    // The constant is tested against the head, not the reverse, so output shorter than nine bytes
    // passes if it is a prefix. No output at all is also accepted.
    if (!head.isEmpty() && !QByteArray("HTTP/1.1 ").startsWith(head.left(9)))
        std::abort();
    connection->abort();
    connection.reset();
    // Runs what the teardown queued now, so it does not spill into the next input.
    QCoreApplication::processEvents();
    return 0;
}
