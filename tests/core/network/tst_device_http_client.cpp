/*
 * Drives DeviceHttpClient against a local TCP server that plays back canned bytes, so framing and
 * failure rules are tested over a real socket. Each row of readsAnswers holds the raw answer,
 * whether the peer then closes, and either the expected status and body or the kind of failure.
 * The test sends one request per row and turns the exception caught into a short word to compare.
 * The remaining tests check a refused connection, the exact bytes of the request head and the
 * tokens that make up the user agent.
 */
#include "core/network/device_http_client.h"
#include "core/network/user_agent.h"
#include "core/utils/transport_errors.h"

#include "support/await.h"

#include <QElapsedTimer>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// A device that answers whatever request with fixed bytes, sent in two parts, and then
// closes the connection or keeps it open.
class RawDevice : public QObject
{
public:
    RawDevice(QByteArray answer, bool closeAfter)
    {
        QVERIFY(_server.listen(QHostAddress::LocalHost, 0));
        // The answer is captured by value because the constructor has returned long before a
        // connection arrives.
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this, answer, closeAfter] {
            QTcpSocket* socket = _server.nextPendingConnection();
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer, closeAfter] {
                socket->readAll();
                // The flush and the 20 ms pause make the halves likely to arrive separately, so
                // the client has to resume in the middle of a head or body. The 17 bytes of
                // "HTTP/1.1 200 OK\r\n", for instance, go out as 8 and then 9.
                socket->write(answer.left(answer.size() / 2));
                socket->flush();
                // With the socket as context, the second half is dropped if the socket is
                // destroyed first.
                QTimer::singleShot(20, socket, [socket, answer, closeAfter] {
                    socket->write(answer.mid(answer.size() / 2));
                    if (closeAfter)
                        socket->disconnectFromHost();
                });
            });
        });
    }
    quint16 port() const { return _server.serverPort(); }

private:
    QTcpServer _server;
};
} // namespace

