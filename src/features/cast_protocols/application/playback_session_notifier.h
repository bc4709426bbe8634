#pragma once

#include "core/utils/completer.h"
#include "core/utils/notifier.h"
#include "domain/conversion_preference.h"
#include "domain/media_item.h"
#include "domain/receiver_capabilities.h"
#include "features/cast_protocols/application/cast_media_preparation.h"
#include "features/cast_protocols/domain/cast_controller.h"
#include "features/cast_protocols/domain/cast_session_state.h"
#include "features/discovery/domain/tv_receiver.h"
#include "features/streaming_engine/domain/streaming_plan.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumivane {

class HlsPipelineManager;
class LocalHttpServer;
class MediaBackend;

// Time limits of the playback session; tests shorten them.
struct PlaybackSessionTiming
{
    std::chrono::milliseconds startupWatchdog { 12000 };
    std::chrono::milliseconds positionTick { 1000 };
    // How often the controllers ask the receiver for its status: the shown position runs at
    // most this far ahead of the last report.
    std::chrono::milliseconds statusPoll { 2000 };
};

// The hub of a cast: owns the one CastSessionState the screens observe and turns the user's
// requests (cast an item, pause, seek, next...) into the work of the playlist, the streaming
// engine, the local server and the receiver's protocol controller, whose reports it folds into
// its own state. It guards the start of playback: a startup watchdog and the receiver's
// immediate rejection switch a failing cast once to the compatibility re-encoding (H.264 +
// AAC), and a medium that finishes advances through the playlist when autoplay is on.
//
// A cast runs in two phases: its preparation (CastMediaPreparation: plan, served medium,
// subtitle) and the session proper (the cast generation, the controller, the folding of its
// reports). Work that a newer request supersedes carries the cast generation and gives up
// silently.
class PlaybackSessionNotifier : public Notifier<CastSessionState>
{
public:
    using ControllerFactory = std::function<std::shared_ptr<CastController>(const TvReceiver&)>;

    // What the session reads and drives besides its own state. The playlist and discovery
    // functions are required; the wake lock and background service are optional (left empty,
    // nothing is asked of them).
    struct Dependencies
    {
        LocalHttpServer& server;
        HlsPipelineManager& pipeline;
        MediaBackend& backend;
        std::function<PlaylistState()> playlistState;
        std::function<void(const QString& itemId)> selectItem;
        std::function<std::optional<MediaItem>()> selectNext;
        std::function<std::optional<MediaItem>()> selectPrevious;
        std::function<std::optional<TvReceiver>()> selectedReceiver;
        // The receiver with this id as discovery knows it now, nothing when it is gone; empty:
        // the receiver of the cast is taken as it was.
        std::function<std::optional<TvReceiver>(const QString& receiverId)> receiverById {};
        std::function<QCoro::Task<>(bool enabled)> setWakeLockEnabled {};
        std::function<QCoro::Task<>(QString notificationText)> startBackgroundService {};
        std::function<QCoro::Task<>()> stopBackgroundService {};
        // Builds the controller of a receiver's protocol; defaults to makeCastController.
        ControllerFactory controllerFactory {};
        // What the receiver plays, waited for a bounded time; empty: unknown.
        std::function<QCoro::Task<ReceiverCapabilities>(TvReceiver)> receiverCapabilities {};
        // The user's conversion choice for a receiver id; empty: "Automatic".
        std::function<ConversionPreference(const QString& receiverId)> conversionPreference {};
        // Keeps where a cast of the item was left off for its next cast (nothing: it starts
        // over); empty: nothing is kept.
        std::function<void(const QString& itemId, std::optional<std::chrono::milliseconds>)>
            keepResumePosition {};
        // Raises changed() when the playlist changes, so that a new audio or subtitle choice
        // for the item being cast takes effect at once; none: it waits for the next cast.
        NotifierBase* playlistChanges = nullptr;
        // The listed item with this id as it can be cast now (its file looked for again, see
        // MediaItem::problem); nothing when it is no longer listed. Empty: items are taken
        // with the mark they carry.
        std::function<QCoro::Task<std::optional<MediaItem>>(QString itemId)> recheckItem {};
    };

    using Timing = PlaybackSessionTiming;

    explicit PlaybackSessionNotifier(
        Dependencies dependencies, Timing timing = {}, QObject* parent = nullptr);
    ~PlaybackSessionNotifier() override;

    // The initial record: idle, volume 0.8.
    static CastSessionState build();

