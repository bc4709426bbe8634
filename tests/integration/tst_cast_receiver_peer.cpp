/*
 * Runs one integration case in which a receiver loses its network while a film is playing. The
 * case builds two linked network namespaces, starts the fake receiver in one and moves the test
 * into the other, then casts through the controller. It takes the receiver's interface down, waits
 * for the controller to report the loss, and checks that a second load fails with the same error
 * in bounded time. The order matters: the receiver starts first, then the test enters its
 * namespace, and only then is the controller made.
 */
#include "features/cast_protocols/data/cast_error_mapper.h"
#include "features/cast_protocols/data/google_cast/google_cast_controller.h"

#include "support/await.h"
#include "support/fake_cast_receiver.h"
#include "support/network_namespace.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// With id "a" the URL path is /media/a/video.mp4 and the title "Film a"; serverHost is the test
// side's address.
CastMediaRequest request(const QString& id, const QString& serverHost)
{
    CastMediaRequest request;
    request.mediaId = id;
    request.url = u"http://%1:8089/media/%2/video.mp4"_s.arg(serverHost, id);
    request.title = u"Film "_s + id;
    request.contentType = u"video/mp4"_s;
    return request;
}
} // namespace

// The Cast v2 controller against the fake receiver in its own network namespace, on the
// receiver's real port, across a veth link: the set-up the playback session tests use, and
// a receiver that vanishes from the network without closing anything.
class TestCastReceiverPeer : public QObject
{
    Q_OBJECT

    static constexpr int testSide = 0;
    static constexpr int receiverSide = 1;

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            test::NetworkNamespacePair::isRoot(), "needs root for network namespaces");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"ip"_s).isEmpty(), "iproute2 not installed");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"openssl"_s).isEmpty(), "openssl not installed");
    }

    void receiverThatLeavesTheNetworkIsUnreachable()
    {
        // Declared first so that it is destroyed last: the launcher below holds a reference to it,
        // and the receiver runs inside it.
        test::NetworkNamespacePair network;
        QString error;
        QVERIFY2(network.create(&error), qPrintable(error));
        test::FakeCastReceiver receiver;
        const auto launcher = [&network](const QString& program, const QStringList& arguments) {
            return network.startProcess(receiverSide, program, arguments);
        };
        QVERIFY2(
            receiver.start({}, &error, std::nullopt, network.address(receiverSide), 8009, launcher),
            qPrintable(error));
        // On Linux a socket belongs to the namespace it was created in, so this has to come before
        // the controller opens any.
        QVERIFY2(network.enter(testSide, &error), qPrintable(error));

        GoogleCastController controller(TvReceiver::make(
            u"Salon"_s, network.address(receiverSide), 8009, CastProtocolType::googleCast));
        // The silence limit spans three heartbeats (3 × 200 ms = 600 ms), so the loss should show
        // well inside the 5 s wait below.
        controller.client()->setHeartbeatInterval(200ms);
        controller.client()->setSilenceLimit(600ms);
        controller.client()->setConnectTimeout(500ms);
        test::await(controller.loadMedia(request(u"a"_s, network.address(testSide))));
        QTRY_COMPARE_WITH_TIMEOUT(controller.state().status, CastPlaybackStatus::playing, 5000);

        // Switched off: no FIN, no RST, just nothing any more.
        QCOMPARE(
            network.run(receiverSide,
                { u"ip"_s, u"link"_s, u"set"_s, network.interfaceName(receiverSide), u"down"_s }),
            0);
        QTRY_COMPARE_WITH_TIMEOUT(controller.state().status, CastPlaybackStatus::error, 5000);
        QCOMPARE(controller.state().errorCode, CastErrorCode::tvUnreachable);
        QVERIFY(!controller.client()->isConnected());

        // The next cast tries again and gives up within the connect bound.
        QElapsedTimer clock;
        clock.start();
        try {
            test::await(controller.loadMedia(request(u"b"_s, network.address(testSide))));
            QFAIL("a load reached a receiver that is gone");
        } catch (const std::exception& e) {
            QCOMPARE(CastErrorMapper::fromException(e), CastErrorCode::tvUnreachable);
        }
        // Six times the 500 ms connect timeout, which leaves room for a slow host.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        // Disconnects while the test is still in the namespace, before leaving it.
        test::await(controller.disconnect());
        QVERIFY(network.leave());
    }
};

QTEST_GUILESS_MAIN(TestCastReceiverPeer)
#include "tst_cast_receiver_peer.moc"
