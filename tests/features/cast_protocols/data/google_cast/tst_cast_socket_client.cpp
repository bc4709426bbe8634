/*
 * Runs CastSocketClient over real loopback sockets, mostly against a FakeCastReceiver whose flags
 * select how it behaves. The usual path is to start the receiver, set the client's intervals,
 * connect, send or receive JSON messages, and then compare what the receiver logged or what the
 * client signalled. The other half concerns endings: a connection that is closed, silent, flooded
 * or not read must stay within its bounds, be reported once through connectionLost and leave the
 * client refusing to send. The connect test replaces the fake receiver with plain listeners that
 * stall or refuse at a chosen stage.
 */
#include "core/utils/transport_errors.h"
#include "features/cast_protocols/data/cast_error_mapper.h"
#include "features/cast_protocols/data/google_cast/cast_socket_client.h"

#include "support/await.h"
#include "support/fake_cast_receiver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using namespace lumivane;
using namespace lumivane::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(lumivane::CastMessage)

namespace {

// JSON written with single quotes, to keep the tests readable (moc cannot read raw strings).
QString q(const char16_t* text)
{
    return QString::fromUtf16(text).replace(u'\'', u'"');
}

// Test macros leave only the function they stand in, so this returns false for the caller to
// verify and prints the reason as a warning.
bool startReceiver(FakeCastReceiver& receiver, const QStringList& flags)
{
    QString error;
    if (!receiver.start(flags, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

// A loopback listener whose accept queue is full: further connection attempts get no answer
// at all, as with a receiver that was switched off.
class FullBacklogListener
{
public:
    // On failure the port stays 0, which the test checks before using it.
    FullBacklogListener()
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        // The port stays 0 in the address, so bind picks a free one and getsockname below reads
        // back which. The || chain stops at the first call that fails, and the later ones need the
        // earlier ones to have worked.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(_fd, 0) != 0
            || ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        // The socket address holds the port in network byte order.
        _port = ntohs(address.sin_port);
        // Fill the queue (backlog 0 still admits one connection) without ever accepting.
        for (int i = 0; i < 2; ++i) {
            // Two attempts make sure the queue is full. The result of waitForConnected is ignored
            // because the second is expected to get no answer, so it can use up its whole 300 ms.
            auto filler = std::make_unique<QTcpSocket>();
            filler->connectToHost(QHostAddress::LocalHost, _port);
            filler->waitForConnected(300);
            // The fillers are kept open for as long as the listener lives, so that they go on
            // occupying the queue.
            _fillers.push_back(std::move(filler));
        }
    }
    ~FullBacklogListener()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    quint16 port() const { return _port; }

private:
    // Stays -1 until a socket exists, so the destructor does not close a descriptor that was not
    // opened.
    int _fd = -1;
    quint16 _port = 0;
    std::vector<std::unique_ptr<QTcpSocket>> _fillers;
};

// The ways in which connectIsBounded gets no usable connection. The first fails during TLS, the
// other two already during TCP.
enum class Silent { acceptsAndNeverAnswersTls, fullBacklog, refused };

} // namespace

class TestCastSocketClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void connectOpensTheVirtualConnectionAndBeatsTheHeart()
    {
        FakeCastReceiver receiver;
        QVERIFY(startReceiver(receiver, {}));
        CastSocketClient client(u"127.0.0.1"_s, receiver.port());
        // Set before connecting, so that three beats take about 300 ms and the test need not wait
        // for the normal interval.
        client.setHeartbeatInterval(100ms);
        await(client.connect());
        QVERIFY(client.isConnected());
        // The four messages are the CONNECT and three PINGs. The argument true includes
        // heartbeats, which received() otherwise leaves out.
        QVERIFY(receiver.waitFor([&] { return receiver.received(true).size() >= 4; }));
        const auto events = receiver.received(true);
        QCOMPARE(events[0].ns, CastSocketClient::connectionNamespace);
        QCOMPARE(events[0].source, u"sender-0"_s);
        QCOMPARE(events[0].destination, u"receiver-0"_s);
        QCOMPARE(events[0].payload, q(u"{'type':'CONNECT'}"));
        for (qsizetype i = 1; i < 4; ++i) {
            QCOMPARE(events[i].ns, CastSocketClient::heartbeatNamespace);
            QCOMPARE(events[i].destination, u"receiver-0"_s);
            QCOMPARE(events[i].payload, q(u"{'type':'PING'}"));
        }

        await(client.disconnect());
        QVERIFY(!client.isConnected());
        QVERIFY(receiver.waitFor([&] { return receiver.count(u"closed"_s) == 1; }));
        // The CLOSE must reach the receiver before the socket ends, so it has to be the last
        // message logged.
        QCOMPARE(receiver.received().last().payload, q(u"{'type':'CLOSE'}"));
        try {
            // Sending after disconnect throws at the call itself; the message is not kept for a
            // later connection.
            client.sendJson(
                u"receiver-0"_s, CastSocketClient::receiverNamespace, { { "type", "GET_STATUS" } });
            QFAIL("sendJson succeeded without a connection");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), u"Socket CASTV2 non connecté"_s);
            QCOMPARE(CastErrorMapper::fromException(e), CastErrorCode::tvUnreachable);
        }
    }

    // Keys in the order they were set, integers as integers, and 0.0 kept as 0.0.
    void sendJsonWritesTheJsonRules()
    {
        FakeCastReceiver receiver;
        QVERIFY(startReceiver(receiver, {}));
        CastSocketClient client(u"127.0.0.1"_s, receiver.port());
        await(client.connect());
        // ordered_json keeps the order of insertion. A sorting JSON type would put "alpha" before
        // "type", which the comparison below would catch, as zeta is deliberately set before
        // alpha.
        nlohmann::ordered_json payload;
        payload["type"] = "SEEK";
        payload["zeta"] = 1;
        // A double, so it must be written as 0.0, while the integer above must stay 1 without a
        // decimal point.
        payload["currentTime"] = 0.0;
        payload["alpha"] = 83.25;
        payload["title"] = "Été";
        client.sendJson(u"web-3"_s, CastSocketClient::mediaNamespace, payload);
        // Two messages without heartbeats: the CONNECT of the connection and the SEEK, which is
        // therefore at index 1.
        QVERIFY(receiver.waitFor([&] { return receiver.received().size() == 2; }));
        const auto sent = receiver.received()[1];
        QCOMPARE(sent.destination, u"web-3"_s);
        QCOMPARE(sent.ns, CastSocketClient::mediaNamespace);
        QCOMPARE(sent.payload,
            q(u"{'type':'SEEK','zeta':1,'currentTime':0.0,'alpha':83.25,'title':'Été'}"));
        await(client.dispose());
    }

    // Whatever the cutting of the stream, every message is published once and in order; an
    // undecodable frame is dropped and the next one still read; a PING is answered to its
    // sender and never published.
    void incomingStreamIsReassembled_data()
    {
        // The rows share the same greeting and the same expectations; only the way the receiver
        // cuts its writes differs.
        QTest::addColumn<QStringList>("flags");
        QTest::newRow("one write per frame") << QStringList { u"greet"_s };
        QTest::newRow("frames split inside the length") << QStringList { u"greet"_s, u"split"_s };
        QTest::newRow("all frames in one write") << QStringList { u"greet"_s, u"merge"_s };
    }
    void incomingStreamIsReassembled()
    {
        QFETCH(QStringList, flags);
        FakeCastReceiver receiver;
        QVERIFY(startReceiver(receiver, flags));
        CastSocketClient client(u"127.0.0.1"_s, receiver.port());
        QList<CastMessage> published;
        // Connected before connect() runs, because the receiver may send its greeting as soon as
        // the connection is up.
        QObject::connect(&client, &CastSocketClient::message, &client,
            [&published](const CastMessage& message) { published.append(message); });
        await(client.connect());
        QVERIFY(receiver.waitFor([&] { return published.size() >= 2; }));
        QVERIFY(receiver.waitFor([&] {
            const auto events = receiver.received(true);
            return std::any_of(events.begin(), events.end(),
                [](const auto& e) { return e.payload == q(u"{'type':'PONG'}"); });
        }));
        // A duplicate or a wrongly published PING cannot be waited for, so this gives it time to
        // show up before the exact count.
        QTest::qWait(100);
        QCOMPARE(published.size(), 2);
        QCOMPARE(published[0].payloadUtf8,
            q(u"{'requestId':0,'status':{'greeting':1},'type':'RECEIVER_STATUS'}"));
        QCOMPARE(published[1].payloadUtf8,
            q(u"{'requestId':0,'status':{'greeting':2},'type':'RECEIVER_STATUS'}"));
        // Messages addressed to everyone are published too, not just those addressed to this
        // sender.
        QCOMPARE(published[0].destinationId, u"*"_s);
        const auto events = receiver.received(true);
        // The wait above has already seen a PONG, so the iterator is valid.
        const auto pong = std::find_if(events.begin(), events.end(),
            [](const auto& e) { return e.payload == q(u"{'type':'PONG'}"); });
        // The answer goes to the sender of the PING and not to the fixed "receiver-0" that the
        // client's own PINGs use.
        QCOMPARE(pong->destination, u"receiver-hb"_s);
        QCOMPARE(pong->ns, CastSocketClient::heartbeatNamespace);
        await(client.dispose());
    }

    // The connection ends without a word from this side: the receiver closed it, stopped
    // answering (even heartbeats), or announced a frame no receiver sends.
    void unaskedEndOfConnectionIsReported_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QString>("reason");
        // The reason is matched as a part of the reported text, so the third row can leave out the
        // number that follows.
        QTest::newRow("receiver closes") << u"drop-after-load"_s << u"fermée par le récepteur"_s;
        QTest::newRow("receiver goes silent")
            << u"silent-after-load"_s << u"aucun message du récepteur"_s;
        QTest::newRow("frame over 64 KiB") << u"oversize-after-load"_s << u"trame de plus de"_s;
    }
    void unaskedEndOfConnectionIsReported()
    {
        QFETCH(QString, flag);
        QFETCH(QString, reason);
        FakeCastReceiver receiver;
        QVERIFY(startReceiver(receiver, { flag }));
        CastSocketClient client(u"127.0.0.1"_s, receiver.port());
        // Several beats fit into the silence limit: at 100 ms against 400 ms, a receiver that
        // still answers has about four chances to be heard before it counts as lost.
        client.setHeartbeatInterval(100ms);
        client.setSilenceLimit(400ms);
        QSignalSpy lost(&client, &CastSocketClient::connectionLost);
        await(client.connect());
        // The flags act on a LOAD, so the connection is up and in use before it fails.
        client.sendJson(u"web-7"_s, CastSocketClient::mediaNamespace,
            { { "type", "LOAD" }, { "requestId", 1 } });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(lost.wait(5000));
        QVERIFY2(
            lost.at(0).at(0).toString().contains(reason), qPrintable(lost.at(0).at(0).toString()));
        QVERIFY(!client.isConnected());
        // The lower bound, a little under the 400 ms limit, shows that the silence itself ended
        // the connection and not some earlier failure.
        if (flag == u"silent-after-load")
            QVERIFY2(clock.elapsed() >= 360, qPrintable(QString::number(clock.elapsed())));
        // After a loss the client must behave as after disconnect: it refuses to send.
        QVERIFY_THROWS_EXCEPTION(StateError,
            client.sendJson(u"web-7"_s, CastSocketClient::mediaNamespace, { { "type", "PLAY" } }));
        // Time for a second report to appear; closing the socket after the loss must not signal it
        // again.
        QTest::qWait(50);
        QCOMPARE(lost.size(), 1);
    }

    // A receiver that floods PINGs gets at most one PONG a second, so answering cannot grow
    // without end; the connection stays up as long as we keep up with the flood.
    void pingFloodIsAnsweredAtMostOncePerSecond()
    {
        FakeCastReceiver receiver;
        QVERIFY(startReceiver(receiver, { u"ping-flood"_s }));
        CastSocketClient client(u"127.0.0.1"_s, receiver.port());
        // Keeps the client's own PINGs out of the 2.5 seconds measured here, so the flood is what
        // drives the traffic.
        client.setHeartbeatInterval(60s);
        QSignalSpy lost(&client, &CastSocketClient::connectionLost);
        await(client.connect());
        QElapsedTimer clock;
        clock.start();
        qint64 peakQueued = 0;
        while (clock.elapsed() < 2500) {
            // Each wait runs the event loop, where the PINGs are read and answered, and the queue
            // is sampled between waits.
            QTest::qWait(20);
            peakQueued = std::max(peakQueued, client.queuedBytes());
        }
        const auto isPong = [](const FakeCastReceiver::Event& event) {
            return event.ns == CastSocketClient::heartbeatNamespace
                && event.payload == q(u"{'type':'PONG'}");
        };
        // The lower count guards against a client that answers once and then stops.
        QVERIFY(receiver.waitFor([&] {
            const auto events = receiver.received(true);
            return std::count_if(events.begin(), events.end(), isPong) >= 2;
        }));
        const auto events = receiver.received(true);
        const auto pongs = std::count_if(events.begin(), events.end(), isPong);
        // At one a second, 2.5 seconds allow PONGs at about 0, 1 and 2 seconds. The fourth leaves
        // room for the time spent waiting above.
        QVERIFY2(pongs <= 4, qPrintable(QString::number(pongs)));
        QVERIFY(client.isConnected());
        QVERIFY(lost.isEmpty());
        QVERIFY2(peakQueued <= CastSocketClient::maxQueuedBytes,
            qPrintable(QString::number(peakQueued)));
        await(client.dispose());
    }

    // A receiver that stops reading cannot make us hold what we send: past the bound the
    // connection is lost as a transport failure, and nothing more is queued.
    void unreadMessagesAreBounded()
    {
        FakeCastReceiver receiver;
        QVERIFY(startReceiver(receiver, { u"stop-reading"_s }));
        CastSocketClient client(u"127.0.0.1"_s, receiver.port());
        QSignalSpy lost(&client, &CastSocketClient::connectionLost);
        await(client.connect());
        // Large enough to fill the buffers quickly, yet with its JSON still well below the 64 KiB
        // limit for a frame.
        const std::string filler(16 * 1024, 'x');
        qint64 sent = 0;
        qint64 peakQueued = 0;
        bool refused = false;
        // The kernel's buffers on both sides take a few MiB first.
        while (sent < 256LL * 1024 * 1024 && !refused) {
            try {
                client.sendJson(u"web-7"_s, CastSocketClient::mediaNamespace,
                    { { "type", "LOAD" }, { "customData", filler } });
                sent += qint64(filler.size());
                peakQueued = std::max(peakQueued, client.queuedBytes());
                // Gives the socket its turn to write, so the queue grows because the receiver does
                // not read and not because this loop holds up the event loop.
                QCoreApplication::processEvents();
            } catch (const SocketError& error) {
                refused = true;
                QVERIFY2(error.message().contains(u"le récepteur ne lit plus"_s),
                    qPrintable(error.message()));
                QCOMPARE(CastErrorMapper::fromException(error), CastErrorCode::tvUnreachable);
            }
        }
        QVERIFY2(refused, qPrintable(QString::number(sent)));
        // No wait here: the loss must have been signalled by the time the exception reaches the
        // caller.
        QCOMPARE(lost.size(), 1);
        QVERIFY(!client.isConnected());
        QVERIFY(peakQueued <= CastSocketClient::maxQueuedBytes);
        QVERIFY_THROWS_EXCEPTION(StateError,
            client.sendJson(u"web-7"_s, CastSocketClient::mediaNamespace, { { "type", "PLAY" } }));
    }

    // A receiver that is off must not hold the user for the kernel's retries: the TCP connect
    // and the TLS handshake each have a bound, and both read as "unreachable".
    void connectIsBounded_data()
    {
        // tlsFailure says which exception is due: TlsError once TCP is up, SocketError before
        // that.
        QTest::addColumn<Silent>("kind");
        QTest::addColumn<bool>("tlsFailure");
        QTest::newRow("handshake never answered") << Silent::acceptsAndNeverAnswersTls << true;
        QTest::newRow("accept queue full") << Silent::fullBacklog << false;
        QTest::newRow("refused") << Silent::refused << false;
    }
    void connectIsBounded()
    {
        QFETCH(Silent, kind);
        QFETCH(bool, tlsFailure);
        // Listens without ever taking a connection. The kernel still completes the TCP connect
        // from its queue, so the client gets as far as TLS and then hears nothing.
        QTcpServer mute;
        std::unique_ptr<FullBacklogListener> backlog;
        quint16 port = 0;
        if (kind == Silent::acceptsAndNeverAnswersTls) {
            QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
            port = mute.serverPort();
        } else if (kind == Silent::fullBacklog) {
            backlog = std::make_unique<FullBacklogListener>();
            QVERIFY(backlog->port() != 0);
            port = backlog->port();
        } else {
            // Listening first and then closing gives a port that was free a moment ago and now has
            // no listener, so the attempt is refused at once.
            QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
            port = mute.serverPort();
            mute.close();
        }
        CastSocketClient client(u"127.0.0.1"_s, port);
        // The two stages are timed separately. At 400 ms each even both together stay well below
        // the 2 seconds checked at the end.
        client.setConnectTimeout(400ms);
        client.setTlsTimeout(400ms);
        QElapsedTimer clock;
        clock.start();
        try {
            await(client.connect());
            QFAIL("connect succeeded");
        } catch (const TlsError& e) {
            QVERIFY2(tlsFailure, qPrintable(e.message()));
            QCOMPARE(CastErrorMapper::fromException(e), CastErrorCode::tvUnreachable);
        } catch (const SocketError& e) {
            QVERIFY2(!tlsFailure, qPrintable(e.message()));
            QCOMPARE(CastErrorMapper::fromException(e), CastErrorCode::tvUnreachable);
        }
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        // The stalled cases must last about as long as the limit, which proves that the limit
        // ended them. A refusal comes at once and has no lower bound.
        if (kind != Silent::refused)
            QVERIFY2(clock.elapsed() >= 360, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!client.isConnected());
    }
};

// The client needs an event loop for its sockets and timers, which the QCoreApplication created
// here provides, but no display.
QTEST_GUILESS_MAIN(TestCastSocketClient)
#include "tst_cast_socket_client.moc"
