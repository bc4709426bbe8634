/*
 * Runs whole casts to a gmediarender process and checks them from three sides: the session's
 * published state, what the pipeline, server and storage hold, and what the renderer itself
 * answers when asked over its control URL. The clips, the namespace pair, the renderer and the rig
 * are made once and shared, while each test gets a session of its own from the rig. Since all of
 * them use the same renderer, each test stops its cast before it ends. The thread stays on the
 * test side of the network, except where one test crosses to the renderer's side to open sockets
 * there and comes back.
 */
#include "core/network/http_listener.h"
#include "core/network/local_ip_resolver.h"
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/cast_protocols/data/dlna/dlna_cast_controller.h"
#include "features/media_server/application/local_http_server.h"
#include "features/streaming_engine/application/hls_pipeline_manager.h"
#include "features/streaming_engine/data/desktop_ffmpeg_backend.h"

#include "support/await.h"
#include "support/dlna_renderer.h"
#include "support/http_get.h"
#include "support/media_clips.h"
#include "support/network_namespace.h"
#include "support/session_rig.h"
#include "support/storage_files.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Indexes into the namespace pair: the renderer runs in 0, and the server, the session and the
// requests of the tests work from 1.
constexpr int rendererSide = 0;
constexpr int testSide = 1;
// Used both to start gmediarender and to describe it as a receiver, so the two cannot drift apart.
constexpr int rendererPort = 49310;

} // namespace