    // Casts `item` (else the playlist's active item, else its first) to the selected receiver,
    // from where it was left off (its resume position) when it was.
    QCoro::Task<> castItem(
        std::optional<MediaItem> item = std::nullopt, bool compatibilityRetry = false);
    // The same, beginning at `start` of the medium (zero: from its start), whatever the
    // item's resume position.
    QCoro::Task<> castItemFrom(std::optional<MediaItem> item, std::chrono::microseconds start);
    // Plays the medium being cast from its start (the window's "Start over").
    QCoro::Task<> startOver();
    QCoro::Task<> togglePlayPause();
    QCoro::Task<> seek(std::chrono::microseconds position);
    QCoro::Task<> setVolume(double volume);
    QCoro::Task<> toggleMute();
    QCoro::Task<> playNext();
    QCoro::Task<> playPrevious();
    QCoro::Task<> stop();
    QCoro::Task<> disconnectIfReceiver(QString receiverId);

    // The registry's disposal action: timers and subscription end, the controller's disconnect
    // is started (not awaited).
    void dispose();

    // Diagnostics for tests and the command line.
    const std::optional<StreamingPlan>& currentPlan() const { return _currentPlan; }
    CastController* controller() const { return _controller.get(); }
    bool isStartupWatchdogArmed() const { return _startupWatchdog != nullptr; }
    bool isPositionTickerRunning() const { return _positionTicker != nullptr; }
    // Where the live stream on the renderer starts in the film (zero but after a seek).
    std::chrono::milliseconds liveStreamStart() const { return _liveStreamStart; }

private:
    // What happens when the item to cast cannot be cast (its file is not found, or it is not
    // a video): the item the user chose is reported; on the way through the playlist it is
    // passed over. Play with no item chosen reports when nothing castable follows; next,
    // previous and autoplay then leave the cast and the selection as they were, as at an end
    // of the list.
    enum class Unusable { report, skipForward, skipForwardQuietly, skipBackwardQuietly };

    // castItem, on the receiver of the cast with `followedReceiverId` when given (autoplay and
    // the compatibility retry), else on the selected one.
    // `start`: where the medium begins; absent: at the item's resume position, if any.
    QCoro::Task<> _castItem(std::optional<MediaItem> requested, bool compatibilityRetry,
        std::optional<QString> followedReceiverId, Unusable unusable = Unusable::report,
        std::optional<std::chrono::microseconds> start = std::nullopt);
    // The cast in place has played: where it is now is kept for the item's next cast, by the
    // resume rule (`finished`: watched to the end, nothing kept).
    void _keepResumePosition(bool finished = false);
    // A new audio, subtitle or burn-in choice for the item being cast: cast again with it,
    // from where it plays now.
    void _followTrackChoice();
    // `item` as it can be cast now, or the first castable one in the direction `unusable`
    // says; when none is, the first one asked about (not castable).
    QCoro::Task<MediaItem> _castableItem(MediaItem item, Unusable unusable);
    // A renderer may say PLAYING while it plays nothing (gmediarender on an empty file stays
    // at 0:00:00): it has not started while its position is still zero and the server has
    // sent it none of the medium's bytes.
    bool _playingWithoutBytes(const CastSessionState& reported) const;
    std::optional<TvReceiver> _receiverOfCast(const QString& receiverId) const;

    // Loads the request; a DLNA renderer that refuses the live stream's MPEG-TS type (UPnP
    // 714 Illegal MIME-type or 716 Resource not found) is offered the same stream under the
    // next acceptable type before anything is re-encoded.
    QCoro::Task<> _loadOfferingMpegTsTypes(std::shared_ptr<CastController> controller,
        CastMediaRequest request, ReceiverCapabilities capabilities);

    // One cast attempt (or stop), as its own steps see it after each wait: it goes on only
    // while no stop and no newer cast has begun since.
    struct Attempt
    {
        QPointer<PlaybackSessionNotifier> session;
        quint64 generation = 0;
        bool isCurrent() const;
    };

