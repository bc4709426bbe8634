#include "core/utils/notifier.h"
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/streaming_engine/application/hls_pipeline_manager.h"
#include "features/streaming_engine/data/desktop_ffmpeg_backend.h"
#include "l10n/app_localizations.h"

#include "support/await.h"
#include "support/delaying_tcp_proxy.h"
#include "support/fake_airplay_receiver.h"
#include "support/fake_cast_receiver.h"
#include "support/log_capture.h"
#include "support/media_clips.h"
#include "support/network_namespace.h"
#include "support/session_rig.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
constexpr auto watchdogLimit = 1500ms;

// A receiver whose player never gets past buffering, for every request.
QJsonArray neverPlays()
{
    return QJsonArray { QJsonArray {
        QJsonObject { { u"mediaSessionId"_s, 1 }, { u"playerState"_s, u"BUFFERING"_s } } } };
}

} // namespace

// The playback session against the fake Cast v2 receiver (a separate process on loopback) and
// the fake AirPlay receiver (in this process), with the real server, FFmpeg pipeline and
// temporary storage: the start-up guards (rejection, watchdog), AirPlay's refusals, controller
// reuse, volume, subtitles, a machine without FFmpeg and the errors of the first steps.
class TestPlaybackSession : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::SessionRig> _rig;
    MediaItem _mp4;

    // On the rig's backend and pipeline unless others are given.
    std::unique_ptr<test::RiggedSession> makeFixture(QList<MediaItem> items,
        std::optional<TvReceiver> receiver, MediaBackend* backend = nullptr,
        HlsPipelineManager* pipeline = nullptr)
    {
        return _rig->session({ .items = std::move(items),
            .receiver = std::move(receiver),
            .timing = PlaybackSessionTiming { .startupWatchdog = watchdogLimit },
            .backend = backend,
            .pipeline = pipeline });
    }

    static TvReceiver castReceiver(const test::FakeCastReceiver& fake, const QString& name)
    {
        return TvReceiver::make(name, u"127.0.0.1"_s, fake.port(), CastProtocolType::googleCast);
    }

    static QList<test::FakeCastReceiver::Event> loads(const test::FakeCastReceiver& fake)
    {
        QList<test::FakeCastReceiver::Event> found;
        for (const auto& event : fake.received()) {
            if (event.type() == u"LOAD")
                found << event;
        }
        return found;
    }

    static QString loadedContentType(const test::FakeCastReceiver::Event& load)
    {
        return load.json.value(u"media"_s).toObject().value(u"contentType"_s).toString();
    }

    void startFake(test::FakeCastReceiver& fake, const QStringList& flags,
        const std::optional<QJsonArray>& script = std::nullopt)
    {
        QString error;
        QVERIFY2(fake.start(flags, &error, script), qPrintable(error));
    }

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty(), "ffmpeg not installed");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"openssl"_s).isEmpty(), "openssl not installed");
        const test::MediaClips& clips = test::mediaClips();
        QVERIFY2(clips.ready(), qPrintable(clips.error));

        // No LAN address: the server announces loopback, where the fake receiver lives.
        _rig = std::make_unique<test::SessionRig>();
        QString error;
        QVERIFY2(_rig->start(&error), qPrintable(error));

        const auto mp4 = _rig->probedItem(u"c0ffee01"_s, clips.h264AacMp4, u"Clip"_s);
        QVERIFY(mp4);
        _mp4 = *mp4;
    }

    void cleanupTestCase() { _rig.reset(); }

    void cleanup()
    {
        if (_rig)
            _rig->purge();
    }

    void aRejectedLoadRetriesOnceInCompatibilityModeThenFails()
    {
        test::FakeCastReceiver fake;
        startFake(fake, { u"load-failed"_s });
        auto f = makeFixture({ _mp4 }, castReceiver(fake, u"Fake Cast"_s));

        test::await(f->session->castItem(), 60s);
        QTRY_COMPARE_WITH_TIMEOUT(f->session->state().status, CastPlaybackStatus::error, 30000);
        QCOMPARE(f->session->state().errorCode, std::optional(CastErrorCode::tvRejectedMedia));
        // The direct file first, then the universal re-encoding over HLS, and no third try.
        QTRY_COMPARE(loads(fake).size(), 2);
        QCOMPARE(loadedContentType(loads(fake)[0]), u"video/mp4"_s);
        QCOMPARE(loadedContentType(loads(fake)[1]), u"application/vnd.apple.mpegurl"_s);
        QVERIFY(f->session->currentPlan()->isCompatibilityFallback);
        QVERIFY(
            std::any_of(f->published.cbegin(), f->published.cend(), [](const CastSessionState& s) {
                return s.status == CastPlaybackStatus::buffering && s.isCompatibilityFallback;
            }));
        QTest::qWait(500);
        QCOMPARE(loads(fake).size(), 2);
    }

    // Stop pressed while the TLS connection to a slow receiver is still being made (every
    // chunk held 250 ms on the way): once the connection is up, nothing is launched or loaded
    // on the receiver, and the session stays stopped.
    void aStopWhileConnectingToASlowReceiverStaysStopped()
    {
        test::FakeCastReceiver fake;
        startFake(fake, {});
        test::DelayingTcpProxy proxy(QHostAddress::LocalHost, fake.port(), 250ms);
        QVERIFY(proxy.listen());
        auto f = makeFixture({ _mp4 },
            TvReceiver::make(
                u"Lent"_s, u"127.0.0.1"_s, proxy.port(), CastProtocolType::googleCast));

        test::StartedTask casting(f->session->castItem());
        QTRY_COMPARE_WITH_TIMEOUT(proxy.connectionCount(), 1, 20000);
        test::await(f->session->stop());
        casting.await(30s);
        // The connection was completed (its status query went through), and what would have
        // followed it had time to pass the slow network too.
        QVERIFY2(fake.waitFor(
                     [&fake] {
                         const auto received = fake.received();
                         return std::any_of(received.cbegin(), received.cend(),
                             [](const auto& event) { return event.type() == u"GET_STATUS"; });
                     },
                     20s),
            qPrintable(fake.transcript()));
        QTest::qWait(2000);
        const auto received = fake.received();
        QVERIFY(std::none_of(received.cbegin(), received.cend(), [](const auto& event) {
            return event.type() == u"LAUNCH" || event.type() == u"LOAD";
        }));
        QCOMPARE(f->session->state().status, CastPlaybackStatus::idle);
        QVERIFY(!f->session->state().errorCode);
        QVERIFY(!f->session->isStartupWatchdogArmed());
    }

    void aReceiverThatNeverPlaysTriggersTheWatchdogOnce()
    {
        test::FakeCastReceiver fake;
        startFake(fake, {}, neverPlays());
        auto f = makeFixture({ _mp4 }, castReceiver(fake, u"Fake Cast"_s));
        test::LogCapture logs;

        test::await(f->session->castItem(), 60s);
        QVERIFY(f->session->isStartupWatchdogArmed());
        QTRY_COMPARE_WITH_TIMEOUT(loads(fake).size(), 2, 20000);
        QVERIFY(logs.contains(u"lumivane.PlaybackSession"_s,
            u"La lecture n'a pas démarré sous 1.5s sur Fake Cast : repli automatique H.264 + AAC."_s));
        QCOMPARE(loadedContentType(loads(fake)[1]), u"application/vnd.apple.mpegurl"_s);
        QVERIFY(
            std::any_of(f->published.cbegin(), f->published.cend(), [](const CastSessionState& s) {
                return s.status == CastPlaybackStatus::buffering && s.isCompatibilityFallback;
            }));
        // The compatibility attempt arms no watchdog of its own: it stays buffering.
        QTRY_VERIFY(!f->session->isStartupWatchdogArmed());
        QTest::qWait(int(watchdogLimit.count() * 2));
        QCOMPARE(loads(fake).size(), 2);
        QCOMPARE(f->session->state().status, CastPlaybackStatus::buffering);
        QVERIFY(f->session->state().isCompatibilityFallback);
        test::await(f->session->stop());
    }

    void aStopWithinTheWindowCancelsTheWatchdog()
    {
        test::FakeCastReceiver fake;
        startFake(fake, {}, neverPlays());
        auto f = makeFixture({ _mp4 }, castReceiver(fake, u"Fake Cast"_s));
        test::LogCapture logs;

        test::await(f->session->castItem(), 60s);
        QVERIFY(f->session->isStartupWatchdogArmed());
        test::await(f->session->stop());
        QVERIFY(!f->session->isStartupWatchdogArmed());
        QTest::qWait(int(watchdogLimit.count() * 3 / 2));
        QCOMPARE(loads(fake).size(), 1);
        QVERIFY(!logs.containsFragment(u"lumivane.PlaybackSession"_s, u"n'a pas démarré"_s));
        QVERIFY(std::none_of(f->published.cbegin(), f->published.cend(),
            [](const CastSessionState& s) { return s.isCompatibilityFallback; }));
    }

    // What the user is shown when an AirPlay receiver refuses "/play": pairing demanded is
    // final, any other refusal earns the one compatibility attempt before it is shown.
    void airPlayRefusals_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<CastErrorCode>("code");
        QTest::addColumn<int>("plays");
        QTest::newRow("401 pairing") << 401 << CastErrorCode::airPlayPinRequired << 1;
        QTest::newRow("403 pairing") << 403 << CastErrorCode::airPlayPinRequired << 1;
        QTest::newRow("500 rejection") << 500 << CastErrorCode::tvRejectedMedia << 2;
    }

    void airPlayRefusals()
    {
        QFETCH(int, httpStatus);
        QFETCH(CastErrorCode, code);
        QFETCH(int, plays);
        test::FakeAirPlayReceiver fake;
        QVERIFY(fake.listen());
        fake.script("/play", { { .status = httpStatus } });
        auto f = makeFixture({ _mp4 },
            TvReceiver::make(
                u"Apple TV"_s, u"127.0.0.1"_s, fake.port(), CastProtocolType::airPlay));

        test::await(f->session->castItem(), 60s);
        QTRY_COMPARE_WITH_TIMEOUT(f->session->state().status, CastPlaybackStatus::error, 30000);
        const CastSessionState& state = f->session->state();
        QCOMPARE(state.errorCode, std::optional(code));
        const AppLocalizations english = AppLocalizations::load(u"en");
        const QString shown = english.errorMessage(*state.errorCode, state.errorArg);
        if (code == CastErrorCode::airPlayPinRequired)
            QVERIFY2(shown.contains(u"AirPlay pairing code"_s), qPrintable(shown));
        // Nothing more is tried once the error is shown.
        QTest::qWait(500);
        const auto requests = fake.requestsFor("/play");
        QCOMPARE(requests.size(), plays);
        QVERIFY(requests[0].body.contains("/media/"));
        const bool retried = std::any_of(
            f->published.cbegin(), f->published.cend(), [](const CastSessionState& s) {
                return s.status == CastPlaybackStatus::buffering && s.isCompatibilityFallback;
            });
        QCOMPARE(retried, plays == 2);
        if (plays == 2)
            QVERIFY(requests[1].body.contains("/index.m3u8"));
        QVERIFY(!_rig->pipeline().currentSessionId());
    }

    // A file that needs remuxing or re-encoding is sent as it is when this machine has no
    // FFmpeg, and a receiver's refusal then ends the cast: without FFmpeg there is no
    // compatibility attempt to make.
    void withoutFfmpegTheFileIsSentAsItIs_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("receiver plays it") << true;
        QTest::newRow("receiver refuses it") << false;
    }

    void withoutFfmpegTheFileIsSentAsItIs()
    {
        QFETCH(bool, accepted);
        const QString nowhere = _rig->scratch().filePath(u"no-ffmpeg"_s);
        QVERIFY(QDir().mkpath(nowhere));
        DesktopFfmpegBackend missing(DesktopFfmpegBackend::Options {
            .applicationDirectory = nowhere, .searchPaths = { nowhere } });
        QVERIFY(!test::await(missing.isAvailable()));
        HlsPipelineManager pipeline(missing, _rig->server(), _rig->storage());

        MediaItem mkv;
        mkv.id = u"c0ffee02"_s;
        mkv.filePath = test::mediaClips().hevcAc3Mkv;
        mkv.title = u"Film"_s;
        const auto probe = test::await(_rig->pipeline().probeFile(mkv.filePath));
        QVERIFY(probe);
        mkv = probe->applyTo(mkv);

        test::FakeCastReceiver fake;
        startFake(fake, accepted ? QStringList {} : QStringList { u"load-failed"_s });
        auto f = makeFixture({ mkv }, castReceiver(fake, u"Salon"_s), &missing, &pipeline);
        test::LogCapture logs;

        test::await(f->session->castItem(), 60s);
        // The plan still says what the file needs; what is sent is the file itself.
        const auto mode = f->session->currentPlan()->mode;
        QVERIFY(mode == StreamingMode::remux || mode == StreamingMode::transcode);
        QVERIFY(logs.contains(u"lumivane.PlaybackSession"_s,
            u"FFmpeg indisponible sur cet appareil : repli Direct Play pour \"Film\"."_s));
        QTRY_COMPARE_WITH_TIMEOUT(f->session->state().status,
            accepted ? CastPlaybackStatus::playing : CastPlaybackStatus::error, 10000);
        if (!accepted)
            QCOMPARE(f->session->state().errorCode, std::optional(CastErrorCode::tvRejectedMedia));
        QTest::qWait(500);
        QCOMPARE(loads(fake).size(), 1);
        const QJsonObject media = loads(fake).first().json.value(u"media"_s).toObject();
        QVERIFY(media.value(u"contentId"_s).toString().contains(u"/media/c0ffee02/"_s));
        QCOMPARE(media.value(u"contentType"_s).toString(), u"video/x-matroska"_s);
        QVERIFY(!missing.isProcessRunning());
        QVERIFY(!pipeline.currentSessionId());
        QVERIFY(std::none_of(f->published.cbegin(), f->published.cend(),
            [](const CastSessionState& s) { return s.isCompatibilityFallback; }));
        test::await(f->session->stop());
    }

    void castingAgainReusesTheConnectionAndAnotherReceiverReplacesIt()
    {
        test::FakeCastReceiver first;
        startFake(first, {});
        auto f = makeFixture({ _mp4 }, castReceiver(first, u"Salon"_s));

        test::await(f->session->castItem(), 60s);
        QTRY_COMPARE_WITH_TIMEOUT(f->session->state().status, CastPlaybackStatus::playing, 10000);
        CastController* controller = f->session->controller();
        test::await(f->session->castItem(), 60s);
        QTRY_COMPARE_WITH_TIMEOUT(f->session->state().status, CastPlaybackStatus::playing, 10000);
        QCOMPARE(f->session->controller(), controller);
        QTRY_COMPARE(loads(first).size(), 2);
        QCOMPARE(first.count(u"connection"_s), 1);

        test::FakeCastReceiver second;
        startFake(second, {});
        f->receiver = castReceiver(second, u"Chambre"_s);
        test::await(f->session->castItem(), 60s);
        QTRY_COMPARE_WITH_TIMEOUT(f->session->state().status, CastPlaybackStatus::playing, 10000);
        QVERIFY(first.waitFor([&first] { return first.count(u"closed"_s) == 1; }));
        QTRY_COMPARE(loads(second).size(), 1);
        test::await(f->session->stop());
    }

    void muteRestoresTheLastAudibleVolume()
    {
        test::FakeCastReceiver fake;
        startFake(fake, {});
        auto f = makeFixture({ _mp4 }, castReceiver(fake, u"Salon"_s));
        test::await(f->session->castItem(), 60s);
        QTRY_COMPARE_WITH_TIMEOUT(f->session->state().status, CastPlaybackStatus::playing, 10000);

        test::await(f->session->setVolume(0.4));
        test::await(f->session->toggleMute());
        QCOMPARE(f->session->state().volume, 0.0);
        test::await(f->session->toggleMute());
        QCOMPARE(f->session->state().volume, 0.4);
        // Set to zero with the slider: unmute still returns to the last audible volume.
        test::await(f->session->setVolume(0.0));
        test::await(f->session->toggleMute());
        QCOMPARE(f->session->state().volume, 0.4);
        // The receiver was told, not only the display.
        QVERIFY(fake.waitFor([&fake] {
            const auto received = fake.received();
            return std::count_if(received.cbegin(), received.cend(), [](const auto& event) {
                return event.type() == u"SET_VOLUME";
            }) >= 5;
        }));
        test::await(f->session->stop());
    }

    void aSeekInAConvertedFilePlaysTheSegmentAtTheTarget()
    {
        // 40 s that need a remux for a Cast receiver: the whole film is in the playlist from
        // the first LOAD, so a seek far past what was made finds its segment.
        QStringList arguments = test::h264AacClipArguments(40);
        arguments << u"-g"_s << u"50"_s;
        QString error;
        const std::optional<QString> clip = test::makeClip(u"seek40.mkv"_s, arguments, &error);
        QVERIFY2(clip, qPrintable(error));
        const auto probed = _rig->probedItem(u"c0ffee40"_s, *clip, u"Film"_s);
        QVERIFY(probed);
        // Resumed at 25 s: the first segments are made there, where LOAD tells the player to
        // begin, not at the start of the film.
        const auto item = probed->copyWith({ .resumePosition = 25s });
        test::FakeCastReceiver fake;
        startFake(fake, { u"fetch-media"_s });
        auto f = makeFixture({ item }, castReceiver(fake, u"Salon"_s));
        test::await(f->session->castItem(), 60s);
        QTRY_COMPARE_WITH_TIMEOUT(f->session->state().status, CastPlaybackStatus::playing, 10000);
        const VodHlsSession* vod = _rig->pipeline().vodSession();
        QVERIFY(vod);
        const auto fetched = [&](int index) {
            return fake.waitFor(
                [&] {
                    return std::any_of(
                        fake.events().cbegin(), fake.events().cend(), [&](const auto& e) {
                            return e.event == u"fetched"
                                && e.json.value(u"url"_s).toString().endsWith(
                                    u"/"_s + HlsSegmentPlan::segmentName(index))
                                && e.json.value(u"status"_s).toInt() == 200
                                && e.json.value(u"bytes"_s).toInt() > 188;
                        });
                },
                20s);
        };
        const int resumed = vod->segments().indexAt(25s);
        QVERIFY(resumed > 0);
        QCOMPARE(vod->runFirstIndex(), std::optional<int>(resumed));
        QVERIFY2(fetched(resumed), qPrintable(fake.transcript()));
        QCOMPARE(vod->runsStarted(), 1);
        test::await(f->session->seek(33s));
        const int target = vod->segments().indexAt(33s);
        QVERIFY(target > 0);
        QVERIFY2(fetched(target), qPrintable(fake.transcript()));
        QVERIFY(vod->isWritten(target));
        test::await(f->session->stop());
    }

    // A file with no keyframe index (MPEG-TS) gets the growing playlist, which holds only what
    // FFmpeg has written from the start: its resume position is not sent to the receiver, which
    // would wait there for segments that come much later, and no resume is offered.
    void aGrowingPlaylistBeginsAtTheStartEvenWhenResumed()
    {
        QString error;
        const std::optional<QString> clip
            = test::makeClip(u"noindex.ts"_s, test::h264AacClipArguments(8), &error);
        QVERIFY2(clip, qPrintable(error));
        const auto probed = _rig->probedItem(u"c0ffee41"_s, *clip, u"Sans index"_s);
        QVERIFY(probed);
        const auto item = probed->copyWith({ .resumePosition = 5s });
        test::FakeCastReceiver fake;
        startFake(fake, {});
        auto f = makeFixture({ item }, castReceiver(fake, u"Salon"_s));
        test::await(f->session->castItem(), 60s);
        QTRY_COMPARE_WITH_TIMEOUT(f->session->state().status, CastPlaybackStatus::playing, 10000);
        QCOMPARE(_rig->pipeline().vodSession(), nullptr);
        QCOMPARE(loads(fake).size(), 1);
        QCOMPARE(loadedContentType(loads(fake)[0]), u"application/vnd.apple.mpegurl"_s);
        QCOMPARE(loads(fake)[0].json.value(u"currentTime"_s).toDouble(), 0.0);
        QCOMPARE(f->session->state().resumedFrom, std::nullopt);
        test::await(f->session->stop());
    }

    void theDisplayedPositionRunsWhilePlayingOnly()
    {
        test::FakeCastReceiver fake;
        startFake(fake, {});
        auto f = makeFixture({ _mp4 }, castReceiver(fake, u"Salon"_s));
        test::await(f->session->castItem(), 60s);
        QTRY_COMPARE_WITH_TIMEOUT(f->session->state().status, CastPlaybackStatus::playing, 10000);
        QVERIFY(f->session->isPositionTickerRunning());
        // A seek shows its target at once; the display then runs on from there.
        test::await(f->session->seek(30s));
        QCOMPARE(f->session->state().position, 30s);
        QTRY_VERIFY_WITH_TIMEOUT(f->session->state().position >= 31s, 3000);
        test::await(f->session->togglePlayPause());
        QTRY_COMPARE(f->session->state().status, CastPlaybackStatus::paused);
        QVERIFY(!f->session->isPositionTickerRunning());
        test::await(f->session->stop());
    }

    // An item left off at 42 s of its 10 minutes begins there on the next cast: the Cast LOAD
    // says currentTime 42, the AirPlay "/play" body a Start-Position of 42/600; the bar shows
    // the resumed time, and the stop keeps where it got to for the cast after.
    void castingAgainResumesWhereTheItemWasLeft_data()
    {
        QTest::addColumn<CastProtocolType>("protocol");
        QTest::newRow("Cast v2") << CastProtocolType::googleCast;
        QTest::newRow("AirPlay") << CastProtocolType::airPlay;
    }

    void castingAgainResumesWhereTheItemWasLeft()
    {
        QFETCH(CastProtocolType, protocol);
        const MediaItem item = _mp4.copyWith({ .duration = 600s, .resumePosition = 42s });
        test::FakeCastReceiver cast;
        test::FakeAirPlayReceiver airPlay;
        std::optional<TvReceiver> receiver;
        if (protocol == CastProtocolType::googleCast) {
            startFake(cast, {});
            receiver = castReceiver(cast, u"Salon"_s);
        } else {
            QVERIFY(airPlay.listen());
            airPlay.script("/playback-info",
                { { .body = test::FakeAirPlayReceiver::playbackInfo(42.5, 600, 1) } });
            receiver = TvReceiver::make(u"Apple TV"_s, u"127.0.0.1"_s, airPlay.port(), protocol);
        }
        auto f = makeFixture({ item }, receiver);
        test::await(f->session->castItem(), 60s);
        QTRY_COMPARE_WITH_TIMEOUT(f->session->state().status, CastPlaybackStatus::playing, 10000);
        QCOMPARE(f->session->state().resumedFrom, std::optional<std::chrono::microseconds>(42s));
        QVERIFY2(f->session->state().position >= 42s,
            qPrintable(QString::number(f->session->state().position.count())));

        if (protocol == CastProtocolType::googleCast) {
            QCOMPARE(loads(cast).size(), 1);
            QCOMPARE(loads(cast)[0].json.value(u"currentTime"_s).toDouble(), 42.0);
            // Start over: back to the start on the receiver, and no more offer.
            test::await(f->session->startOver());
            QCOMPARE(f->session->state().resumedFrom, std::nullopt);
            QVERIFY(cast.waitFor([&cast] {
                const auto received = cast.received();
                return std::any_of(received.cbegin(), received.cend(), [](const auto& event) {
                    return event.type() == u"SEEK"
                        && event.json.value(u"currentTime"_s).toDouble() == 0.0;
                });
            }));
            test::await(f->session->seek(75s));
        } else {
            const auto plays = airPlay.requestsFor("/play");
            QCOMPARE(plays.size(), 1);
            QVERIFY2(
                plays[0].body.endsWith("\nStart-Position: 0.070000\n"), plays[0].body.constData());
            QTRY_VERIFY_WITH_TIMEOUT(f->session->state().position >= 42500ms, 5000);
        }

        test::await(f->session->stop());
        const std::optional<std::chrono::milliseconds> kept
            = f->playlist.state.items.first().resumePosition;
        QVERIFY(kept);
        const auto low = protocol == CastProtocolType::googleCast ? 75s : 42s;
        QVERIFY2(*kept >= low && *kept < low + 5s, qPrintable(QString::number(kept->count())));
    }

    // Another audio track chosen while a converted file plays: the cast goes on from where it
    // was, with that track (a new stream, loaded at the current position); the probe filling
    // in a track for an item that had none restarts nothing.
    void aNewAudioTrackContinuesFromTheCurrentPosition()
    {
        const auto probed
            = _rig->probedItem(u"c0ffee03"_s, test::mediaClips().twoAudioSrtMkv, u"Deux pistes"_s);
        QVERIFY(probed);
        QCOMPARE(probed->audioTracks.size(), 2);
        const MediaItem unchosen = probed->copyWith({ .duration = 600s });
        const MediaItem mkv
            = unchosen.copyWith({ .selectedAudioTrackId = probed->audioTracks[0].id });

        test::FakeCastReceiver fake;
        startFake(fake, {});
        NotifierBase playlistChanges;
        auto f = _rig->session({ .items = { unchosen },
            .receiver = castReceiver(fake, u"Salon"_s),
            .timing = PlaybackSessionTiming { .startupWatchdog = watchdogLimit },
            .adjust = [&playlistChanges](PlaybackSessionNotifier::Dependencies& dependencies) {
                dependencies.playlistChanges = &playlistChanges;
            } });
        test::await(f->session->castItem(), 60s);
        QTRY_COMPARE_WITH_TIMEOUT(f->session->state().status, CastPlaybackStatus::playing, 20000);
        QCOMPARE(loads(fake).size(), 1);

        f->playlist.setItems({ mkv });
        Q_EMIT playlistChanges.changed();
        test::await(f->session->seek(45s));
        QTest::qWait(100);
        QCOMPARE(loads(fake).size(), 1);

        f->playlist.setItems({ mkv.copyWith({ .selectedAudioTrackId = mkv.audioTracks[1].id }) });
        Q_EMIT playlistChanges.changed();
        QTRY_COMPARE_WITH_TIMEOUT(loads(fake).size(), 2, 20000);
        const double restartedAt = loads(fake)[1].json.value(u"currentTime"_s).toDouble();
        QVERIFY2(
            restartedAt >= 45.0 && restartedAt < 48.0, qPrintable(QString::number(restartedAt)));
        QCOMPARE(loadedContentType(loads(fake)[1]), u"application/vnd.apple.mpegurl"_s);
        QCOMPARE(f->session->currentPlan()->audioStreamIndex, mkv.audioTracks[1].streamIndex);
        QTRY_COMPARE_WITH_TIMEOUT(f->session->state().status, CastPlaybackStatus::playing, 20000);
        QVERIFY(f->session->state().position >= 45s);
        // A restart at the current position is no resume to offer.
        QCOMPARE(f->session->state().resumedFrom, std::nullopt);
        test::await(f->session->stop());
    }

    void subtitles_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::newRow("sidecar SRT sent as WebVTT") << true;
        // A subtitle path that cannot be read (a directory) costs the subtitles, not the cast.
        QTest::newRow("unreadable subtitle left out") << false;
    }

    void subtitles()
    {
        QFETCH(bool, readable);
        const test::MediaClips& clips = test::mediaClips();
        QString path = QDir(clips.directory).filePath(u"subtitles.srt"_s);
        if (!readable) {
            path = _rig->scratch().filePath(u"broken.srt"_s);
            QVERIFY(QDir().mkpath(path));
        }
        MediaTrack track;
        track.id = u"ext-1"_s;
        track.label = u"Français"_s;
        track.externalFilePath = path;
        const MediaItem item = _mp4.copyWith(
            { .subtitleTracks = QList<MediaTrack> { track }, .selectedSubtitleTrackId = track.id });

        test::FakeCastReceiver fake;
        startFake(fake, {});
        auto f = makeFixture({ item }, castReceiver(fake, u"Salon"_s));
        test::await(f->session->castItem(), 60s);
        QTRY_COMPARE_WITH_TIMEOUT(f->session->state().status, CastPlaybackStatus::playing, 10000);
        QCOMPARE(f->session->currentPlan()->mode, StreamingMode::directPlay);
        const QJsonObject media = loads(fake).first().json.value(u"media"_s).toObject();
        const QJsonArray tracks = media.value(u"tracks"_s).toArray();
        if (readable) {
            QCOMPARE(tracks.size(), 1);
            const QString url = tracks.first().toObject().value(u"trackContentId"_s).toString();
            // Served under an id no one can guess, not under the track's own id.
            QVERIFY2(QRegularExpression(u"/subtitles/[0-9a-f]{32}\\.vtt$"_s).match(url).hasMatch(),
                qPrintable(url));
        } else {
            QVERIFY(tracks.isEmpty());
        }
        test::await(f->session->stop());
    }

    void theFirstStepsReportTheirErrors_data()
    {
        QTest::addColumn<bool>("withItem");
        QTest::addColumn<bool>("withReceiver");
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<CastErrorCode>("code");
        QTest::newRow("empty playlist") << false << true << true << CastErrorCode::noVideoSelected;
        QTest::newRow("no receiver") << true << false << true << CastErrorCode::noTvSelected;
        QTest::newRow("deleted file") << true << true << false << CastErrorCode::fileNotFound;
    }

    void theFirstStepsReportTheirErrors()
    {
        QFETCH(bool, withItem);
        QFETCH(bool, withReceiver);
        QFETCH(bool, fileExists);
        QFETCH(CastErrorCode, code);
        MediaItem item = _mp4;
        if (!fileExists)
            item.filePath = _rig->scratch().filePath(u"gone.mp4"_s);
        const auto receiver = withReceiver ? std::optional(TvReceiver::make(
                                  u"Salon"_s, u"127.0.0.1"_s, 9, CastProtocolType::googleCast))
                                           : std::nullopt;
        auto f = makeFixture(withItem ? QList<MediaItem> { item } : QList<MediaItem> {}, receiver);
        test::await(f->session->castItem());
        QCOMPARE(f->session->state().status, CastPlaybackStatus::error);
        QCOMPARE(f->session->state().errorCode, std::optional(code));
        if (code == CastErrorCode::fileNotFound)
            QCOMPARE(f->session->state().errorArg, std::optional(item.title));
        // Nothing was started on the way.
        QVERIFY(!f->session->controller());
        QVERIFY(!_rig->pipeline().currentSessionId());
    }
};

QTEST_MAIN(TestPlaybackSession)
#include "tst_playback_session.moc"
