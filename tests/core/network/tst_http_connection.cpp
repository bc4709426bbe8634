/*
 * Runs HttpListener on the loopback address and talks to it with a client that can send arbitrary
 * bytes, leave early or refuse to read. initTestCase writes a 24 MiB patterned file and starts a
 * listener that several tests share; tests that need another time-out, cap or copy mode build
 * their own with _makeListener. Well-formed requests reach _handle, which picks a response by
 * path, including ones that fail on purpose. The tests then look at the answers, at whether the
 * connection closes and at the listener's signals and connection count.
 */
#include "core/network/http_listener.h"
#include "support/http_test_client.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace lumivane;
using namespace lumivane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {
// The second term shifts the sequence by one every 4096 bytes, so a block delivered at the wrong
// offset is noticed. Byte 0 is 0, and byte 4096 is (28672 + 1) % 253 = 84.
QByteArray pattern(qint64 size)
{
    // Left uninitialized because the loop writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 4096) % 253);
    return bytes;
}
} // namespace

// The connection layer on its own, with a small handler: framing, limits, bodies,
// back-pressure, time-outs and the connection cap.
class TestHttpConnection : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QString _bigFile;
    QByteArray _big;
    std::unique_ptr<HttpListener> _listener;
    quint16 _port = 0;

    // "/echo..." answers the method and target; "/big" the large file; "/blob/N" N bytes
    // tagged with the target; "/short" promises more bytes than the file has; "/throw" fails.
    void _handle(const HttpRequest& request, HttpResponse& response)
    {
        const QByteArray path = request.path();
        response.setHeader("Server", "test");
        if (path.startsWith("/echo")) {
            response.setBody(request.method + ' ' + request.target);
        } else if (path == "/big") {
            response.setFileBody(_bigFile, 0, _big.size());
        } else if (path.startsWith("/blob/")) {
            // The size is taken from the path, which leaves out the query, while the text is the
            // whole target. "/blob/8192?n=7" is 14 bytes and gets 8178 dots. A target longer than
            // N would not be cut.
            QByteArray body = request.target.leftJustified(path.mid(6).toInt(), '.');
            response.setBody(body);
        } else if (path == "/short") {
            // Only 10 bytes remain from this offset but 1000 are promised, so the failure comes
            // after the head has announced the length.
            response.setFileBody(_bigFile, _big.size() - 10, 1000);
        } else if (path == "/throw") {
            throw std::runtime_error("boom");
        } else {
            response.setStatus(404);
        }
    }

    std::unique_ptr<HttpListener> _makeListener(
        bool useSendfile, std::chrono::milliseconds idle = 30s)
    {
        HttpConnection::Options options;
        options.handler = [this](const HttpRequest& request, HttpResponse& response) {
            _handle(request, response);
        };
        // Sets the same header as _handle, for answers the connection makes by itself: the
        // bad-input test expects it on 400 and 431 answers too.
        options.decorate = [](HttpResponse& response) { response.setHeader("Server", "test"); };
        options.idleTimeout = idle;
        options.useSendfile = useSendfile;
        auto listener = std::make_unique<HttpListener>(std::move(options));
        // Port 0 lets the system pick a free one. Callers must check for null, which means that
        // listening failed.
        if (!listener->listen(QHostAddress::LocalHost, 0))
            return nullptr;
        return listener;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // Meant to be far more than the socket buffers take, so a client that stops reading leaves
        // the server with data it cannot send.
        _big = pattern(24 * 1024 * 1024);
        _bigFile = _dir.filePath(u"big.bin"_s);
        QFile file(_bigFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(_big), _big.size());
        file.close();
        _listener = _makeListener(true);
        QVERIFY(_listener);
        _port = _listener->serverPort();
    }

    void cleanupTestCase() { _listener.reset(); }

    // Whatever arrives, the answer is an error status and a close, never a crash, and the
    // listener goes on serving.
    void badInputIsAnsweredAndClosed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");

        // As 37 is odd, the sequence goes through all 256 byte values before repeating, so 512
        // bytes hold each value twice.
        QByteArray binary;
        for (int i = 0; i < 512; ++i)
            binary.append(char((i * 37) % 256));
        QTest::newRow("binary") << binary << 400;
        QTest::newRow("no request line") << QByteArray("\r\n\r\nHELLO\r\n\r\n") << 400;
        QTest::newRow("space in target") << QByteArray("GET /echo a HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("bad version") << QByteArray("GET /echo HTTP/x.y\r\n\r\n") << 400;
        QTest::newRow("header without colon")
            << QByteArray("GET /echo HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n") << 400;
        // The carriage return has no line feed after it. Letting it through would put text that
        // looks like another header inside a value.
        QTest::newRow("bare CR in a value")
            << QByteArray("GET /echo HTTP/1.1\r\nX-A: a\rInjected: b\r\n\r\n") << 400;
        // The NUL is appended as a single character because a plain string literal would be cut
        // off at it.
        QTest::newRow("NUL in a value") << QByteArray("GET /echo HTTP/1.1\r\nX-A: a") + '\0'
                + "b\r\n\r\n" << 400;
        // With two different lengths there is no telling where the body ends and the next request
        // begins.
        QTest::newRow("two lengths")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab")
            << 400;
        QTest::newRow("bad chunk size")
            << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << 400;
        QTest::newRow("negative length")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: -5\r\n\r\n") << 400;
        QTest::newRow("long header value")
            << "GET /echo HTTP/1.1\r\nX-Long: " + QByteArray(20000, 'a') + "\r\n\r\n"
            << 431;
        // No line is long here: each has 8 to 11 bytes, but together they come to nearly 21 KB.
        // The head must be limited as a whole, not just line by line.
        QByteArray many = "GET /echo HTTP/1.1\r\n";
        for (int i = 0; i < 2000; ++i)
            many += "X-" + QByteArray::number(i) + ": v\r\n";
        QTest::newRow("many headers") << many + "\r\n" << 431;
        // An overlong target gets the same 431 as overlong headers, not a status of its own.
        QTest::newRow("long target") << "GET /echo" + QByteArray(17000, 'b') + " HTTP/1.1\r\n\r\n"
                                     << 431;
    }

    void badInputIsAnsweredAndClosed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        HttpTestClient client;
        QVERIFY(client.connectTo(_port));
        client.send(bytes);
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, status);
        QCOMPARE(response->header("Connection"), std::optional<QByteArray>("close"));
        QCOMPARE(response->header("Server"), std::optional<QByteArray>("test"));
        QVERIFY(client.waitForClosed());

        // A fresh connection shows that the bad input harmed only the connection it came on.
        const auto next = HttpTestClient::fetch(_port, "GET", "/echo");
        QVERIFY(next);
        QCOMPARE(next->body, QByteArray("GET /echo"));
    }

    // Small bodies are read and dropped so the connection carries on; a body over the limit
    // is left unread and the connection ends after the answer.
    void requestBodies_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("keepsConnection");
        QTest::newRow("small length")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world") << true;
        // The extra line break lies between two requests and must be skipped, not taken for an
        // empty request line.
        QTest::newRow("stray line break after the body")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 2\r\n\r\nab\r\n") << true;
        QTest::newRow("small chunked")
            << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")
            << true;
        // Only the head is sent, so the server has to decide from the declared 10 MiB without
        // waiting for the body.
        QTest::newRow("large length, not sent")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 10485760\r\n\r\n") << false;
        QByteArray chunked = "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Twenty chunks of 4096 bytes (hexadecimal 1000) make 81920 bytes, and no zero chunk
        // follows. The server has to give up on size, since the body never ends.
        for (int i = 0; i < 20; ++i)
            chunked += "1000\r\n" + QByteArray(4096, 'x') + "\r\n";
        QTest::newRow("large chunked") << chunked << false;
    }

    void requestBodies()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, keepsConnection);
        HttpTestClient client;
        QVERIFY(client.connectTo(_port));
        // The next request travels in the same batch, right behind the body. One body byte too
        // many or too few consumed would spoil it.
        client.send(request + HttpTestClient::request("GET", "/echo/next"));
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->body, QByteArray("POST /echo"));
        if (keepsConnection) {
            // HTTP/1.1 connections persist by default, so the missing header means that the
            // connection stays open.
            QVERIFY(!response->hasHeader("Connection"));
            const auto next = client.readResponse();
            QVERIFY(next);
            QCOMPARE(next->body, QByteArray("GET /echo/next"));
        } else {
            QCOMPARE(response->header("Connection"), std::optional<QByteArray>("close"));
            QVERIFY(client.waitForClosed());
        }
    }

    // A client that pipelines many requests without reading the answers does not make the
    // server queue them all; once it reads, every answer arrives, in order.
    void pipelinedFloodIsAnsweredInOrder()
    {
        auto listener = _makeListener(false);
        QVERIFY(listener);
        qint64 peak = 0;
        connect(listener.get(), &HttpListener::peakQueuedBytesChanged, this,
            [&peak](qint64 bytes) { peak = std::max(peak, bytes); });
        HttpTestClient client;
        QVERIFY(client.connectTo(listener->serverPort(), u"127.0.0.1"_s, 16 * 1024));
        // The answers carry 1500 times 8192 bytes, about 11.7 MiB in all, so queueing everything
        // would go far past the limit checked below.
        constexpr int count = 1500;
        QByteArray batch;
        for (int i = 0; i < count; ++i)
            batch += HttpTestClient::request("GET", "/blob/8192?n=" + QByteArray::number(i));
        client.send(batch);
        QTest::qWait(300);
        // The extra 16 KiB leaves room for an answer added while the queue is still just under the
        // mark: 8192 body bytes and a head.
        QVERIFY2(peak <= HttpConnection::highWaterMark + 16 * 1024,
            QByteArray::number(peak).constData());
        for (int i = 0; i < count; ++i) {
            const auto response = client.readResponse();
            QVERIFY(response);
            // The dot is the first padding byte. Without it, the answer for n=15 would also pass
            // as the one for n=1.
            QVERIFY(response->body.startsWith(
                QByteArray("/blob/8192?n=" + QByteArray::number(i) + '.')));
        }
    }

    // A reader slower than the disk: the bytes queued in the server stay bounded, the idle
    // time-out never cuts a response in progress, and the whole file arrives intact.
    void slowReaderKeepsQueueBounded_data()
    {
        QTest::addColumn<bool>("sendfile");
        QTest::newRow("copy") << false;
        QTest::newRow("sendfile") << true;
    }

    void slowReaderKeepsQueueBounded()
    {
        QFETCH(bool, sendfile);
        // The idle time-out is a quarter of the 400 ms spent not reading, so a server that counted
        // a stalled response as idle would have closed the connection by then.
        auto listener = _makeListener(sendfile, 100ms);
        QVERIFY(listener);
        qint64 peak = 0;
        connect(listener.get(), &HttpListener::peakQueuedBytesChanged, this,
            [&peak](qint64 bytes) { peak = std::max(peak, bytes); });
        HttpTestClient client;
        QVERIFY(client.connectTo(listener->serverPort(), u"127.0.0.1"_s, 64 * 1024));
        client.send(HttpTestClient::request("GET", "/big"));
        // Not reading: the server fills what the kernel takes and then must wait.
        QTest::qWait(400);
        QCOMPARE(listener->openConnectionCount(), 1);
        // One file chunk is allowed on top of the mark, for a chunk read while the queue was still
        // below it.
        QVERIFY2(peak <= HttpConnection::highWaterMark + HttpConnection::fileChunkSize,
            QByteArray::number(peak).constData());
        // Zero means no limit in Qt, so from here on the client takes data as fast as it comes.
        client.socket().setReadBufferSize(0);
        const auto response = client.readResponse(false, 30s);
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        QCOMPARE(response->body.size(), _big.size());
        QVERIFY(response->body == _big);
        // The connection also has to outlive the answer, ready for another request.
        QVERIFY(client.isConnected());
    }

    void clientLeavingMidBodyEndsOnlyThatResponse()
    {
        QSignalSpy interrupted(_listener.get(), &HttpListener::clientInterrupted);
        HttpTestClient leaving;
        QVERIFY(leaving.connectTo(_port, u"127.0.0.1"_s, 64 * 1024));
        leaving.send(HttpTestClient::request("GET", "/big"));
        // Reading a few bytes first makes sure the response is under way, so the abort interrupts
        // a body and not a waiting request.
        QVERIFY(!leaving.readRaw(1000).isEmpty());
        // Connected before the abort, so its later request shows that a connection already open is
        // unaffected.
        HttpTestClient other;
        QVERIFY(other.connectTo(_port));
        leaving.abort();
        QTRY_COMPARE(interrupted.count(), 1);
        QCOMPARE(interrupted.first().first().toString(), u"/big"_s);
        other.send(HttpTestClient::request("GET", "/echo"));
        const auto response = other.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        // Only `other` may remain; the count is retried because the server learns of the abort
        // through its event loop.
        QTRY_COMPARE(_listener->openConnectionCount(), 1);
    }

    // A failure on our side: before the head, a 500; after it, the connection ends early.
    void serverSideFailures()
    {
        QSignalSpy failed(_listener.get(), &HttpListener::responseFailed);
        const auto thrown = HttpTestClient::fetch(_port, "GET", "/throw");
        QVERIFY(thrown);
        QCOMPARE(thrown->status, 500);
        QCOMPARE(thrown->header("Connection"), std::optional<QByteArray>("close"));
        QCOMPARE(failed.count(), 1);

        HttpTestClient client;
        QVERIFY(client.connectTo(_port));
        client.send(HttpTestClient::request("GET", "/short"));
        // The status line is already sent when the file runs out, so an error status is no longer
        // possible. Closing before the promised 1000 bytes is the only signal left, and the client
        // gets no complete response.
        QVERIFY(!client.readResponse(false, 2s));
        QVERIFY(client.waitForClosed());
        // The signal fires for both kinds of failure: once for the exception and once for the
        // short file.
        QCOMPARE(failed.count(), 2);
    }

    // Idle connections, half-sent requests and kept-alive connections after their answer
    // are all closed after the idle time-out.
    void idleConnectionsAreClosed()
    {
        auto listener = _makeListener(true, 200ms);
        QVERIFY(listener);
        std::vector<std::unique_ptr<HttpTestClient>> clients;
        // Of the 100 clients, the first sends half a request, the second gets an answer and the
        // other 98 stay silent, so each kind of idleness is covered at once.
        for (int i = 0; i < 100; ++i) {
            clients.push_back(std::make_unique<HttpTestClient>());
            QVERIFY(clients.back()->connectTo(listener->serverPort()));
        }
        // The blank line that ends a head is missing, so the server keeps waiting for more.
        clients[0]->send("GET /echo HTTP/1.1\r\nHost: x\r\n");
        clients[1]->send(HttpTestClient::request("GET", "/echo/kept"));
        const auto answered = clients[1]->readResponse();
        QVERIFY(answered);
        QCOMPARE(answered->body, QByteArray("GET /echo/kept"));
        for (auto& client : clients)
            QVERIFY(client->waitForClosed(5s));
        QTRY_COMPARE(listener->openConnectionCount(), 0);
        // An unfinished request is closed without a single byte of answer, not even an error
        // status.
        QVERIFY(clients[0]->pending().isEmpty());
    }

    void connectionsBeyondTheCapAreRefused()
    {
        auto listener = _makeListener(true);
        QVERIFY(listener);
        listener->setMaxConnections(3);
        std::vector<std::unique_ptr<HttpTestClient>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<HttpTestClient>());
            QVERIFY(clients.back()->connectTo(listener->serverPort()));
        }
        // A client can be connected before the server has accepted it. Waiting for the count makes
        // sure the cap is reached before the fourth one tries.
        QTRY_COMPARE(listener->openConnectionCount(), 3);
        HttpTestClient refused;
        // The TCP connection itself succeeds; the refusal is an HTTP answer followed by a close.
        QVERIFY(refused.connectTo(listener->serverPort()));
        const auto answer = refused.readResponse();
        QVERIFY(answer);
        QCOMPARE(answer->status, 503);
        QVERIFY(refused.waitForClosed());

        clients.front()->abort();
        // The freed place has to be noticed first, or the fetch below could still meet the cap.
        QTRY_COMPARE(listener->openConnectionCount(), 2);
        const auto served = HttpTestClient::fetch(listener->serverPort(), "GET", "/echo");
        QVERIFY(served);
        QCOMPARE(served->status, 200);
        // A connection opened before the refusal must go on working after it.
        clients[1]->send(HttpTestClient::request("GET", "/echo/still"));
        const auto still = clients[1]->readResponse();
        QVERIFY(still);
        QCOMPARE(still->body, QByteArray("GET /echo/still"));
    }
};

QTEST_GUILESS_MAIN(TestHttpConnection)
#include "tst_http_connection.moc"
