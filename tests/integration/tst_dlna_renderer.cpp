/*
 * Runs the cast path end to end against a real gmediarender process: an SSDP scan finds it, the
 * local HTTP server offers it generated clips, and a DLNA controller makes it load and play them.
 * The renderer sits in one network namespace and this process in the other, so discovery, control
 * and media traffic cross the link between them. Qt Test runs the slots in declaration order, and
 * they share state: initTestCase builds the network, server and clips, then the scan stores the
 * receiver that both playback tests use. Playback is judged from the controller's recorded state
 * changes and, where the device's own view matters, from direct queries to the renderer.
 */
#include "core/network/local_ip_resolver.h"
#include "features/cast_protocols/data/dlna/dlna_cast_controller.h"
#include "features/discovery/data/ssdp_discovery_source.h"
#include "features/media_server/application/local_http_server.h"

#include "support/await.h"
#include "support/dlna_renderer.h"
#include "support/media_clips.h"
#include "support/network_namespace.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
constexpr int rendererSide = 0;
constexpr int testSide = 1;
constexpr int rendererPort = 49300;
const QString rendererName = u"Salon Lumivane"_s;

// The spy must hold at least one signal, since last() on an empty list is invalid. That is why the
// first wait after loading tests isEmpty() before calling this.
CastSessionState latest(const QSignalSpy& spy)
{
    return spy.last()[0].value<CastSessionState>();
}

// Searches the whole recorded history, so a status that has since been replaced by a newer one
// still counts.
bool sawStatus(const QSignalSpy& spy, CastPlaybackStatus status)
{
    for (const auto& arguments : spy) {
        if (arguments[0].value<CastSessionState>().status == status)
            return true;
    }
    return false;
}

// Puts the MP4 index at the front of the file, so a player reading over HTTP has it before the
// media data. The list is taken by value, leaving the caller's arguments unchanged.
QStringList withFastStart(QStringList arguments)
{
    return arguments << u"-movflags"_s << u"+faststart"_s;
}

using test::askRenderer;
using test::elementText;
} // namespace