// The playback session driving a real gmediarender over DLNA, with the real server, FFmpeg
// pipeline and temporary storage: direct play, remux over live MPEG-TS, autoplay, stop.
class TestPlaybackSessionDlna : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::NetworkNamespacePair> _network;
    // Holds the server, FFmpeg backend, pipeline and storage that the tests share; what one cast
    // leaves behind in them would be seen by the next.
    std::unique_ptr<test::SessionRig> _rig;
    // Puts questions to the renderer directly, without going through the session under test.
    std::unique_ptr<QNetworkAccessManager> _client;
    // Described by hand from the known address and port, so these tests do not depend on
    // discovery.
    TvReceiver _renderer;
    QProcess* _rendererProcess = nullptr;
    // The lengths differ on purpose: 3 s here, 4 s for the MKV and 20 s for the long clip, so a
    // duration or position taken from the wrong item shows up.
    MediaItem _mp4;
    MediaItem _mkv;
    MediaItem _long;

    // The rig's probe supplies the item and the size is added from the file on disk. The result is
    // empty when the probe yields nothing, which callers check before they use it.
    std::optional<MediaItem> probedItem(const QString& id, const QString& path)
    {
        auto item = _rig->probedItem(id, path, QFileInfo(path).completeBaseName());
        if (item)
            item->fileSizeBytes = QFileInfo(path).size();
        return item;
    }

    // What is left in the rig's scratch folder; an empty list is expected once a cast has stopped.
    QStringList storageEntries() const
    {
        return test::temporaryStorageFiles(_rig->scratch().path());
    }

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            test::NetworkNamespacePair::isRoot(), "needs root for network namespaces");
        LUMIVANE_REQUIRE_PREREQUISITE(!QStandardPaths::findExecutable(u"gmediarender"_s).isEmpty(),
            "gmediarender not installed");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty(), "ffmpeg not installed");

        QString error;
        // The faststart flag puts the MP4's index ahead of its media data, so a player can begin
        // before it has the whole file.
        QStringList mp4Arguments = test::h264AacClipArguments(3);
        mp4Arguments << u"-movflags"_s << u"+faststart"_s;
        const auto mp4 = test::makeClip(u"session_first.mp4"_s, mp4Arguments, &error);
        QVERIFY2(mp4, qPrintable(error));
        // One second longer than the first clip, so a position past 3 s can only belong to this
        // one.
        const auto mkv
            = test::makeClip(u"session_second.mkv"_s, test::h264AacClipArguments(4), &error);
        QVERIFY2(mkv, qPrintable(error));
        // Long enough to resume at 12 s and still have 8 s left to play.
        QStringList longArguments = test::h264AacClipArguments(20);
        longArguments << u"-movflags"_s << u"+faststart"_s;
        const auto longClip = test::makeClip(u"session_long.mp4"_s, longArguments, &error);
        QVERIFY2(longClip, qPrintable(error));

        _network = std::make_unique<test::NetworkNamespacePair>();
        QVERIFY2(_network->create(&error), qPrintable(error));
        _rendererProcess = test::startGmediarender(
            *_network, rendererSide, u"Salon Session"_s, rendererPort, &error);
        QVERIFY2(_rendererProcess, qPrintable(error));
        _renderer = test::gmediarenderReceiver(
            u"Salon Session"_s, _network->address(rendererSide), rendererPort);

        // Entered before the rig starts, so the server's listening socket and the client's
        // requests belong to the network the renderer can reach.
        QVERIFY2(_network->enter(testSide, &error), qPrintable(error));
        // The rig is told of a single interface, the test side's, so its address is the one
        // expected as host in the URLs.
        _rig = std::make_unique<test::SessionRig>(test::SessionRig::Options { .interfaces
            = { { _network->interfaceName(testSide), { _network->address(testSide) } } } });
        QVERIFY2(_rig->start(&error), qPrintable(error));
        _client = std::make_unique<QNetworkAccessManager>();

        // The ids turn up again in the direct play URLs, here as /media/a1b2c3d4/video.mp4.
        const auto first = probedItem(u"a1b2c3d4"_s, *mp4);
        QVERIFY(first);
        _mp4 = *first;
        const auto second = probedItem(u"e5f6a7b8"_s, *mkv);
        QVERIFY(second);
        _mkv = *second;
        const auto longItem = probedItem(u"0a1b2c3d"_s, *longClip);
        QVERIFY(longItem);
        _long = *longItem;
        // The video is H.264 already, so the remux expected of this item later comes from its
        // container and not from a codec that needs converting.
        QCOMPARE(_mkv.videoCodec, std::optional(u"h264"_s));
    }

    void cleanupTestCase()
    {
        // The reverse of the setup: the client and the rig still have sockets in the namespace, so
        // the network goes last.
        _client.reset();
        _rig.reset();
        _network.reset();
    }

    void directPlayThenRemuxOverLiveTsThenStop()
    {
        const auto rigged = _rig->session({ .items = { _mp4, _mkv }, .receiver = _renderer });
        PlaybackSessionNotifier& session = *rigged->session;
        // The states the session has published, in order. Short-lived ones such as finished or
        // buffering can be looked up here afterwards, where polling the current state could miss
        // them.
        const QList<CastSessionState>& seen = rigged->published;
        // Status and item together, because either clip can be the one playing.
        const auto playing = [&session](const MediaItem& item) {
            return session.state().status == CastPlaybackStatus::playing
                && session.state().activeMediaId == item.id;
        };

        test::await(session.castItem(), 30s);
        QTRY_VERIFY_WITH_TIMEOUT(playing(_mp4), 15000);
        QCOMPARE(session.currentPlan()->mode, StreamingMode::directPlay);
        // Asked of the renderer itself, so this is the URL that arrived there and not just the one
        // the session meant to send.
        const QString firstUri = test::await(test::rendererCurrentUri(_client.get(), _renderer));
        QCOMPARE(QUrl(firstUri).path(), u"/media/%1/video.mp4"_s.arg(_mp4.id));
        QCOMPARE(QUrl(firstUri).host(), _network->address(testSide));

        // The first clip ends; autoplay casts the second, which DLNA gets remuxed live.
        QTRY_VERIFY_WITH_TIMEOUT(playing(_mkv), 25000);
        // The MP4 was played as it is, while the MKV needs a new container, so the mode has to
        // change between the two items of one session.
        QCOMPARE(session.currentPlan()->mode, StreamingMode::remux);
        QVERIFY(std::any_of(seen.cbegin(), seen.cend(), [this](const CastSessionState& o) {
            return o.status == CastPlaybackStatus::finished && o.activeMediaId == _mp4.id;
        }));
        QVERIFY(std::any_of(seen.cbegin(), seen.cend(), [this](const CastSessionState& o) {
            return o.status == CastPlaybackStatus::buffering && o.activeMediaId == _mkv.id
                && o.isConvertingFormat;
        }));
        // The live remux holds a pipeline session and a bridge while it runs; the same two are
        // required to be gone after the stop.
        QVERIFY(_rig->pipeline().currentSessionId());
        QVERIFY(_rig->pipeline().liveBridge());
        const QString secondUri = test::await(test::rendererCurrentUri(_client.get(), _renderer));
        // A live stream is addressed by the pipeline's session id and not by the item's id, as the
        // direct play URL was.
        QCOMPARE(QUrl(secondUri).path(),
            u"/stream/%1/video.ts"_s.arg(*_rig->pipeline().currentSessionId()));
        // Autoplay moves the playlist's active item along with the cast.
        QCOMPARE(rigged->playlist.state.activeItemId, std::optional(_mkv.id));
        // Playing, so the display advances between the renderer's reports.
        QVERIFY(session.isPositionTickerRunning());
        QTRY_VERIFY_WITH_TIMEOUT(session.state().position >= 1s, 5000);
        // The live stream has no length of its own: the display takes the probed length of the
        // second clip (not the first clip's) and runs past the first clip's 3 s.
        QCOMPARE(session.state().duration, std::chrono::microseconds(*_mkv.duration));
        QTRY_VERIFY_WITH_TIMEOUT(session.state().position > 3s, 5000);

        test::await(session.stop(), 20s);
        // From here on nothing is retried: once the awaited stop completes, the session, the
        // renderer, the pipeline, FFmpeg and the storage all have to be at rest already.
        QCOMPARE(session.state().status, CastPlaybackStatus::idle);
        QVERIFY(!session.state().activeMediaId);
        QVERIFY(!session.isPositionTickerRunning());
        QCOMPARE(test::await(test::rendererTransportState(_client.get(), _renderer)), u"STOPPED"_s);
        QVERIFY(!_rig->pipeline().currentSessionId());
        QVERIFY(!_rig->pipeline().liveBridge());
        QVERIFY(!_rig->ffmpeg().isProcessRunning());
        QCOMPARE(storageEntries(), QStringList());
    }

    // Seeking in the live stream: the stream is made again from the position under a new
    // URL, the renderer plays it, the shown time is the film's, and the renderer's stop on the
    // stream it left never shows as the end of the cast.
    void seekOnTheLiveStreamPlaysFromThereOnTheRenderer()
    {
        QString error;
        // The option -g 25 limits the distance between keyframes to 25 frames, so a stream begun
        // again at 12 s finds one close by.
        const auto clip = test::makeClip(
            u"session_long.mkv"_s, test::h264AacClipArguments(20) << u"-g"_s << u"25"_s, &error);
        QVERIFY2(clip, qPrintable(error));
        const auto film = probedItem(u"c9d0e1f2"_s, *clip);
        QVERIFY(film);
        const auto rigged = _rig->session({ .items = { *film }, .receiver = _renderer });
        PlaybackSessionNotifier& session = *rigged->session;

        test::await(session.castItem(), 30s);
        QTRY_COMPARE_WITH_TIMEOUT(session.state().status, CastPlaybackStatus::playing, 15000);
        QVERIFY(session.state().isSeekable);
        const QString before = test::await(test::rendererCurrentUri(_client.get(), _renderer));
        // The path shows that this item goes out as a live stream; a file under /media/ would not
        // exercise the restart at all.
        QVERIFY(before.contains(u"/stream/"_s));

        // Marks where the seek begins in the list of states, so that the check at the end looks
        // only at what was published after it.
        const qsizetype seekedAt = rigged->published.size();
        test::await(session.seek(12s), 30s);
        // The session may still say playing from before the seek, so the renderer must also have
        // moved to another URL.
        QTRY_VERIFY_WITH_TIMEOUT(session.state().status == CastPlaybackStatus::playing
                && test::await(test::rendererCurrentUri(_client.get(), _renderer)) != before,
            15000);
        const QString after = test::await(test::rendererCurrentUri(_client.get(), _renderer));
        QCOMPARE(
            QUrl(after).path(), u"/stream/%1/video.ts"_s.arg(*_rig->pipeline().currentSessionId()));
        // The renderer counts from the start of the new stream; the session from the film's.
        const auto relTime = DlnaCastController::_parseDlnaTime(test::elementText(
            test::await(test::askRenderer(_client.get(), *_renderer.avTransportControlUrl,
                DlnaCastController::avTransportServiceType, u"GetPositionInfo"_s,
                u"<InstanceID>0</InstanceID>"_s)),
            u"RelTime"_s));
        // A renderer counting in film time would report 12 s or more; less than 8 s shows that it
        // counts from the start of the new stream. An answer that cannot be parsed fails here too.
        QVERIFY(relTime && *relTime < 8s);
        // Reaching 13 s shows the position moving on from the 12 s sought. The upper bound is the
        // film's length, which would be passed if the offset were added twice: 12 + 12 + 1 gives
        // 25 s.
        QTRY_VERIFY_WITH_TIMEOUT(session.state().position >= 13s, 5000);
        QVERIFY(session.state().position < 20s);
        const QList<CastSessionState> seen = rigged->published.mid(seekedAt);
        // A stop reported for the old stream would surface as idle, finished or an end reason, so
        // none of these may appear even for a moment.
        QVERIFY(std::none_of(seen.cbegin(), seen.cend(), [](const CastSessionState& s) {
            return s.status == CastPlaybackStatus::idle || s.status == CastPlaybackStatus::error
                || s.status == CastPlaybackStatus::finished || s.endReason.has_value();
        }));

        test::await(session.stop(), 20s);
        QCOMPARE(test::await(test::rendererTransportState(_client.get(), _renderer)), u"STOPPED"_s);
        QVERIFY(!_rig->pipeline().currentSessionId());
    }

    // Forty readers on another host of the renderer's network open the live stream and stop
    // reading: the server lets in that host's share and answers the others 503, the
    // television's stream flows on past them, and the server still answers meanwhile.
    void stalledReadersOfTheLiveStreamDoNotHoldTheTelevisionBack()
    {
        // Keeps the first three numbers of the renderer's address and puts 3 last, which gives the
        // swarm an address of its own on the same /24 network. The server's share is counted per
        // address, so the swarm does not use up the television's.
        const QString swarmAddress = _network->address(rendererSide).section(u'.', 0, 2) + u".3"_s;
        const QString veth = _network->interfaceName(rendererSide);
        QCOMPARE(_network->run(rendererSide,
                     { u"ip"_s, u"addr"_s, u"add"_s, swarmAddress + u"/24"_s, u"dev"_s, veth }),
            0);
        // A failed check returns from the test early; the guard takes the address off again on
        // that way out as well.
        const auto removeAddress = qScopeGuard([&] {
            _network->run(rendererSide,
                { u"ip"_s, u"addr"_s, u"del"_s, swarmAddress + u"/24"_s, u"dev"_s, veth });
        });

        const auto rigged = _rig->session({ .items = { _mkv }, .receiver = _renderer });
        PlaybackSessionNotifier& session = *rigged->session;
        test::await(session.castItem(), 30s);
        QTRY_COMPARE_WITH_TIMEOUT(session.state().status, CastPlaybackStatus::playing, 15000);
        // Taken from the renderer, so the swarm opens the very stream the television is playing.
        const QUrl stream(test::await(test::rendererCurrentUri(_client.get(), _renderer)));
        QVERIFY2(stream.path().startsWith(u"/stream/"_s), qPrintable(stream.path()));

        // Tiny receive windows: each stops the server's sending after a few kilobytes.
        constexpr int swarmSize = 40;
        // Owns the sockets. It is declared after the guard and so destroyed before it, which
        // closes the connections while their address still exists.
        std::vector<std::unique_ptr<QTcpSocket>> swarm;
        QString error;
        // A socket stays in the network namespace where it was created, so the thread crosses over
        // to make these and they remain on the renderer's side afterwards.
        QVERIFY(_network->leave());
        QVERIFY2(_network->enter(rendererSide, &error), qPrintable(error));
        for (int i = 0; i < swarmSize; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            // Once 4096 bytes lie unread in Qt's buffer, the socket takes no more from the system,
            // and the test never reads them out.
            socket->setReadBufferSize(4096);
            // Binding first fixes the source address. A socket that cannot bind is never
            // connected, and the check that all are connected then fails.
            if (socket->bind(QHostAddress(swarmAddress)))
                socket->connectToHost(_network->address(testSide), *_rig->server().port());
            swarm.push_back(std::move(socket));
        }
        QVERIFY(_network->leave());
        // Back on the test side before anything else is opened; the connections already begun
        // carry on from where they were made.
        QVERIFY2(_network->enter(testSide, &error), qPrintable(error));
        QTRY_VERIFY(std::all_of(swarm.cbegin(), swarm.cend(),
            [](const auto& socket) { return socket->state() == QAbstractSocket::ConnectedState; }));
        const QByteArray request = "GET " + stream.path().toUtf8() + " HTTP/1.1\r\nHost: x\r\n\r\n";
        for (const auto& socket : swarm)
            socket->write(request);
        // "HTTP/1.1 200" is exactly 12 characters, so that many bytes settle the status. Peeking
        // leaves them in the buffer, which lets the count be repeated and keeps the readers
        // stalled.
        const auto statuses = [&swarm](int status) {
            return std::count_if(swarm.cbegin(), swarm.cend(), [status](const auto& socket) {
                return socket->peek(12) == "HTTP/1.1 " + QByteArray::number(status);
            });
        };
        // The sum reaches 40 only when every reader has its answer; the number let in is compared
        // after that, so it cannot be read halfway.
        QTRY_COMPARE_WITH_TIMEOUT(statuses(200) + statuses(503), swarmSize, 5000);
        QCOMPARE(statuses(200), HttpListener::defaultMaxConnectionsPerAddress);

        // The television plays on while the swarm holds on (the swarm came at its start).
        QTRY_VERIFY_WITH_TIMEOUT(session.state().position > 2s, 8000);
        // A new connection from the test's own address, which has to get its answer while the
        // admitted readers still hold theirs.
        QCOMPARE(test::httpGet(u"http://%1:%2/health"_s.arg(_network->address(testSide))
                                   .arg(*_rig->server().port()))
                     .status,
            200);
        // The swarm is still connected here, so the stop also has to complete with stalled readers
        // on the stream.
        test::await(session.stop(), 20s);
        QCOMPARE(test::await(test::rendererTransportState(_client.get(), _renderer)), u"STOPPED"_s);
    }

    // An item left off 12 s in begins there: a renderer cannot be told where to begin, so the
    // seek follows its first PLAYING, and what the bar shows is what the renderer reports.
    // Stopped a second later, it is still within its first 30 s: nothing is kept.
    void resumingSeeksOnceTheRendererPlays()
    {
        // The long clip is 20 s, so beginning at 12 s leaves 8 s for the checks before it ends.
        const auto rigged = _rig->session(
            { .items = { _long.copyWith({ .resumePosition = 12s }) }, .receiver = _renderer });
        PlaybackSessionNotifier& session = *rigged->session;
        const test::MemoryPlaylist& playlist = rigged->playlist;
        // Gives -1 s when the answer holds no readable time, so the waiting below simply tries
        // again.
        const auto relTime = [this] {
            const QString text = test::elementText(
                test::await(test::askRenderer(_client.get(), *_renderer.avTransportControlUrl,
                    DlnaCastController::avTransportServiceType, u"GetPositionInfo"_s,
                    u"<InstanceID>0</InstanceID>"_s)),
                u"RelTime"_s);
            return DlnaCastController::_parseDlnaTime(text).value_or(-1s);
        };

        test::await(session.castItem(), 30s);
        QTRY_COMPARE_WITH_TIMEOUT(session.state().status, CastPlaybackStatus::playing, 15000);
        QCOMPARE(session.state().resumedFrom, std::optional<std::chrono::microseconds>(12s));
        // Playing from the beginning would take 12 s to get here, more than the 10 s allowed, so
        // passing needs the seek to have reached the renderer.
        QTRY_VERIFY_WITH_TIMEOUT(relTime() >= 12s, 10000);
        QVERIFY(session.state().position >= 12s);
        // The renderer's next report agrees with the bar (within a poll and a tick).
        QTRY_VERIFY_WITH_TIMEOUT(session.state().position >= 13s, 5000);
        // The two values are read one after the other and not at the same instant, which the 3 s
        // tolerance below takes into account.
        const auto shown = session.state().position;
        const auto reported = relTime();
        QVERIFY2(std::chrono::abs(shown - reported) <= 3s,
            qPrintable(u"%1 / %2"_s.arg(shown.count()).arg(reported.count())));

        test::await(session.stop(), 20s);
        // The playlist was told once, and what it was told is that there is no position: the 12 s
        // the item came with are cleared and not merely left alone.
        QCOMPARE(playlist.keptResumePositions, 1);
        QCOMPARE(playlist.state.items.first().resumePosition, std::nullopt);
    }

    // Renderers that read captions from a response header of the medium (Samsung) learn the
    // SRT form of the cast's subtitle, at the address they reached us on.
    void subtitleIsAnnouncedToRenderersThatAskForCaptions()
    {
        MediaTrack track;
        track.id = u"ext-dlna"_s;
        track.label = u"Français"_s;
        track.externalFilePath = QDir(test::mediaClips().directory).filePath(u"subtitles.srt"_s);
        // The selection names the track by id, so it has to be the id of the one track in the
        // list.
        const MediaItem item = _mp4.copyWith(
            { .subtitleTracks = QList<MediaTrack> { track }, .selectedSubtitleTrackId = track.id });
        const auto rigged = _rig->session({ .items = { item }, .receiver = _renderer });
        PlaybackSessionNotifier& session = *rigged->session;

        test::await(session.castItem(), 30s);
        QTRY_COMPARE_WITH_TIMEOUT(session.state().status, CastPlaybackStatus::playing, 15000);
        const QString uri = test::await(test::rendererCurrentUri(_client.get(), _renderer));
        // The test sends the request a captions-aware renderer would send, since gmediarender is
        // not relied on to ask. HEAD is enough, because the answer is in the headers.
        QNetworkRequest request { QUrl(uri) };
        request.setRawHeader("getcaptionInfo.sec", "1");
        QNetworkReply* reply = _client->head(request);
        // Waits by running the event loop, which the reply needs in order to finish.
        QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
        // A missing header gives an empty URL, whose path then fails the pattern below.
        const QUrl caption(QString::fromUtf8(reply->rawHeader("CaptionInfo.sec")));
        reply->deleteLater();
        QVERIFY2(QRegularExpression(u"^/subtitles/[0-9a-f]{32}\\.srt$"_s)
                     .match(caption.path())
                     .hasMatch(),
            qPrintable(caption.path()));
        QCOMPARE(caption.host(), _network->address(testSide));
        // Fetching the address shows that it is really served; the arrow looked for in the body
        // separates the start and end times of an SRT cue.
        const test::HttpResult srt = test::httpGet(caption.toString());
        QCOMPARE(srt.status, 200);
        QVERIFY2(srt.body.contains("-->"), srt.body.constData());

        test::await(session.stop(), 20s);
        QCOMPARE(test::await(test::rendererTransportState(_client.get(), _renderer)), u"STOPPED"_s);
    }

    // Uses a server and pipeline of its own in place of the rig's, because the rig's resolver
    // knows only the address the renderer can reach.
    void urlsUseTheAddressOfTheRouteTowardsTheRenderer()
    {
        // A second network on this computer whose address the resolver prefers, but which
        // the renderer cannot reach: only the route towards the renderer gives a usable URL.
        const QString other = u"lvo%1"_s.arg(QCoreApplication::applicationPid() % 1000000);
        // The names carry the process id, cut to six digits: "lvo", six digits and "p" make 10
        // characters at most, within the 15 Linux allows for an interface name.
        const QString otherPeer = other + u'p';
        // The remainder plus one lies between 1 and 250, a valid part of an address: process 1234
        // gives 234 + 1 = 235.
        const QString unreachable
            = u"10.201.%1.1"_s.arg(QCoreApplication::applicationPid() % 250 + 1);
        // Run in order, as each command needs what came before: the pair is created, then one end
        // gets its address, then both ends go up, without which a veth link carries nothing.
        const QList<QStringList> commands {
            { u"ip"_s, u"link"_s, u"add"_s, other, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s,
                otherPeer },
            { u"ip"_s, u"addr"_s, u"add"_s, unreachable + u"/24"_s, u"dev"_s, other },
            { u"ip"_s, u"link"_s, u"set"_s, other, u"up"_s },
            { u"ip"_s, u"link"_s, u"set"_s, otherPeer, u"up"_s },
        };
        for (const QStringList& command : commands)
            QCOMPARE(_network->run(testSide, command), 0);

        LocalIpResolver resolver([other, unreachable] {
            return std::vector<NetworkInterfaceAddresses> { { other, { unreachable } } };
        });
        // Port 0 lets the system choose a free one, so this server can run beside the rig's.
        LocalHttpServer server(&resolver, quint16(0));
        const LocalServerStatus status = test::await(server.start());
        // Makes sure the trap is set: if the server had not settled on the unreachable address,
        // the host check further down would prove nothing.
        QCOMPARE(status.host, std::optional(unreachable));
        // Tied to the server above, while FFmpeg and the storage are still the rig's.
        HlsPipelineManager pipeline(_rig->ffmpeg(), server, _rig->storage());

        const auto rigged = _rig->session(
            { .items = { _mp4 }, .receiver = _renderer, .server = &server, .pipeline = &pipeline });
        PlaybackSessionNotifier& session = *rigged->session;
        test::await(session.castItem(), 30s);
        QTRY_COMPARE_WITH_TIMEOUT(session.state().status, CastPlaybackStatus::playing, 15000);
        const QString uri = test::await(test::rendererCurrentUri(_client.get(), _renderer));
        QCOMPARE(QUrl(uri).host(), _network->address(testSide));
        // The server's own status keeps the resolver's choice.
        QCOMPARE(server.baseUrl().value_or(QString()).contains(unreachable), true);
        // Real playback, not a PLAYING report for a file the renderer could not read.
        const auto relTime = [this] {
            return test::elementText(
                test::await(test::askRenderer(_client.get(), *_renderer.avTransportControlUrl,
                    DlnaCastController::avTransportServiceType, u"GetPositionInfo"_s,
                    u"<InstanceID>0</InstanceID>"_s)),
                u"RelTime"_s);
        };
        // The time is compared as text, since any change within 5 s is enough to show that the
        // renderer is playing.
        const QString firstRelTime = relTime();
        QTRY_VERIFY_WITH_TIMEOUT(relTime() != firstRelTime, 5000);
        // The session goes first, while the server it casts from is still running.
        test::await(session.stop(), 20s);
        test::await(server.stop());
    }
};

QTEST_MAIN(TestPlaybackSessionDlna)
#include "tst_playback_session_dlna.moc"