    // The controller for `receiver`, connected; nothing when `attempt` was superseded while
    // waiting (the old controller's goodbye, the connection).
    QCoro::Task<std::shared_ptr<CastController>> _ensureControllerFor(
        TvReceiver receiver, Attempt attempt);
    // The request that loads `medium` for `attempt`.
    CastMediaRequest _mediaRequest(const MediaItem& item, const PreparedMedium& medium,
        const PreparedSubtitle& subtitle, const StreamingPlan& plan, Attempt attempt) const;
    // The cast plays a converted stream on a DLNA renderer (the live stream, which the
    // renderer cannot seek in by itself).
    bool _playsLiveStream() const;
    // A seek on the live stream: FFmpeg starts again at the position under a new URL, which
    // the renderer is told to play. The newest of several seeks wins, like a newer cast.
    QCoro::Task<> _restartLiveStreamAt(std::chrono::microseconds position);
    // Forgets the controller in use (its reports are no longer listened to) and hands it over.
    std::shared_ptr<CastController> _takeController();
    // What a superseded attempt made and nobody else will use: its registrations, and its
    // pipeline session while it is still the running one.
    // Starts the plan's pipeline for `attempt`. Nothing when the attempt was superseded
    // meanwhile (what was started is abandoned) or when the start failed: the failure is then
    // logged with `failureMessage` (%1 the title, %2 the reason) and shown.
    QCoro::Task<std::optional<PreparedMedium>> _startPipelineFor(Attempt attempt, MediaItem item,
        CastProtocolType protocol, StreamingPlan plan, std::chrono::milliseconds startPosition,
        QString failureMessage);
    QCoro::Task<> _abandon(std::optional<PreparedMedium> medium, PreparedSubtitle subtitle);
    // Ends the caption link of the cast in place (a new attempt, a stop, an end on the TV).
    void _releaseCastResources();
    // Folds a controller's report into the published state.
    void _onControllerState(const CastSessionState& controllerState);
    // What follows the published state: the wake lock and background service while a cast is
    // active, the end of the pipeline and autoplay when a medium finishes.
    void _onPublishedState();
    void _onMediumFinished(quint64 generation);
    // Releases the wake lock and the background service now (awaited), as the stop does.
    QCoro::Task<> _releaseCastActivity();
    void _armStartupWatchdog(quint64 generation, QString receiverName);
    QCoro::Task<> _triggerCompatibilityFallback(quint64 generation, QString reason);
    void _syncPositionTicker();
    void _stopPositionTicker();
    void _onPositionTick();
    void _cancelStartupWatchdog();
    void _setError(CastErrorCode code);
    // A compatibility retry is allowed for the current cast.
    bool _retryAllowed() const;
    QCoro::Task<PreparedSubtitle> _prepareSubtitle(MediaItem item, StreamingPlan plan);

    Dependencies _deps;
    Timing _timing;
    CastMediaPreparation _preparation;
    std::shared_ptr<CastController> _controller;
    std::optional<TvReceiver> _controllerReceiver;
    QMetaObject::Connection _controllerSubscription;
    // Completed once the controller's connect has ended, either way.
    std::shared_ptr<Completer<bool>> _controllerConnecting;
    quint64 _castGeneration = 0;
    struct CastResources
    {
        std::optional<PreparedMedium> medium;
        PreparedSubtitle subtitle;
    };
    std::optional<CastResources> _castResources;
    // The load whose reports the session folds: the current attempt's; none after a stop.
    std::optional<quint64> _currentLoadId;
    std::optional<MediaItem> _currentItem;
    // The receiver of the latest cast attempt.
    std::optional<TvReceiver> _castReceiver;
    std::optional<StreamingPlan> _currentPlan;
    bool _ffmpegAvailable = false;
    bool _compatibilityRetryActive = false;
    // "Send files as they are" for the receiver of the current cast: no re-encoding behind
    // the user's back.
    bool _conversionRefused = false;
    bool _playbackStarted = false;
    QPointer<QTimer> _startupWatchdog;
    QPointer<QTimer> _positionTicker;
    std::optional<std::chrono::microseconds> _lastControllerPosition;
    // Where the live stream on the renderer starts in the film: what the renderer reports
    // counts from there.
    std::chrono::milliseconds _liveStreamStart { 0 };
    double _lastNonZeroVolume = 0.8;
    // Where the current attempt begins (a compatibility retry begins there too), and the
    // seek still owed to a receiver that cannot begin there by itself, made once it plays.
    std::chrono::microseconds _attemptStart { 0 };
    // The attempt begins where its item had been left off (not a restart or an asked start).
    bool _attemptResumed = false;
    // Where the current cast ended has been kept (or forgotten, watched to the end).
    bool _resumeKept = false;
    std::optional<std::chrono::microseconds> _pendingStartSeek;
    // The last seek's target until a report agrees with it (or it is too long ago): an answer
    // that was on its way before the seek still tells the old position, which is not shown.
    std::optional<std::chrono::microseconds> _seekTarget;
    QElapsedTimer _sinceSeek;
    // The status _onPublishedState saw last, and what it last told the wake lock and the
    // background service.
    CastPlaybackStatus _observedStatus = CastPlaybackStatus::idle;
    bool _castActivityShown = false;
    QString _castActivityReceiver;
};

// The controller for a receiver's protocol, each with a transport of its own.
std::shared_ptr<CastController> makeCastController(const TvReceiver& receiver);

} // namespace lumivane
