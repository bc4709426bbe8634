#include "core/network/http_listener.h"
#include "support/http_test_client.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumivane;
using namespace lumivane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {
QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + i / 1000) % 251);
    return bytes;
}

struct Exchange
{
    QByteArray method;
    QByteArray target;
};
} // namespace

Q_DECLARE_METATYPE(QList<Exchange>)

// File responses on a keep-alive connection: the head of a file body leaves straight from the
// socket or through Qt's queue depending on what is already queued and on how full the socket
// is; either way every answer must arrive whole and in request order.
class TestHttpFileResponses : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _dir;
    QString _filePath;
    QByteArray _file;

    static constexpr qint64 partOffset = 1000;
    static constexpr qint64 partLength = 5000;

    // "/file" is the whole file, "/part" a slice of it, "/bytes" an in-memory body.
    void _handle(const HttpRequest& request, HttpResponse& response)
    {
        const QByteArray path = request.path();
        if (path == "/file")
            response.setFileBody(_filePath, 0, _file.size());
        else if (path == "/part")
            response.setFileBody(_filePath, partOffset, partLength);
        else if (path == "/bytes")
            response.setBody("in memory " + request.target);
        else
            response.setStatus(404);
    }

    QByteArray _expectedBody(const Exchange& exchange) const
    {
        if (exchange.method == "HEAD")
            return {};
        if (exchange.target == "/file")
            return _file;
        if (exchange.target == "/part")
            return _file.mid(partOffset, partLength);
        return "in memory " + exchange.target;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // Well beyond what loopback socket buffers hold, so a reader that waits fills them.
        _file = pattern(12 * 1024 * 1024);
        _filePath = _dir.filePath(u"file.bin"_s);
        QFile file(_filePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(_file), _file.size());
    }

    void pipelinedAnswersArriveWholeAndInOrder_data()
    {
        QTest::addColumn<bool>("sendfile");
        QTest::addColumn<bool>("slowReader");
        QTest::addColumn<QList<Exchange>>("exchanges");
        const Exchange file { "GET", "/file" };
        const Exchange part { "GET", "/part" };
        const Exchange bytes { "GET", "/bytes" };
        const Exchange headFile { "HEAD", "/file" };
        // A head behind a body that Qt still holds.
        QTest::newRow("bytes, then file parts")
            << true << false << QList<Exchange> { bytes, part, bytes, part };
        // A head that meets a socket filled by the previous file body.
        QTest::newRow("file, then part, slow reader")
            << true << true << QList<Exchange> { file, part, bytes };
        QTest::newRow("file, then file, slow reader")
            << true << true << QList<Exchange> { file, file };
        QTest::newRow("file, then part, fast reader")
            << true << false << QList<Exchange> { file, part, file };
        // A HEAD holds nothing back for the response after it.
        QTest::newRow("HEAD, then part") << true << false << QList<Exchange> { headFile, part };
        QTest::newRow("copy: file, then part, slow reader")
            << false << true << QList<Exchange> { file, part, headFile, bytes };
    }

    void pipelinedAnswersArriveWholeAndInOrder()
    {
        QFETCH(bool, sendfile);
        QFETCH(bool, slowReader);
        QFETCH(QList<Exchange>, exchanges);
        HttpConnection::Options options;
        options.handler = [this](const HttpRequest& request, HttpResponse& response) {
            _handle(request, response);
        };
        options.useSendfile = sendfile;
        HttpListener listener(std::move(options));
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));

        HttpTestClient client;
        QVERIFY(
            client.connectTo(listener.serverPort(), u"127.0.0.1"_s, slowReader ? 64 * 1024 : 0));
        QByteArray batch;
        for (const Exchange& exchange : exchanges)
            batch += HttpTestClient::request(exchange.method, exchange.target);
        client.send(batch);
        if (slowReader) {
            // The server fills what the kernel takes, then waits for the reader.
            QTest::qWait(300);
            client.socket().setReadBufferSize(0);
        }
        for (qsizetype i = 0; i < exchanges.size(); ++i) {
            const Exchange& exchange = exchanges[i];
            const auto response = client.readResponse(exchange.method == "HEAD", 30s);
            QVERIFY2(response, qPrintable(u"answer %1 missing"_s.arg(i)));
            QCOMPARE(response->status, 200);
            const QByteArray expected = _expectedBody(exchange);
            const qint64 promised = exchange.target == "/file" ? _file.size()
                : exchange.target == "/part"                   ? partLength
                                                               : expected.size();
            QCOMPARE(response->header("Content-Length"),
                std::optional<QByteArray>(QByteArray::number(promised)));
            QCOMPARE(response->body.size(), expected.size());
            QVERIFY2(response->body == expected, qPrintable(u"answer %1 differs"_s.arg(i)));
        }
        QVERIFY(client.pending().isEmpty());
        QVERIFY(client.isConnected());
    }
};

QTEST_GUILESS_MAIN(TestHttpFileResponses)
#include "tst_http_file_responses.moc"
