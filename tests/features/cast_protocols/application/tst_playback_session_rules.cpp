#include "domain/cast_exception.h"
#include "features/cast_protocols/application/playback_session_notifier.h"

#include "support/await.h"
#include "support/http_get.h"
#include "support/media_clips.h"
#include "support/network_namespace.h"
#include "support/scripted_cast_controller.h"
#include "support/session_rig.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<lumivane::CastErrorCode>)

// The session's rules for what a controller reports and how a load fails, driven through a
// scripted controller, with the real server, FFmpeg pipeline and temporary storage.
class TestPlaybackSessionRules : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::SessionRig> _rig;
    MediaItem _first;
    MediaItem _second;
    // Remuxed to HLS for a Cast receiver, with its embedded subtitle selected.
    MediaItem _film;

    struct Fixture : test::RiggedSession
    {
        QList<std::shared_ptr<test::ScriptedCastController>> controllers;
        // The receivers on the network, by id (autoplay and the retry look theirs up there).
        QList<TvReceiver> network;
        // Steps every new controller holds from its creation.
        QList<test::ScriptedCastController::Step> holdOnCreate;
        // What the wake lock and the background service were told, in order ("lock on",
        // "lock off", "service Diffusion sur Salon", "service off").
        QStringList activity;

        test::ScriptedCastController& controller() { return *controllers.last(); }
    };

    std::unique_ptr<Fixture> makeFixture()
    {
        auto f = std::make_unique<Fixture>();
        Fixture* raw = f.get();
        f->network = { TvReceiver::make(
                           u"Salon"_s, u"127.0.0.1"_s, 8009, CastProtocolType::googleCast),
            TvReceiver::make(u"Chambre"_s, u"127.0.0.1"_s, 8010, CastProtocolType::googleCast) };
        const auto adjust = [raw](PlaybackSessionNotifier::Dependencies& dependencies) {
            dependencies.controllerFactory = [raw](const TvReceiver& receiver) {
                auto controller = std::make_shared<test::ScriptedCastController>(receiver);
                for (const auto step : raw->holdOnCreate)
                    controller->hold(step);
                raw->controllers << controller;
                return controller;
            };
            dependencies.receiverById = [raw](const QString& id) -> std::optional<TvReceiver> {
                for (const TvReceiver& receiver : raw->network) {
                    if (receiver.id == id)
                        return receiver;
                }
                return std::nullopt;
            };
            dependencies.setWakeLockEnabled = [raw](bool enabled) -> QCoro::Task<> {
                raw->activity << (enabled ? u"lock on"_s : u"lock off"_s);
                co_return;
            };
            dependencies.startBackgroundService = [raw](QString text) -> QCoro::Task<> {
                raw->activity << u"service "_s + text;
                co_return;
            };
            dependencies.stopBackgroundService = [raw]() -> QCoro::Task<> {
                raw->activity << u"service off"_s;
                co_return;
            };
        };
        _rig->startSession(*f,
            { .items = { _first, _second },
                .receiver = f->network.first(),
                .timing = PlaybackSessionTiming { .startupWatchdog = 60s, .positionTick = 200ms },
                .adjust = adjust });
        return f;
    }

    static CastSessionState playingReport(const MediaItem& item, std::chrono::microseconds position,
        std::chrono::microseconds duration)
    {
        return CastSessionState {}.copyWith({ .status = CastPlaybackStatus::playing,
            .position = position,
            .duration = duration,
            .activeMediaId = item.id,
            .activeMediaTitle = item.title });
    }

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty(), "ffmpeg not installed");
        const test::MediaClips& clips = test::mediaClips();
        QVERIFY2(clips.ready(), qPrintable(clips.error));
        _rig
            = std::make_unique<test::SessionRig>(test::SessionRig::Options { .heldBackend = true });
        QString error;
        QVERIFY2(_rig->start(&error), qPrintable(error));

        const auto first = _rig->probedItem(u"aaaa0001"_s, clips.h264AacMp4, u"Premier"_s);
        QVERIFY(first);
        _first = *first;
        _second = _first;
        _second.id = u"aaaa0002"_s;
        _second.title = u"Second"_s;

        const auto film = _rig->probedItem(u"aaaa0003"_s, clips.twoAudioSrtMkv, u"Film"_s);
        QVERIFY(film);
        _film = *film;
        QVERIFY(!_film.subtitleTracks.isEmpty());
        _film = _film.copyWith({ .selectedSubtitleTrackId = _film.subtitleTracks.first().id });
    }

    void cleanup()
    {
        if (_rig)
            _rig->purge();
    }

    void cleanupTestCase() { _rig.reset(); }

    // A load that the receiver refuses at once starts the compatibility attempt; when that
    // one is refused too, the error is published and its pipeline stopped.
    void anImmediateRejectionRetriesOnceThenFails()
    {
        auto f = makeFixture();
        test::await(f->session->castItem(_first));
        QCOMPARE(f->controllers.size(), 1);
        f->controller().loadFailures.push_back(
            std::make_exception_ptr(CastException(CastErrorCode::tvRejectedMedia, u"refusé"_s)));
        f->controller().loadFailures.push_back(std::make_exception_ptr(
            CastException(CastErrorCode::tvRejectedMedia, u"refusé encore"_s)));
        test::await(f->session->castItem(_first), 60s);
        QCOMPARE(f->controller().loads.size(), 3);
        QCOMPARE(f->controller().loads[2].contentType, u"application/vnd.apple.mpegurl"_s);
        QCOMPARE(f->session->state().status, CastPlaybackStatus::error);
        QCOMPARE(f->session->state().errorCode, std::optional(CastErrorCode::tvRejectedMedia));
        QVERIFY(f->session->currentPlan()->isCompatibilityFallback);
        QVERIFY(!_rig->pipeline().currentSessionId());
        // Other failures get no retry.
        f->controller().loadFailures.push_back(
            std::make_exception_ptr(CastException(CastErrorCode::tvTimeout, u"muet"_s)));
        test::await(f->session->castItem(_first), 60s);
        QCOMPARE(f->controller().loads.size(), 4);
        QCOMPARE(f->session->state().errorCode, std::optional(CastErrorCode::tvTimeout));
    }

    // What a DLNA renderer is told of the medium is what the server said of it: the file is
    // not live and the converted stream is, and the subtitle's SubRip form is one the server
    // serves.
    void aDlnaLoadCarriesWhatTheServerSaysOfTheMedium()
    {
        auto f = makeFixture();
        f->receiver = TvReceiver::make(u"Salon"_s, u"127.0.0.1"_s, 1400, CastProtocolType::dlna);
        MediaTrack track;
        track.id = u"ext-rules"_s;
        track.label = u"Français"_s;
        track.externalFilePath = QDir(test::mediaClips().directory).filePath(u"subtitles.srt"_s);
        const MediaItem item = _first.copyWith(
            { .subtitleTracks = QList<MediaTrack> { track }, .selectedSubtitleTrackId = track.id });

        test::await(f->session->castItem(item), 30s);
        QCOMPARE(f->controller().loads.size(), 1);
        const CastMediaRequest file = f->controller().loads.last();
        QVERIFY(!file.isLiveStream);
        QCOMPARE(file.contentType, u"video/mp4"_s);
        QVERIFY(file.subtitleSrtUrl);
        const test::HttpResult srt = test::httpGet(*file.subtitleSrtUrl);
        QCOMPARE(srt.status, 200);
        QVERIFY2(srt.body.startsWith("1\r\n"), srt.body.left(40).constData());

        test::await(f->session->castItem(item, true), 60s);
        QCOMPARE(f->controller().loads.size(), 2);
        const CastMediaRequest live = f->controller().loads.last();
        QVERIFY(live.isLiveStream);
        QCOMPARE(live.contentType, u"video/mp2t"_s);
        QVERIFY(live.subtitleSrtUrl);
        QCOMPARE(test::httpGet(*live.subtitleSrtUrl).body, srt.body);
    }

    // A seek on the live stream of a DLNA cast makes the stream again from the position
    // under a new URL. Of quick seeks only the newest is loaded; what the renderer says about
    // the stream it leaves is not shown; its reports count from the new start, and the
    // subtitle follows the stream's clock.
    void aSeekOnTheLiveStreamRestartsItThere()
    {
        auto f = makeFixture();
        f->receiver = TvReceiver::make(u"Salon"_s, u"127.0.0.1"_s, 1400, CastProtocolType::dlna);
        f->network = { *f->receiver };
        f->playlist.setItems({ _film });
        test::await(f->session->castItem(_film), 60s);
        test::ScriptedCastController& controller = f->controller();
        QCOMPARE(controller.loads.size(), 1);
        const CastMediaRequest first = controller.loads.last();
        QVERIFY(first.isLiveStream);
        QVERIFY(first.timeSeekable);
        controller.report(playingReport(_film, 1s, 0us));
        QTRY_COMPARE(f->session->state().status, CastPlaybackStatus::playing);
        QVERIFY(f->session->state().isSeekable);

        // Started one after the other before any is done: the two older ones give up.
        QCoro::Task<> one = f->session->seek(1s);
        QCoro::Task<> two = f->session->seek(2s);
        QCoro::Task<> three = f->session->seek(3s);
        QCOMPARE(f->session->state().position, std::chrono::microseconds(3s));
        test::await(std::move(three), 60s);
        test::await(std::move(two), 10s);
        test::await(std::move(one), 10s);
        QCOMPARE(controller.loads.size(), 2);
        const CastMediaRequest moved = controller.loads.last();
        QVERIFY(moved.isLiveStream);
        QVERIFY(moved.url != first.url);
        QVERIFY(moved.url.contains(*_rig->pipeline().currentSessionId()));
        QCOMPARE(test::httpGet(first.url).status, 404);
        QCOMPARE(f->session->liveStreamStart(), 3000ms);
        QCOMPARE(moved.duration,
            std::optional(
                std::chrono::microseconds(*_film.duration) - std::chrono::microseconds(3s)));

        // The renderer stopping on the stream it left is not the end of the cast.
        controller.report(CastSessionState {}.copyWith({ .status = CastPlaybackStatus::idle,
            .endReason = CastEndReason::stoppedOnTv,
            .loadId = first.loadId,
            .clearActiveMedia = true }));
        controller.report(playingReport(_film, 1s, 0us).copyWith({ .loadId = moved.loadId }));
        QTRY_COMPARE(f->session->state().status, CastPlaybackStatus::playing);
        QCOMPARE(f->session->state().position, std::chrono::microseconds(4s));
        QVERIFY(!f->session->state().endReason);
        QCOMPARE(f->session->state().duration, std::chrono::microseconds(*_film.duration));

        // The subtitle of the new stream: the cue that was under way when it starts at zero,
        // the ones before it gone.
        QVERIFY(moved.subtitleUrl && first.subtitleUrl);
        QVERIFY(*moved.subtitleUrl != *first.subtitleUrl);
        const QByteArray shifted = test::httpGet(*moved.subtitleUrl).body;
        QVERIFY2(shifted.contains("\n00:00:00.000 --> 00:00:01."), shifted.constData());
        QVERIFY(!shifted.contains("Bonjour"));

        test::await(f->session->stop(), 20s);
        QVERIFY(!_rig->pipeline().currentSessionId());
    }

    // A DLNA live cast that resumes begins its stream where it was left off: one load, no
    // seek once the renderer plays, and the renderer's reports count from there.
    void aResumedLiveStreamBeginsWhereItWasLeft()
    {
        auto f = makeFixture();
        f->receiver = TvReceiver::make(u"Salon"_s, u"127.0.0.1"_s, 1400, CastProtocolType::dlna);
        f->network = { *f->receiver };
        const MediaItem resumed = _film.copyWith({ .resumePosition = 3000ms });
        f->playlist.setItems({ resumed });
        test::await(f->session->castItem(resumed), 60s);
        test::ScriptedCastController& controller = f->controller();
        QCOMPARE(controller.loads.size(), 1);
        const CastMediaRequest load = controller.loads.last();
        QVERIFY(load.isLiveStream);
        QVERIFY(!load.startPosition);
        QCOMPARE(f->session->liveStreamStart(), 3000ms);
        QCOMPARE(f->session->currentPlan()->startPosition, std::optional(3000ms));
        QVERIFY(load.subtitleUrl);
        QVERIFY(!test::httpGet(*load.subtitleUrl).body.contains("Bonjour"));

        controller.report(playingReport(_film, 1s, 0us));
        QTRY_COMPARE(f->session->state().status, CastPlaybackStatus::playing);
        QCOMPARE(f->session->state().position, std::chrono::microseconds(4s));
        // Nothing is owed once it plays: the stream it was given goes on.
        QTest::qWait(100);
        QCOMPARE(f->session->state().status, CastPlaybackStatus::playing);
        QVERIFY(_rig->pipeline().currentSessionId());
        QVERIFY(load.url.contains(*_rig->pipeline().currentSessionId()));
        QCOMPARE(controller.loads.size(), 1);
        test::await(f->session->stop(), 20s);
    }

    // Between reports the position runs on locally, up to the duration; a report that only
    // repeats the last position keeps it, a new one overrides it.
    void positionRunsBetweenReportsAndNewReportsWin()
    {
        auto f = makeFixture();
        test::await(f->session->castItem(_first));
        f->controller().report(playingReport(_first, 9s, 10s));
        QTRY_COMPARE(f->session->state().position, 9s);
        QVERIFY(f->session->isPositionTickerRunning());
        QTRY_COMPARE_WITH_TIMEOUT(f->session->state().position, 10s, 2000);
        QTest::qWait(500);
        QCOMPARE(f->session->state().position, 10s);
        // The same position once more: the displayed one stands.
        f->controller().report(playingReport(_first, 9s, 10s));
        QTest::qWait(50);
        QCOMPARE(f->session->state().position, 10s);
        // A different position wins over the displayed one; the ticker may already have moved
        // it on by a second when a loaded machine gets round to looking.
        f->controller().report(playingReport(_first, 3s, 10s));
        QTRY_VERIFY(f->session->state().position >= 3s && f->session->state().position <= 4s);
    }

    // After a seek, the target is what shows (and what the next seek of the command line's
    // arrows starts from): an answer still telling the position from before the seek is not
    // shown; once the receiver agrees, its reports are followed again, jumps included.
    void aReportFromBeforeTheSeekDoesNotUndoIt()
    {
        auto f = makeFixture();
        test::await(f->session->castItem(_first));
        f->controller().report(playingReport(_first, 12s, 600s));
        QTRY_COMPARE(f->session->state().position, 12s);
        test::await(f->session->seek(300s));
        QCOMPARE(f->session->state().position, 300s);
        f->controller().report(playingReport(_first, 13s, 600s));
        QTest::qWait(50);
        QVERIFY2(f->session->state().position >= 300s,
            qPrintable(QString::number(f->session->state().position.count())));
        f->controller().report(playingReport(_first, 301s, 600s));
        QTRY_COMPARE(f->session->state().position, 301s);
        f->controller().report(playingReport(_first, 40s, 600s));
        QTRY_VERIFY(f->session->state().position >= 40s && f->session->state().position <= 41s);
    }

    // Where a cast ends is kept once for its item: a stop in the middle keeps it, an end on
    // the receiver forgets it (watched to the end), and what follows an end keeps nothing more.
    // A receiver that cannot begin further on by itself is sent there once it plays.
    void theEndOfACastDecidesWhereItsItemResumes()
    {
        const MediaItem film = _first.copyWith({ .duration = 600s, .resumePosition = 40s });
        auto f = makeFixture();
        f->playlist.setItems({ film, _second });
        test::await(f->session->castItem(film));
        QCOMPARE(f->controller().loads.size(), 1);
        QCOMPARE(
            f->controller().loads[0].startPosition, std::optional<std::chrono::microseconds>(40s));
        f->controller().report(playingReport(film, 1s, 600s));
        QTRY_COMPARE(f->controller().seeks, QList<std::chrono::microseconds> { 40s });
        f->controller().report(playingReport(film, 41s, 600s));
        QTRY_COMPARE(f->session->state().position, 41s);
        f->controller().report(playingReport(film, 100s, 600s));
        QTRY_COMPARE(f->session->state().position, 100s);
        test::await(f->session->stop());
        QCOMPARE(f->playlist.state.items.first().resumePosition,
            std::optional(std::chrono::milliseconds(100'000)));

        test::await(f->session->castItem(f->playlist.state.items.first()));
        QCOMPARE(f->controller().loads.last().startPosition,
            std::optional<std::chrono::microseconds>(100s));
        f->controller().report(playingReport(film, 1s, 600s));
        QTRY_COMPARE(f->controller().seeks.size(), 2);
        QCOMPARE(f->controller().seeks.last(), 100s);
        f->controller().report(
            CastSessionState {}.copyWith({ .status = CastPlaybackStatus::finished,
                .position = 0s,
                .duration = 600s,
                .activeMediaId = film.id }));
        QTRY_COMPARE(f->playlist.state.items.first().resumePosition, std::nullopt);
        const int kept = f->playlist.keptResumePositions;
        test::await(f->session->stop());
        QCOMPARE(f->playlist.keptResumePositions, kept);
    }

    // A receiver that reports no length (or zero) gets the probed one, so both times move;
    // a report that lags behind the ticker does not make the time step back.
    void aMediumWithoutReportedLengthShowsTheProbedOne()
    {
        QVERIFY(_first.duration && *_first.duration > 1s);
        const std::chrono::microseconds probed = *_first.duration;
        auto f = makeFixture();
        test::await(f->session->castItem(_first));
        f->controller().report(playingReport(_first, 1s, 0s));
        QTRY_COMPARE(f->session->state().position, 1s);
        QCOMPARE(f->session->state().duration, probed);
        QTRY_VERIFY(f->session->state().position > 1s);
        const std::chrono::microseconds shown = f->session->state().position;
        f->controller().report(playingReport(_first, shown - 500ms, 0s));
        QTest::qWait(50);
        QVERIFY(f->session->state().position >= shown);
        QVERIFY(f->session->state().position <= probed);
        QCOMPARE(f->session->state().duration, probed);
        QVERIFY(f->session->state().isSeekable);
    }

    void theEndOfAMediumFollowsAutoplay_data()
    {
        QTest::addColumn<bool>("autoplay");
        QTest::newRow("autoplay on: the next item is cast") << true;
        QTest::newRow("autoplay off: finished stays") << false;
    }

    void theEndOfAMediumFollowsAutoplay()
    {
        QFETCH(bool, autoplay);
        auto f = makeFixture();
        f->playlist.state = f->playlist.state.copyWith({ .autoplay = autoplay });
        test::await(f->session->castItem(_first));
        f->controller().report(playingReport(_first, 4s, 5s));
        QTRY_COMPARE(f->session->state().status, CastPlaybackStatus::playing);
        f->controller().report(
            f->controller().state().copyWith({ .status = CastPlaybackStatus::finished }));
        if (autoplay) {
            QTRY_COMPARE(f->controller().loads.size(), 2);
            QCOMPARE(f->controller().loads[1].mediaId, _second.id);
            QCOMPARE(f->playlist.state.activeItemId, std::optional(_second.id));
        } else {
            QTRY_COMPARE(f->session->state().status, CastPlaybackStatus::finished);
            QTest::qWait(200);
            QCOMPARE(f->controller().loads.size(), 1);
            QCOMPARE(f->session->state().status, CastPlaybackStatus::finished);
            QCOMPARE(f->playlist.selectNextCalls, 0);
        }
    }

    // The wake lock and the background service follow whether a cast is active, and are told
    // once per change, not once per report.
    void theWakeLockFollowsWhetherACastIsActive()
    {
        auto f = makeFixture();
        test::await(f->session->castItem(_first));
        f->controller().report(playingReport(_first, 1s, 10s));
        f->controller().report(playingReport(_first, 2s, 10s));
        QTRY_COMPARE(f->session->state().position, 2s);
        QCOMPARE(f->activity, QStringList({ u"lock on"_s, u"service Diffusion sur Salon"_s }));
        test::await(f->session->stop());
        QCOMPARE(f->activity.mid(2), QStringList({ u"lock off"_s, u"service off"_s }));
        QTest::qWait(50);
        QCOMPARE(f->activity.size(), 4);
    }

    // An attempt superseded while it waits (for the subtitle's extraction, the receiver's
    // connection, the player's launch, the old receiver's goodbye, or a slow stop) ends
    // silently: no receiver gets its medium after the stop or the newer cast, the state is the
    // newer request's, the startup watchdog is the newest attempt's, and the session listens to
    // one controller only.
    void aSupersededAttemptEndsSilently_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<bool>("byStop");
        const QList<std::pair<const char*, QString>> points { { "subtitle", u"subtitle"_s },
            { "connect", u"connect"_s }, { "launch", u"load"_s },
            { "old receiver's goodbye", u"disconnect"_s } };
        for (const auto& [name, point] : points) {
            QTest::addRow("%s, then stop", name) << point << true;
            QTest::addRow("%s, then another item", name) << point << false;
        }
        QTest::addRow("slow stop, then another item") << u"stop"_s << false;
    }

    void aSupersededAttemptEndsSilently()
    {
        using Step = test::ScriptedCastController::Step;
        QFETCH(QString, point);
        QFETCH(bool, byStop);
        auto f = makeFixture();
        MediaItem attempted = _first;
        const MediaItem newer = _film.copyWith({ .clearSelectedSubtitleTrack = true });

        std::optional<test::StartedTask> attempt;
        std::function<bool()> waiting;
        if (point == u"subtitle") {
            attempted = _film;
            _rig->held().holdSubtitleExtraction();
            waiting = [this] { return _rig->held().isSubtitleExtractionWaiting(); };
        } else if (point == u"connect") {
            f->holdOnCreate = { Step::connect };
            waiting = [&f] { return f->controller().isWaiting(Step::connect); };
        } else if (point == u"load") {
            f->holdOnCreate = { Step::load };
            waiting = [&f] { return f->controller().isWaiting(Step::load); };
        } else if (point == u"disconnect") {
            test::await(f->session->castItem(_second));
            f->controller().hold(Step::disconnect);
            f->receiver = TvReceiver::make(
                u"Chambre"_s, u"127.0.0.1"_s, 8010, CastProtocolType::googleCast);
            waiting = [&f] { return f->controllers.first()->isWaiting(Step::disconnect); };
        } else if (point == u"stop") {
            test::await(f->session->castItem(_second));
            f->controller().hold(Step::stop);
        }

        const auto loadsSoFar = [&f] {
            QStringList ids;
            for (const auto& controller : f->controllers) {
                for (const CastMediaRequest& load : controller->loads)
                    ids << load.mediaId;
            }
            return ids;
        };
        const QStringList before = loadsSoFar();

        std::optional<test::StartedTask> stopping;
        std::optional<test::StartedTask> replacing;
        if (point == u"stop") {
            stopping.emplace(f->session->stop());
            QTRY_VERIFY(f->controller().isWaiting(Step::stop));
            replacing.emplace(f->session->castItem(newer));
        } else {
            attempt.emplace(f->session->castItem(attempted));
            QTRY_VERIFY_WITH_TIMEOUT(waiting(), 20000);
            if (byStop)
                stopping.emplace(f->session->stop());
            else
                replacing.emplace(f->session->castItem(newer));
        }
        // The superseding request gets as far as it can while the old attempt still waits.
        if (replacing)
            QTRY_VERIFY_WITH_TIMEOUT(
                replacing->done() || point == u"connect" || point == u"load", 20000);

        _rig->held().releaseSubtitleExtraction();
        for (const auto& controller : f->controllers) {
            for (const auto step : { Step::connect, Step::load, Step::stop, Step::disconnect })
                controller->release(step);
        }
        f->holdOnCreate.clear();
        for (auto* task : { &attempt, &stopping, &replacing }) {
            if (*task)
                (*task)->await(30s);
        }
        QTest::qWait(100);

        const QStringList after = loadsSoFar().mid(before.size());
        const CastSessionState& state = f->session->state();
        if (byStop) {
            QCOMPARE(after, QStringList());
            QCOMPARE(state.status, CastPlaybackStatus::idle);
            QCOMPARE(state.activeMediaId, std::optional<QString>());
            QVERIFY(!f->session->isStartupWatchdogArmed());
            QVERIFY(!_rig->pipeline().currentSessionId());
        } else {
            QCOMPARE(after, QStringList({ newer.id }));
            QCOMPARE(state.activeMediaId, std::optional(newer.id));
            QCOMPARE(state.status, CastPlaybackStatus::buffering);
            QVERIFY(f->session->isStartupWatchdogArmed());
            // The newer cast's stream is still served.
            QVERIFY(_rig->pipeline().currentSessionId());
        }
        // One controller is listened to: the one in use.
        for (const auto& controller : f->controllers) {
            QCOMPARE(controller->isSubscribed(), controller.get() == f->session->controller());
        }
        if (point == u"disconnect" && !byStop)
            QCOMPARE(f->controllers.size(), 2);
    }

    // While the next item is prepared, the receiver still reports the previous one playing:
    // that report neither marks the new attempt as started (its watchdog stays armed), nor
    // brings the previous title back on screen.
    void aReportAboutThePreviousLoadIsNotAboutTheCurrentOne()
    {
        auto f = makeFixture();
        test::await(f->session->castItem(_first));
        f->controller().report(playingReport(_first, 3s, 10s));
        QTRY_COMPARE(f->session->state().status, CastPlaybackStatus::playing);

        _rig->held().holdSubtitleExtraction();
        test::StartedTask next(f->session->castItem(_film));
        QTRY_VERIFY_WITH_TIMEOUT(_rig->held().isSubtitleExtractionWaiting(), 20000);
        f->controller().report(playingReport(_first, 5s, 10s));
        QTest::qWait(50);
        QCOMPARE(f->session->state().activeMediaId, std::optional(_film.id));
        QCOMPARE(f->session->state().activeMediaTitle, std::optional(_film.title));
        QCOMPARE(f->session->state().status, CastPlaybackStatus::buffering);
        _rig->held().releaseSubtitleExtraction();
        next.await(30s);
        QCOMPARE(f->controller().loads.last().mediaId, _film.id);
        QVERIFY(f->session->isStartupWatchdogArmed());
        QCOMPARE(f->session->state().activeMediaId, std::optional(_film.id));
        test::await(f->session->stop());
    }

    // The receiver's error about a medium that the user has stopped (a Cast receiver answering
    // the STOP of a session that had ended) starts no compatibility re-encoding after the stop.
    void anErrorAfterTheStopStartsNoRetry()
    {
        auto f = makeFixture();
        test::await(f->session->castItem(_first));
        f->controller().report(
            CastSessionState {}.copyWith({ .status = CastPlaybackStatus::buffering,
                .activeMediaId = _first.id,
                .activeMediaTitle = _first.title }));
        test::await(f->session->stop());
        f->controller().report(f->controller().state().copyWith(
            { .status = CastPlaybackStatus::error, .errorCode = CastErrorCode::tvRejectedMedia }));
        QTest::qWait(300);
        QCOMPARE(f->controller().loads.size(), 1);
        QCOMPARE(f->session->state().status, CastPlaybackStatus::idle);
        QVERIFY(!f->session->state().errorCode);
        QVERIFY(!_rig->pipeline().currentSessionId());
    }

    // A DLNA renderer that asks for captions while fetching the medium is told the subtitle of
    // the cast in place only: subtitles switched off or changed, another film cast, or the
    // cast stopped, and the medium's URL no longer names the old subtitle.
    void captionLinksFollowTheCast_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("subtitles switched off") << u"off"_s;
        QTest::newRow("subtitle changed") << u"changed"_s;
        QTest::newRow("another film cast") << u"other"_s;
        QTest::newRow("stopped") << u"stop"_s;
    }

    void captionLinksFollowTheCast()
    {
        QFETCH(QString, then);
        auto f = makeFixture();
        f->receiver = TvReceiver::make(u"Salon"_s, u"127.0.0.1"_s, 49152, CastProtocolType::dlna);
        const QString srt = QDir(test::mediaClips().directory).filePath(u"subtitles.srt"_s);
        MediaTrack french;
        french.id = u"ext-fr"_s;
        french.label = u"Français"_s;
        french.externalFilePath = srt;
        MediaTrack english = french;
        english.id = u"ext-en"_s;
        english.label = u"English"_s;
        const MediaItem subtitled = _first.copyWith(
            { .subtitleTracks = QList { french, english }, .selectedSubtitleTrackId = french.id });

        QNetworkAccessManager client;
        const auto captionOf = [&client](const QString& url) {
            QNetworkRequest request { QUrl(url) };
            request.setRawHeader("getcaptionInfo.sec", "1");
            QNetworkReply* reply = client.head(request);
            const bool answered = QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
            const QByteArray caption = answered ? reply->rawHeader("CaptionInfo.sec") : "?";
            reply->deleteLater();
            return caption;
        };

        test::await(f->session->castItem(subtitled));
        const QString first = f->controller().loads.last().url;
        const QByteArray linked = captionOf(first);
        QVERIFY2(linked.endsWith(".srt"), linked.constData());

        if (then == u"off")
            test::await(f->session->castItem(_first));
        else if (then == u"changed")
            test::await(f->session->castItem(
                subtitled.copyWith({ .selectedSubtitleTrackId = english.id })));
        else if (then == u"other")
            test::await(f->session->castItem(_second));
        else
            test::await(f->session->stop());

        const QByteArray now = captionOf(first);
        QVERIFY2(now != linked, now.constData());
        if (then == u"changed")
            QVERIFY2(now.endsWith(".srt"), now.constData());
        else
            QCOMPARE(now, QByteArray());
    }

    // Autoplay and the compatibility retry go on on the receiver of the cast they follow,
    // even when an mDNS loss or a rescan moved the selection to another television; when that
    // receiver has left the network, they end with an error instead of casting elsewhere.
    void autoplayAndTheRetryStayOnTheCastsReceiver_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("receiverLeft");
        QTest::newRow("autoplay, selection moved") << false << false;
        QTest::newRow("autoplay, receiver left") << false << true;
        QTest::newRow("retry, selection moved") << true << false;
        QTest::newRow("retry, receiver left") << true << true;
    }

    void autoplayAndTheRetryStayOnTheCastsReceiver()
    {
        using Step = test::ScriptedCastController::Step;
        QFETCH(bool, retry);
        QFETCH(bool, receiverLeft);
        auto f = makeFixture();
        const TvReceiver salon = *f->receiver;
        const auto moveSelection = [&f, receiverLeft] {
            f->receiver = f->network.last();
            if (receiverLeft)
                f->network.removeFirst();
        };
        if (retry) {
            f->holdOnCreate = { Step::load };
            test::StartedTask casting(f->session->castItem(_first));
            QTRY_VERIFY(!f->controllers.isEmpty() && f->controller().isWaiting(Step::load));
            moveSelection();
            f->controller().loadFailures.push_back(std::make_exception_ptr(
                CastException(CastErrorCode::tvRejectedMedia, u"refusé"_s)));
            f->controller().release(Step::load);
            casting.await(60s);
        } else {
            test::await(f->session->castItem(_first));
            f->controller().report(playingReport(_first, 4s, 5s));
            QTRY_COMPARE(f->session->state().status, CastPlaybackStatus::playing);
            moveSelection();
            f->controller().report(
                f->controller().state().copyWith({ .status = CastPlaybackStatus::finished }));
            QTRY_VERIFY_WITH_TIMEOUT(f->session->state().status != CastPlaybackStatus::finished
                    && f->session->state().status != CastPlaybackStatus::playing,
                5000);
            QTest::qWait(100);
        }
        QCOMPARE(f->controllers.size(), 1);
        QCOMPARE(f->controller().receiver(), salon);
        if (receiverLeft) {
            QCOMPARE(f->controller().loads.size(), 1);
            QCOMPARE(f->session->state().status, CastPlaybackStatus::error);
            QCOMPARE(f->session->state().errorCode, std::optional(CastErrorCode::tvUnreachable));
        } else {
            QCOMPARE(f->controller().loads.size(), 2);
            QCOMPARE(f->controller().loads[1].mediaId, retry ? _first.id : _second.id);
        }
    }

    // A DLNA television added by hand and later found by SSDP gets a controller that speaks
    // to the control URLs of its description; the one made for the guessed URL goes.
    void aDlnaReceiverWithNewControlUrlsGetsANewController()
    {
        auto f = makeFixture();
        f->receiver = TvReceiver::make(u"TV"_s, u"127.0.0.1"_s, 49152, CastProtocolType::dlna);
        test::await(f->session->castItem(_first));
        f->receiver = TvReceiver::make(u"TV"_s, u"127.0.0.1"_s, 49152, CastProtocolType::dlna,
            u"http://127.0.0.1:49152/upnp/control/AVTransport1"_s,
            u"http://127.0.0.1:49152/upnp/control/RenderingControl1"_s);
        test::await(f->session->castItem(_first));
        QCOMPARE(f->controllers.size(), 2);
        QCOMPARE(f->controllers[0]->disconnectCount, 1);
        QVERIFY(!f->controllers[0]->isSubscribed());
        QCOMPARE(
            f->controller().receiver().avTransportControlUrl, f->receiver->avTransportControlUrl);
        QCOMPARE(f->controller().loads.size(), 1);
        // Found again with the same description: the controller stays.
        test::await(f->session->castItem(_first));
        QCOMPARE(f->controllers.size(), 2);
    }

    void disconnectIfReceiverOnlyForItsReceiver()
    {
        auto f = makeFixture();
        test::await(f->session->castItem(_first));
        test::await(f->session->disconnectIfReceiver(u"dlna:127.0.0.1:49152"_s));
        QCOMPARE(f->controller().disconnectCount, 0);
        QVERIFY(f->session->controller());
        test::await(f->session->disconnectIfReceiver(f->receiver->id));
        QCOMPARE(f->controller().stopCount, 1);
        QCOMPARE(f->controller().disconnectCount, 1);
        QVERIFY(!f->session->controller());
        QCOMPARE(f->session->state().status, CastPlaybackStatus::idle);
    }

    void nextAndPreviousStopAtTheEnds()
    {
        auto f = makeFixture();
        test::await(f->session->castItem(_first));
        test::await(f->session->playPrevious());
        QCOMPARE(f->controller().loads.size(), 1);
        test::await(f->session->playNext());
        QCOMPARE(f->controller().loads.size(), 2);
        QCOMPARE(f->controller().loads[1].mediaId, _second.id);
        test::await(f->session->playNext());
        QCOMPARE(f->controller().loads.size(), 2);
        test::await(f->session->playPrevious());
        QCOMPARE(f->controller().loads.last().mediaId, _first.id);
        // One controller for all of it.
        QCOMPARE(f->controllers.size(), 1);
        QCOMPARE(f->controller().connectCount, 1);
    }

    // An item that cannot be cast (its file not found now, or no video in it) never reaches
    // the receiver: the walk through the playlist passes over it, the item the user chose is
    // said, and autoplay with nothing castable left ends as finished.
    void unusableItemsArePassedOverOrSaid_data()
    {
        QTest::addColumn<QString>("walk");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<std::optional<CastErrorCode>>("error");
        const std::optional<CastErrorCode> none;
        QTest::newRow("play with the active item missing")
            << u"play"_s << QStringList { u"Premier"_s } << none;
        QTest::newRow("next") << u"next"_s << QStringList { u"Premier"_s, u"Second"_s } << none;
        QTest::newRow("previous") << u"previous"_s << QStringList { u"Second"_s, u"Premier"_s }
                                  << none;
        QTest::newRow("autoplay") << u"autoplay"_s << QStringList { u"Premier"_s, u"Second"_s }
                                  << none;
        QTest::newRow("autoplay, nothing castable after the last")
            << u"autoplay at the end"_s << QStringList { u"Second"_s } << none;
        QTest::newRow("next, nothing castable after the last")
            << u"next at the end"_s << QStringList { u"Second"_s } << none;
        QTest::newRow("the missing file chosen")
            << u"choose missing"_s << QStringList {} << std::optional(CastErrorCode::fileNotFound);
        QTest::newRow("the song chosen") << u"choose song"_s << QStringList {}
                                         << std::optional(CastErrorCode::videoPreparationFailed);
        QTest::newRow("the missing file chosen while another plays")
            << u"choose missing while playing"_s << QStringList { u"Premier"_s } << none;
    }

    void unusableItemsArePassedOverOrSaid()
    {
        QFETCH(QString, walk);
        QFETCH(QStringList, loaded);
        QFETCH(std::optional<CastErrorCode>, error);
        MediaItem missing = _first;
        missing.id = u"bbbb0001"_s;
        missing.title = u"Absent"_s;
        missing = missing.withProblem(MediaItemProblem::fileNotFound);
        MediaItem song = _first;
        song.id = u"bbbb0002"_s;
        song.title = u"Chanson"_s;
        song = song.withProblem(MediaItemProblem::noVideoStream);
        auto f = makeFixture();
        f->playlist.setItems({ missing, _first, song, _second,
            missing.withProblem(MediaItemProblem::notMediaFile) });
        f->playlist.state.items.last().id = u"bbbb0003"_s;

        if (walk == u"play") {
            test::await(f->session->castItem());
        } else if (walk == u"next") {
            test::await(f->session->castItem(_first));
            test::await(f->session->playNext());
        } else if (walk == u"next at the end") {
            test::await(f->session->castItem(_second));
            test::await(f->session->playNext());
        } else if (walk == u"previous") {
            test::await(f->session->castItem(_second));
            test::await(f->session->playPrevious());
        } else if (walk.startsWith(u"autoplay")) {
            const MediaItem from = walk == u"autoplay" ? _first : _second;
            test::await(f->session->castItem(from));
            f->controller().report(playingReport(from, 4s, 5s));
            QTRY_COMPARE(f->session->state().status, CastPlaybackStatus::playing);
            f->controller().report(
                f->controller().state().copyWith({ .status = CastPlaybackStatus::finished }));
            if (loaded.size() > 1)
                QTRY_COMPARE(f->controller().loads.size(), loaded.size());
            else
                QTRY_VERIFY(f->playlist.selectNextCalls > 0);
        } else if (walk == u"choose missing while playing") {
            test::await(f->session->castItem(_first));
            f->controller().report(playingReport(_first, 4s, 5s));
            QTRY_COMPARE(f->session->state().status, CastPlaybackStatus::playing);
            f->playlist.selectItem(missing.id);
            test::await(f->session->castItem(missing));
        } else {
            test::await(f->session->castItem(walk == u"choose song"_s ? song : missing));
        }
        QTest::qWait(50);

        QStringList titles;
        if (!f->controllers.isEmpty()) {
            for (const CastMediaRequest& load : f->controller().loads)
                titles << load.title;
        }
        QCOMPARE(titles, loaded);
        QCOMPARE(f->session->state().errorCode, error);
        if (error) {
            QCOMPARE(f->session->state().status, CastPlaybackStatus::error);
            QCOMPARE(f->session->state().errorArg,
                std::optional(walk == u"choose song"_s ? song.title : missing.title));
            // Selected, so that the control bar's title is the item the message is about.
            QCOMPARE(f->playlist.state.activeItemId,
                std::optional(walk == u"choose song"_s ? song.id : missing.id));
        }
        // Nothing castable ahead: the selection is back on what the television has.
        if (walk.endsWith(u"at the end"))
            QCOMPARE(f->playlist.state.activeItemId, std::optional(_second.id));
        if (walk == u"autoplay at the end")
            QCOMPARE(f->session->state().status, CastPlaybackStatus::finished);
        // The film on the television is still shown playing, and still selected.
        if (walk == u"choose missing while playing") {
            QCOMPARE(f->session->state().status, CastPlaybackStatus::playing);
            QCOMPARE(f->session->state().activeMediaId, std::optional(_first.id));
            QCOMPARE(f->playlist.state.activeItemId, std::optional(_first.id));
        }
    }

    // A renderer may say PLAYING at 0:00 while it plays nothing (an empty file on
    // gmediarender): without a byte of the medium served, that is no start, and the startup
    // watchdog stays on; a position that moves, or the medium fetched, is a start.
    void playingWithoutABytePassedIsNoStart_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<bool>("started");
        QTest::newRow("at 0, nothing fetched") << 0 << false << false;
        QTest::newRow("at 0, the medium fetched") << 0 << true << true;
        QTest::newRow("moving, nothing fetched") << 2 << false << true;
    }

    void playingWithoutABytePassedIsNoStart()
    {
        QFETCH(int, seconds);
        const std::chrono::microseconds position = std::chrono::seconds(seconds);
        QFETCH(bool, fetched);
        QFETCH(bool, started);
        auto f = makeFixture();
        test::await(f->session->castItem(_first));
        QVERIFY(f->session->isStartupWatchdogArmed());
        if (fetched)
            QCOMPARE(test::httpGet(f->controller().loads.last().url).status, 200);
        f->controller().report(playingReport(_first, position, 5s));
        QTRY_COMPARE(f->session->state().status, CastPlaybackStatus::playing);
        QCOMPARE(f->session->isStartupWatchdogArmed(), !started);
        // Bytes fetched later start it at the next report.
        if (!started) {
            QCOMPARE(test::httpGet(f->controller().loads.last().url).status, 200);
            f->controller().report(playingReport(_first, position, 5s));
            QTRY_VERIFY(!f->session->isStartupWatchdogArmed());
        }
        test::await(f->session->stop());
    }
};

QTEST_MAIN(TestPlaybackSessionRules)
#include "tst_playback_session_rules.moc"