// The HTTP client that talks to renderers and their descriptions: every framing a device
// may use, and every way an answer can fail.
class TestDeviceHttpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::newRow("content length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false << 200
            << QByteArray("hello") << QString();
        QTest::newRow("chunked") << QByteArray(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
            "3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n")
                                 << false << 200 << QByteArray("hello") << QString();
        // With neither a length nor chunks, only the close marks the end of the body, so this row
        // has to close.
        QTest::newRow("until close") << QByteArray("HTTP/1.0 500 Internal\r\n\r\nfault") << true
                                     << 500 << QByteArray("fault") << QString();
        QTest::newRow("interim answer skipped")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\n"
                          "Content-Length: 0\r\n\r\n")
            << false << 404 << QByteArray() << QString();
        // The declared length alone must cause the refusal, as only two body bytes ever come. In
        // rows that fail, status 0 and the empty body are fillers: the exception skips both
        // comparisons.
        QTest::newRow("declared length over the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nxx") << false << 0
            << QByteArray() << u"protocol"_s;
        // The size is hexadecimal: 400 is 1024 bytes, just over the 1000 that readsAnswers()
        // allows.
        QTest::newRow("chunks over the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n"
                   + QByteArray(1024, 'x') + "\r\n0\r\n\r\n")
            << false << 0 << QByteArray() << u"protocol"_s;
        // The head is bounded by the parser; what follows a chunk's size, and the trailer,
        // must be too.
        QTest::newRow("chunk size line without end") << QByteArray(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;x=" + QByteArray(70000, 'a'))
                                                     << false << 0 << QByteArray() << u"protocol"_s;
        // The zero chunk has already ended an empty body, so the body limit cannot catch this; the
        // trailer needs a bound of its own.
        QTest::newRow("trailer without end")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX-Pad: "
                   + QByteArray(70000, 'b'))
            << false << 0 << QByteArray() << u"protocol"_s;
        QTest::newRow("status below 100")
            << QByteArray("HTTP/1.1 020 OK\r\nContent-Length: 2\r\n\r\nok") << false << 0
            << QByteArray() << u"protocol"_s;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << false << 0
                                  << QByteArray() << u"protocol"_s;
        // Three of the ten promised bytes arrive before the close. A short body is a protocol
        // failure, unlike the next row, where the close comes before a single byte and counts as a
        // socket failure.
        QTest::newRow("cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")
                                   << true << 0 << QByteArray() << u"protocol"_s;
        QTest::newRow("closed without a word")
            << QByteArray() << true << 0 << QByteArray() << u"socket"_s;
        // The head never ends and the connection stays open, so only the request's own time-out
        // can finish this row.
        QTest::newRow("no answer")
            << QByteArray("HTTP/1.1 200 OK\r\n") << false << 0 << QByteArray() << u"timeout"_s;
    }

    void readsAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closeAfter);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        RawDevice device(answer, closeAfter);
        DeviceHttpClient client;
        DeviceHttpClient::Request request;
        request.url = QUrl(u"http://127.0.0.1:%1/x"_s.arg(device.port()));
        // This is the limit under test; the 5 s given to await is only a guard against a hang.
        request.timeout = 500ms;
        request.maxBodyBytes = 1000;
        QString failed;
        QElapsedTimer elapsed;
        elapsed.start();
        try {
            const DeviceHttpResponse response = test::await(client.send(request), 5s);
            QCOMPARE(response.status, status);
            QCOMPARE(response.body, body);
        } catch (const HttpProtocolError&) {
            failed = u"protocol"_s;
        } catch (const SocketError&) {
            failed = u"socket"_s;
        } catch (const TimeoutError&) {
            failed = u"timeout"_s;
        }
        // An empty string stands for success, so a failure of the wrong kind shows up here as
        // well.
        QCOMPARE(failed, failure);
        if (failure == u"timeout")
            QVERIFY2(elapsed.elapsed() >= 450, qPrintable(QString::number(elapsed.elapsed())));
    }

    void refusedConnectionIsASocketError()
    {
        // Listening and then closing yields a port that was free a moment ago, so connecting to it
        // should be refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        DeviceHttpClient client;
        DeviceHttpClient::Request request;
        request.url = QUrl(u"http://127.0.0.1:%1/"_s.arg(port));
        QVERIFY_THROWS_EXCEPTION(SocketError, test::await(client.send(request), 5s));
    }

    void requestHeadIsExact()
    {
        DeviceHttpClient::Request request;
        request.method = "POST";
        request.url = QUrl(u"http://[fe80::1]:8080/a%20b/c?x=%2F"_s);
        request.headers = { { "SOAPACTION", "\"a#b\"" } };
        request.body = "12345";
        // Escapes in path and query stay as written, the IPv6 host keeps its brackets and the port
        // is named. Content-Length counts the 5 body bytes.
        QCOMPARE(DeviceHttpClient::requestHead(request),
            "POST /a%20b/c?x=%2F HTTP/1.1\r\nHost: [fe80::1]:8080\r\nSOAPACTION: \"a#b\"\r\n"
            "Accept-Encoding: identity\r\nUser-Agent: "
                + UserAgent::upnp() + "\r\nContent-Length: 5\r\nConnection: close\r\n\r\n");
        request.method = "GET";
        request.url = QUrl(u"http://10.0.0.5/desc.xml"_s);
        request.headers.clear();
        request.body.clear();
        // Without a body there is no Content-Length line, and without a port in the URL the Host
        // line has none.
        QCOMPARE(DeviceHttpClient::requestHead(request),
            "GET /desc.xml HTTP/1.1\r\nHost: 10.0.0.5\r\nAccept-Encoding: identity\r\nUser-Agent: "
                + UserAgent::upnp() + "\r\nConnection: close\r\n\r\n");
    }

    void userAgentTokens_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("plain") << u"Linux"_s << u"6.1.0-18-amd64"_s
                               << QByteArray("Linux/6.1.0-18-amd64");
        // Each unsuitable character gets its own dash, with no merging: the space and "(" before
        // "beta" give two, and so do ")" and "/" after it.
        QTest::newRow("separators replaced")
            << u"My OS"_s << u"1.0 (beta)/2"_s << QByteArray("My-OS/1.0--beta--2");
        // One accented letter becomes two dashes, matching its two bytes in UTF-8.
        QTest::newRow("non-ASCII replaced") << u"Système"_s << u"1"_s << QByteArray("Syst--me/1");
        // A version of a single space counts as empty and gives "unknown", not a dash.
        QTest::newRow("empty parts") << QString() << u" "_s << QByteArray("unknown/unknown");
    }

    void userAgentTokens()
    {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QFETCH(QByteArray, token);
        QCOMPARE(UserAgent::token(name, version), token);
    }

    void userAgentNamesThisSystemAndProgram()
    {
        QCOMPARE(UserAgent::productToken(), QByteArray("Lumivane/1.0.0"));
        if (QSysInfo::kernelType() == u"linux")
            QCOMPARE(UserAgent::platformToken(), "Linux/" + QSysInfo::kernelVersion().toLatin1());
        QCOMPARE(
            UserAgent::upnp(), UserAgent::platformToken() + QByteArray(" UPnP/1.0 Lumivane/1.0.0"));
    }
};

QTEST_MAIN(TestDeviceHttpClient)
#include "tst_device_http_client.moc"