class TestDlnaRenderer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::NetworkNamespacePair> _network;
    // Declared before the server, which is built with a raw pointer to it: members are destroyed
    // in reverse order, so the resolver outlives the server.
    std::unique_ptr<LocalIpResolver> _resolver;
    std::unique_ptr<LocalHttpServer> _server;
    std::unique_ptr<QNetworkAccessManager> _client;
    // Empty until scanFindsTheRenderer succeeds. Running a playback test alone therefore leaves it
    // unset.
    std::optional<TvReceiver> _renderer;
    QString _longClip;
    QString _shortClip;

    QString rendererUrl(const QString& path) const
    {
        return u"http://%1:%2%3"_s.arg(_network->address(rendererSide)).arg(rendererPort).arg(path);
    }

    void requireRenderer()
    {
        if (!_renderer)
            QSKIP("renderer not discovered");
    }

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            test::NetworkNamespacePair::isRoot(), "needs root for network namespaces");
        LUMIVANE_REQUIRE_PREREQUISITE(!QStandardPaths::findExecutable(u"gmediarender"_s).isEmpty(),
            "gmediarender not installed");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"ip"_s).isEmpty(), "iproute2 not installed");

        QString error;
        const auto longClip = test::makeClip(
            u"dlna_long.mp4"_s, withFastStart(test::h264AacClipArguments(30)), &error);
        LUMIVANE_REQUIRE_PREREQUISITE(longClip.has_value(), "ffmpeg could not make the clip");
        const auto shortClip = test::makeClip(
            u"dlna_short.mp4"_s, withFastStart(test::h264AacClipArguments(3)), &error);
        LUMIVANE_REQUIRE_PREREQUISITE(shortClip.has_value(), "ffmpeg could not make the clip");
        _longClip = *longClip;
        _shortClip = *shortClip;

        _network = std::make_unique<test::NetworkNamespacePair>();
        QVERIFY2(_network->create(&error), qPrintable(error));
        QVERIFY2(
            test::startGmediarender(*_network, rendererSide, rendererName, rendererPort, &error),
            qPrintable(error));

        // Everything the test creates from here on (server, HTTP clients, SSDP socket) lives
        // on the test side of the link.
        QVERIFY2(_network->enter(testSide, &error), qPrintable(error));
        const QString interfaceName = _network->interfaceName(testSide);
        const QString address = _network->address(testSide);
        // Reports a single fixed interface, the test end of the link, so the server can only
        // choose an address the renderer can reach.
        _resolver = std::make_unique<LocalIpResolver>([interfaceName, address] {
            return std::vector<NetworkInterfaceAddresses> { { interfaceName, { address } } };
        });
        _server = std::make_unique<LocalHttpServer>(_resolver.get());
        const LocalServerStatus status = test::await(_server->start());
        QVERIFY(status.isRunning);
        // This host ends up in the URLs handed to the renderer, so a wrong choice here would make
        // every later load fail.
        QCOMPARE(status.host, std::optional(address));
        _client = std::make_unique<QNetworkAccessManager>();
    }

    void cleanupTestCase()
    {
        // The client and server go first, while the network they were created in still exists. The
        // server is null if initTestCase ended before creating it.
        _client.reset();
        if (_server)
            test::await(_server->stop());
        _server.reset();
        _network.reset();
    }

    void scanFindsTheRenderer()
    {
        SsdpDiscoverySource source;
        const QList<TvReceiver> found = test::await(source.scan(), 15s);
        // The identifier is built from protocol, address and port, here "dlna:", the renderer's
        // address, then ":49300". Matching on it keeps any other device in the scan from being
        // taken for ours.
        const QString id = u"dlna:%1:%2"_s.arg(_network->address(rendererSide)).arg(rendererPort);
        for (const TvReceiver& receiver : found) {
            if (receiver.id == id)
                _renderer = receiver;
        }
        QVERIFY2(_renderer, qPrintable(u"found %1 receivers"_s.arg(found.size())));
        QCOMPARE(_renderer->name, rendererName);
        QCOMPARE(_renderer->protocol, CastProtocolType::dlna);
        QCOMPARE(_renderer->avTransportControlUrl,
            std::optional(rendererUrl(u"/upnp/control/rendertransport1"_s)));
        QCOMPARE(_renderer->renderingControlUrl,
            std::optional(rendererUrl(u"/upnp/control/rendercontrol1"_s)));
    }

    void playsAndControlsAServedFile()
    {
        requireRenderer();
        const auto served = _server->registerMediaFile(u"long"_s, _longClip);
        QVERIFY(served);
        QVERIFY(served->url.startsWith(u"http://"_s + _network->address(testSide)));

        DlnaCastController controller(*_renderer);
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.connect());
        test::await(controller.loadMedia({ u"long"_s, served->url, u"Clip long"_s, u"video/mp4"_s,
                        std::nullopt, std::nullopt }),
            15s);
        QTRY_VERIFY_WITH_TIMEOUT(
            !spy.isEmpty() && latest(spy).status == CastPlaybackStatus::playing, 15000);
        // Buffering comes before playing, so by now it can only be found in the history, not in
        // the latest state.
        QVERIFY(sawStatus(spy, CastPlaybackStatus::buffering));
        // The renderer reads the file from us while it plays it.
        QVERIFY2(_server->openConnectionCount() > 0, "the renderer is not fetching the file");

        // The position advances, and the renderer read the real length of the file.
        const auto firstPosition = latest(spy).position;
        QTRY_VERIFY_WITH_TIMEOUT(latest(spy).position >= firstPosition + 1500ms, 8000);
        // The clip was made 30 seconds long; one second either way allows for rounding and
        // encoding.
        QVERIFY(latest(spy).duration >= 29s && latest(spy).duration <= 31s);

        test::await(controller.pause());
        QCOMPARE(controller.state().status, CastPlaybackStatus::paused);
        // The controller's own state is not proof that the device paused, so the renderer is asked
        // directly, and again until it agrees or 5 seconds pass.
        QTRY_COMPARE_WITH_TIMEOUT(
            elementText(test::await(askRenderer(_client.get(), *_renderer->avTransportControlUrl,
                            DlnaCastController::avTransportServiceType, u"GetTransportInfo"_s,
                            u"<InstanceID>0</InstanceID>"_s)),
                u"CurrentTransportState"_s),
            u"PAUSED_PLAYBACK"_s, 5000);

        test::await(controller.seek(20s));
        test::await(controller.play());
        // Playback had only run for seconds, so a position of 20 s or more shows that the seek
        // took effect. The bound of 29 s keeps the check clear of the end of the clip.
        QTRY_VERIFY_WITH_TIMEOUT(latest(spy).status == CastPlaybackStatus::playing
                && latest(spy).position >= 20s && latest(spy).position < 29s,
            8000);

        test::await(controller.setVolume(0.3));
        QCOMPARE(controller.state().volume, 0.3);
        // The controller takes a fraction while the renderer reports a whole number: 0.3 must read
        // back as 30.
        const QString volume = test::await(askRenderer(_client.get(),
            *_renderer->renderingControlUrl, DlnaCastController::renderingControlServiceType,
            u"GetVolume"_s, u"<InstanceID>0</InstanceID>\n<Channel>Master</Channel>"_s));
        QCOMPARE(elementText(volume, u"CurrentVolume"_s), u"30"_s);

        test::await(controller.stop());
        QVERIFY(!controller.isPolling());
        QTRY_COMPARE(latest(spy).status, CastPlaybackStatus::idle);
        QVERIFY(!latest(spy).activeMediaId);
        const QString transport = test::await(askRenderer(_client.get(),
            *_renderer->avTransportControlUrl, DlnaCastController::avTransportServiceType,
            u"GetTransportInfo"_s, u"<InstanceID>0</InstanceID>"_s));
        QCOMPARE(elementText(transport, u"CurrentTransportState"_s), u"STOPPED"_s);
        test::await(controller.disconnect());
    }

    // With a subtitle, so that the DIDL-Lite announcing its SRT form is shown to be accepted
    // by a real renderer.
    void aClipPlayedToItsEndIsFinished()
    {
        requireRenderer();
        const auto served = _server->registerMediaFile(u"short"_s, _shortClip);
        QVERIFY(served);
        const auto subtitle = _server->registerWebVttSubtitle(
            u"short-fr"_s, u"WEBVTT\n\n00:00.500 --> 00:02.000\nÉté\n"_s);
        QVERIFY(subtitle);
        DlnaCastController controller(*_renderer);
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.loadMedia({ .mediaId = u"short"_s,
                        .url = served->url,
                        .title = u"Clip court"_s,
                        .contentType = u"video/mp4"_s,
                        .subtitleUrl = subtitle->url,
                        .subtitleLabel = u"Français"_s,
                        .subtitleSrtUrl = subtitle->srtUrl }),
            15s);
        // The clip lasts 3 seconds, so most of the 20 is allowance for loading and for noticing
        // the end.
        QTRY_VERIFY_WITH_TIMEOUT(
            !spy.isEmpty() && latest(spy).status == CastPlaybackStatus::finished, 20000);
        QVERIFY(sawStatus(spy, CastPlaybackStatus::playing));
        // Nothing called stop() here: reaching the end must be enough to end the polling.
        QVERIFY(!controller.isPolling());
        QVERIFY(!latest(spy).errorCode);
        test::await(controller.disconnect());
    }
};

QTEST_MAIN(TestDlnaRenderer)
#include "tst_dlna_renderer.moc"
