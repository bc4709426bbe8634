#include "core/network/http_listener.h"
#include "core/utils/open_file_limit.h"

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A client from a chosen loopback address (the whole of 127/8 is this machine's) that asks
// for one path and then reads only when told: with a tiny receive window it stalls the
// server's answer as a paused television, or a hostile reader, does.
class Client
{
public:
    Client(const QString& from, quint16 port, const QByteArray& path)
    {
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        socket.setReadBufferSize(4096);
        if (!socket.bind(QHostAddress(from)))
            return;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(3000))
            return;
        socket.write("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        socket.flush();
    }
    bool isOpen() const { return socket.state() == QAbstractSocket::ConnectedState; }
    // Reads on for a while: whether the connection ended meanwhile (the server cut it).
    bool drainsToTheEnd()
    {
        socket.setReadBufferSize(0);
        return QTest::qWaitFor(
            [this] {
                socket.readAll();
                return !isOpen();
            },
            1000);
    }
    // The status of the answer, read from its first line (0 when none came).
    int status(int timeoutMs = 3000)
    {
        if (!QTest::qWaitFor([this] { return socket.canReadLine() || !isOpen(); }, timeoutMs))
            return 0;
        const QByteArray line = socket.readLine();
        return line.startsWith("HTTP/1.1 ") ? line.mid(9, 3).toInt() : 0;
    }
    QTcpSocket socket;
};

} // namespace

// The server's connection accounting: one address cannot hold every slot, a stalled reader
// keeps its connection until someone needs the room, and running out of descriptors is said
// with a status rather than a silent close.
class TestHttpListener : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QString _bigFile;
    std::unique_ptr<HttpListener> _listener;

    std::unique_ptr<HttpListener> _makeListener()
    {
        HttpConnection::Options options;
        options.handler = [this](const HttpRequest& request, HttpResponse& response) {
            if (request.path() == "/big")
                response.setFileBody(_bigFile, 0, QFile(_bigFile).size());
            else
                response.setBody("ok");
        };
        auto listener = std::make_unique<HttpListener>(std::move(options));
        listener->setMaxConnections(8);
        listener->setMaxConnectionsPerAddress(4);
        listener->setStallThreshold(300ms);
        if (!listener->listen(QHostAddress::AnyIPv4, 0))
            return nullptr;
        return listener;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _bigFile = _dir.filePath(u"big.bin"_s);
        QFile file(_bigFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Sparse: far more than the sockets' buffers hold, at no cost on disk.
        QVERIFY(file.resize(256LL * 1024 * 1024));
    }
    void init()
    {
        _listener = _makeListener();
        QVERIFY(_listener);
    }
    void cleanup() { _listener.reset(); }

    // Eight stalled readers from one address would fill the server: only four are let in,
    // and another address is still served.
    void oneAddressCannotTakeEverySlot()
    {
        const quint16 port = _listener->serverPort();
        std::vector<std::unique_ptr<Client>> swarm;
        for (int i = 0; i < 8; ++i)
            swarm.push_back(std::make_unique<Client>(u"127.0.0.1"_s, port, "/big"));
        QTRY_COMPARE(_listener->openConnectionCount(QHostAddress(u"127.0.0.1"_s)), 4);
        int refused = 0;
        for (auto& client : swarm)
            refused += client->status(500) == 503 ? 1 : 0;
        QCOMPARE(refused, 4);
        Client other(u"127.0.0.2"_s, port, "/health");
        QCOMPARE(other.status(), 200);
    }

    // A reader that stopped keeps its connection while nobody needs the slot; a newcomer of
    // the same address over its share gets the slot of the one stalled longest.
    void stalledReaderIsClosedOnlyWhenTheRoomIsNeeded()
    {
        const quint16 port = _listener->serverPort();
        std::vector<std::unique_ptr<Client>> readers;
        for (int i = 0; i < 4; ++i) {
            readers.push_back(std::make_unique<Client>(u"127.0.0.3"_s, port, "/big"));
            QTest::qWait(60);
        }
        QTRY_COMPARE(_listener->openConnectionCount(QHostAddress(u"127.0.0.3"_s)), 4);
        // Long past the threshold, with room to spare: all four stay.
        QTest::qWait(800);
        for (const auto& reader : readers)
            QVERIFY(reader->isOpen());
        Client newcomer(u"127.0.0.3"_s, port, "/health");
        QCOMPARE(newcomer.status(), 200);
        QCOMPARE(_listener->openConnectionCount(QHostAddress(u"127.0.0.3"_s)), 4);
        // The first reader, stalled longest, gave way (it learns so once it reads); the next
        // one is untouched.
        QVERIFY(readers[0]->drainsToTheEnd());
        QVERIFY(!readers[1]->drainsToTheEnd());
    }

    // Out of descriptors, a request for a file is answered 503 (come back later) instead of a
    // connection closed without a status.
    void fileWithoutDescriptorsIsServiceUnavailable()
    {
        Client client(u"127.0.0.4"_s, _listener->serverPort(), "/big");
        QTRY_COMPARE(_listener->openConnectionCount(), 1);
        QTest::qWait(50);
        QCOMPARE(client.status(), 200);
        client.socket.abort();
        QTRY_COMPARE(_listener->openConnectionCount(), 0);

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, _listener->serverPort());
        QVERIFY(socket.waitForConnected(3000));
        QTRY_COMPARE(_listener->openConnectionCount(), 1);
        rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        // No descriptor left above the ones open now.
        const int probe = ::dup(0);
        QVERIFY(probe >= 0);
        ::close(probe);
        rlimit lowered = saved;
        lowered.rlim_cur = rlim_t(probe);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        socket.write("GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
        socket.flush();
        const bool answered = QTest::qWaitFor([&socket] { return socket.canReadLine(); }, 3000);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        QVERIFY(answered);
        QCOMPARE(socket.readLine(), QByteArray("HTTP/1.1 503 Service Unavailable\r\n"));
    }

    void openFileLimitIsRaisedToTheHardLimit()
    {
        rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit lowered = saved;
        lowered.rlim_cur = std::min<rlim_t>(saved.rlim_max, 256);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        QCOMPARE(raiseOpenFileLimit(), long(saved.rlim_max));
        rlimit now {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &now), 0);
        QCOMPARE(now.rlim_cur, saved.rlim_max);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    }
};

QTEST_GUILESS_MAIN(TestHttpListener)
#include "tst_http_listener.moc"
