#include "features/cast_protocols/application/playback_session_notifier.h"

#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "domain/resume_policy.h"
#include "features/cast_protocols/data/cast_error_mapper.h"
#include "features/cast_protocols/domain/shown_playback_time.h"
#include "features/media_server/application/live_ts_stream_bridge.h"
#include "features/media_server/application/local_http_server.h"
#include "features/streaming_engine/application/hls_pipeline_manager.h"
#include "features/streaming_engine/domain/media_backend.h"
#include "features/streaming_engine/domain/streaming_mode_decider.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {
const Logger logger { "PlaybackSession" };

// How long an attempt that reuses a controller still being connected by an earlier attempt
// waits for that connection (the controller's own time limits end it well before).
constexpr std::chrono::milliseconds controllerConnectLimit { 60000 };

// Keeps the controller alive until its disconnect has finished, whoever owned it before.
QCoro::Task<> disconnectDetached(std::shared_ptr<CastController> controller)
{
    try {
        co_await controller->disconnect();
    } catch (...) {
        logger.warning(
            u"Déconnexion : échec (%1)"_s.arg(describeCastFailure(std::current_exception())));
    }
}

// Receivers compare equal by protocol, host and port; a DLNA controller also speaks to the
// control URLs of the renderer's description, which a manually added renderer found later by
// SSDP gets only then.
bool servesTheSameController(const TvReceiver& a, const TvReceiver& b)
{
    if (!(a == b))
        return false;
    return a.protocol != CastProtocolType::dlna
        || (a.avTransportControlUrl == b.avTransportControlUrl
            && a.renderingControlUrl == b.renderingControlUrl);
}

QString secondsText(std::chrono::milliseconds limit)
{
    if (limit.count() % 1000 == 0)
        return QString::number(limit.count() / 1000);
    return QString::number(double(limit.count()) / 1000.0);
}
} // namespace

PlaybackSessionNotifier::PlaybackSessionNotifier(
    Dependencies dependencies, Timing timing, QObject* parent)
    : Notifier<CastSessionState>(build(), parent)
    , _deps(std::move(dependencies))
    , _timing(timing)
    , _preparation(_deps.server, _deps.pipeline, _deps.backend)
{
    if (!_deps.controllerFactory)
        _deps.controllerFactory = makeCastController;
    QObject::connect(this, &NotifierBase::changed, this, [this] { _onPublishedState(); });
    if (_deps.playlistChanges)
        QObject::connect(
            _deps.playlistChanges, &NotifierBase::changed, this, [this] { _followTrackChoice(); });
}

PlaybackSessionNotifier::~PlaybackSessionNotifier()
{
    QObject::disconnect(_controllerSubscription);
}

CastSessionState PlaybackSessionNotifier::build()
{
    return CastSessionState {};
}

void PlaybackSessionNotifier::_setError(CastErrorCode code)
{
    setState(state().copyWith({ .status = CastPlaybackStatus::error, .errorCode = code }));
}

bool PlaybackSessionNotifier::Attempt::isCurrent() const
{
    return session && session->_castGeneration == generation;
}

bool PlaybackSessionNotifier::_retryAllowed() const
{
    return _ffmpegAvailable && !_compatibilityRetryActive && !_conversionRefused
        && !(_currentPlan && _currentPlan->isCompatibilityFallback) && _currentItem.has_value();
}

QCoro::Task<> PlaybackSessionNotifier::castItem(
    std::optional<MediaItem> requested, bool compatibilityRetry)
{
    // The item the user chose is said when it cannot be cast; the playlist's own choice (the
    // active item, else the first) goes on to the next one that can.
    const Unusable unusable = requested ? Unusable::report : Unusable::skipForward;
    return _castItem(std::move(requested), compatibilityRetry, std::nullopt, unusable);
}

QCoro::Task<MediaItem> PlaybackSessionNotifier::_castableItem(MediaItem item, Unusable unusable)
{
    QPointer<PlaybackSessionNotifier> guard(this);
    std::optional<MediaItem> firstAsked;
    for (;;) {
        MediaItem checked = item;
        if (_deps.recheckItem) {
            const std::optional<MediaItem> now = co_await _deps.recheckItem(item.id);
            if (!guard)
                co_return item;
            if (now)
                checked = *now;
        }
        if (checked.isCastable() || unusable == Unusable::report)
            co_return checked;
        if (!firstAsked)
            firstAsked = checked;
        logger.info(u"\"%1\" ne peut pas être diffusé : élément suivant"_s.arg(checked.title));
        // No wrap-around: the walk ends at an end of the list.
        const std::optional<MediaItem> next = unusable == Unusable::skipBackwardQuietly
            ? _deps.selectPrevious()
            : _deps.selectNext();
        if (!next)
            co_return *firstAsked;
        item = *next;
    }
}

QCoro::Task<> PlaybackSessionNotifier::castItemFrom(
    std::optional<MediaItem> item, std::chrono::microseconds start)
{
    return _castItem(std::move(item), false, std::nullopt, Unusable::report, std::max(start, 0us));
}

QCoro::Task<> PlaybackSessionNotifier::startOver()
{
    _pendingStartSeek.reset();
    setState(state().copyWith({ .clearResumedFrom = true }));
    co_await seek(0us);
}

std::optional<TvReceiver> PlaybackSessionNotifier::_receiverOfCast(const QString& receiverId) const
{
    if (_deps.receiverById)
        return _deps.receiverById(receiverId);
    if (_castReceiver && _castReceiver->id == receiverId)
        return _castReceiver;
    return std::nullopt;
}

QCoro::Task<> PlaybackSessionNotifier::_castItem(std::optional<MediaItem> requested,
    bool compatibilityRetry, std::optional<QString> followedReceiverId, Unusable unusable,
    std::optional<std::chrono::microseconds> start)
{
    QPointer<PlaybackSessionNotifier> guard(this);
    // A stop or another cast while the server starts wins over this request.
    const Attempt request { guard, _castGeneration };

    std::optional<MediaItem> chosen = std::move(requested);
    if (!chosen) {
        const PlaylistState playlist = _deps.playlistState();
        chosen = playlist.activeItem();
        if (!chosen && !playlist.items.isEmpty())
            chosen = playlist.items.first();
    }
    if (!chosen) {
        _setError(CastErrorCode::noVideoSelected);
        co_return;
    }
    // A file not there now (a network disk asleep, a USB disk unplugged) or that is no video
    // is never sent to the television.
    const MediaItem item = co_await _castableItem(*chosen, unusable);
    if (!request.isCurrent())
        co_return;
    if (!item.isCastable()) {
        if (unusable == Unusable::skipForwardQuietly || unusable == Unusable::skipBackwardQuietly) {
            // The selection walked onto items that cannot be cast: it goes back to the item
            // the television still has.
            if (_currentItem)
                _deps.selectItem(_currentItem->id);
            co_return;
        }
        logger.warning(u"\"%1\" ne peut pas être diffusé"_s.arg(item.title));
        if (_currentItem && isCastActive(state().status)) {
            // Another cast goes on: an error status would show it stopped until the next
            // report. The row says why (dimmed, with its reason); the selection goes back to
            // the item the television has.
            _deps.selectItem(_currentItem->id);
            co_return;
        }
        // The bar names the item the message is about, not the one selected before.
        _deps.selectItem(item.id);
        setState(state().copyWith({ .status = CastPlaybackStatus::error,
            .errorCode = item.problem == MediaItemProblem::fileNotFound
                ? CastErrorCode::fileNotFound
                : CastErrorCode::videoPreparationFailed,
            .errorArg = item.title }));
        co_return;
    }

    // Autoplay and the compatibility retry go on on the receiver of the cast they follow (as
    // discovery knows it now), not on whatever the selection became meanwhile.
    std::optional<TvReceiver> selected;
    if (followedReceiverId) {
        selected = _receiverOfCast(*followedReceiverId);
        if (!selected) {
            logger.warning(u"Le récepteur de la diffusion n'est plus sur le réseau : %1"_s.arg(
                *followedReceiverId));
            _setError(CastErrorCode::tvUnreachable);
            co_return;
        }
    } else {
        selected = _deps.selectedReceiver();
    }
    if (!selected) {
        _setError(CastErrorCode::noTvSelected);
        co_return;
    }
    const TvReceiver receiver = *selected;

    if (!_deps.server.isRunning()) {
        co_await _deps.server.start();
        if (!request.isCurrent())
            co_return;
    }

    if (!QFileInfo::exists(item.filePath)) {
        setState(state().copyWith({ .status = CastPlaybackStatus::error,
            .errorCode = CastErrorCode::fileNotFound,
            .errorArg = item.title }));
        co_return;
    }

    // The cast this one replaces is over: where it was is kept for its item.
    _keepResumePosition();
    _cancelStartupWatchdog();
    _stopPositionTicker();
    _lastControllerPosition.reset();
    // A compatibility retry begins where the attempt it replaces was to begin; a start given
    // (a restart, the command line's) is no resume to offer.
    if (start) {
        _attemptStart = *start;
        _attemptResumed = false;
    } else if (!compatibilityRetry) {
        _attemptStart = item.resumePosition ? std::chrono::microseconds(*item.resumePosition) : 0us;
        _attemptResumed = _attemptStart > 0us;
    }
    _pendingStartSeek.reset();
    _seekTarget.reset();
    _resumeKept = false;
    const Attempt attempt { guard, ++_castGeneration };
    _castReceiver = receiver;
    // From here on, reports about any earlier load are stale, and the previous cast's caption
    // link goes with it.
    _currentLoadId = attempt.generation;
    _releaseCastResources();
    _liveStreamStart = 0ms;
    _currentItem = item;
    _playbackStarted = false;
    if (!compatibilityRetry)
        _compatibilityRetryActive = false;

    _deps.selectItem(item.id);

    co_await _deps.pipeline.stopAndPurge();
    if (!attempt.isCurrent())
        co_return;
    // Known by now in most cases (asked when the receiver was listed); a renderer still
    // answering is waited for a moment, then planned for as unknown.
    ReceiverCapabilities capabilities;
    if (_deps.receiverCapabilities) {
        capabilities = co_await _deps.receiverCapabilities(receiver);
        if (!attempt.isCurrent())
            co_return;
    }
    const ConversionPreference preference = _deps.conversionPreference
        ? _deps.conversionPreference(receiver.id)
        : ConversionPreference::automatic;
    const PreparedPlan prepared = co_await _preparation.choosePlan(
        item, receiver.protocol, compatibilityRetry, capabilities, preference);
    if (!attempt.isCurrent())
        co_return;
    _conversionRefused = preference == ConversionPreference::neverConvert;
    _ffmpegAvailable = prepared.ffmpegAvailable;
    StreamingPlan plan = prepared.plan;
    // A DLNA renderer's live stream begins where the cast is to begin (a resume, a track
    // change): FFmpeg starts there, rather than the renderer being sent there once it plays.
    if (receiver.protocol == CastProtocolType::dlna && prepared.takesPipeline()
        && _attemptStart > 0us && item.duration && *item.duration > 1s) {
        plan.startPosition
            = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(_attemptStart),
                *item.duration - 1s);
        _liveStreamStart = *plan.startPosition;
    }
    _currentPlan = plan;

    std::optional<PreparedMedium> medium;
    if (!prepared.takesPipeline()) {
        if (needsPipeline(plan.mode)) {
            logger.info(
                u"FFmpeg indisponible sur cet appareil : repli Direct Play pour \"%1\"."_s.arg(
                    item.title));
        }
        medium = _preparation.serveFile(item, plan);
    } else {
        setState(state().copyWith({ .status = CastPlaybackStatus::buffering,
            .activeMediaId = item.id,
            .activeMediaTitle = item.title,
            .isCompatibilityFallback = plan.isCompatibilityFallback,
            .isConvertingFormat = true,
            .clearError = true,
            .clearResumedFrom = true }));
        // The receiver is told to begin at the attempt's start: the whole-length playlist's
        // first segments are made there rather than at the beginning.
        medium = co_await _startPipelineFor(attempt, item, receiver.protocol, plan,
            std::chrono::duration_cast<std::chrono::milliseconds>(_attemptStart),
            u"Préparation impossible pour \"%1\" : %2"_s);
        if (!medium)
            co_return;
    }

    if (!medium) {
        _setError(CastErrorCode::localNetworkUnavailable);
        co_return;
    }
    if (medium->served.isGrowingPlaylist && _attemptStart > 0us) {
        // A growing playlist holds only what FFmpeg has written from the start: a receiver
        // told to begin further on would wait for segments that come minutes later.
        logger.info(
            u"Pas de reprise pour \"%1\" : la playlist HLS commence au début"_s.arg(item.title));
        _attemptStart = 0us;
        _attemptResumed = false;
    }

    PreparedSubtitle subtitle = co_await _prepareSubtitle(item, plan);
    if (!attempt.isCurrent()) {
        co_await _abandon(medium, subtitle);
        co_return;
    }
    if (plan.startPosition)
        subtitle = _preparation.subtitleFrom(subtitle, *plan.startPosition);
    _preparation.addressTo(receiver, *medium, subtitle);
    // What this cast serves beside the medium lasts as long as the cast.
    _releaseCastResources();
    _castResources = CastResources { medium, subtitle };

    std::exception_ptr loadFailure;
    try {
        const std::shared_ptr<CastController> controller
            = co_await _ensureControllerFor(receiver, attempt);
        if (!attempt.isCurrent()) {
            co_await _abandon(medium, subtitle);
            co_return;
        }
        CastMediaRequest request = _mediaRequest(item, *medium, subtitle, plan, attempt);
        if (_attemptStart > 0us && !plan.startPosition)
            request.startPosition = _attemptStart;
        // A receiver that cannot begin further on by itself is sent there once it plays.
        if (request.startPosition && !controller->loadsAtStartPosition(request))
            _pendingStartSeek = request.startPosition;
        const bool offersOtherTypes = receiver.protocol == CastProtocolType::dlna
            && prepared.takesPipeline() && plan.liveFormat == LiveStreamFormat::mpegTs;
        if (offersOtherTypes)
            co_await _loadOfferingMpegTsTypes(controller, request, capabilities);
        else
            co_await controller->loadMedia(request);
        // Superseded while loading: the stop or the newer load has told the receiver since,
        // and the watchdog is the newer attempt's business.
        if (!attempt.isCurrent())
            co_return;
        _armStartupWatchdog(attempt.generation, receiver.name);
    } catch (...) {
        loadFailure = std::current_exception();
    }
    if (!guard || !loadFailure)
        co_return;
    // A load undone by a stop or a newer attempt: the pipeline and the state are theirs.
    if (!attempt.isCurrent()) {
        co_await _abandon(medium, subtitle);
        co_return;
    }

    const CastErrorCode code = CastErrorMapper::fromException(loadFailure);
    const QString failureText = describeCastFailure(loadFailure);
    if (code == CastErrorCode::tvRejectedMedia && _retryAllowed()) {
        logger.warning(
            u"Rejet immédiat par %1 (%2) : bascule automatique en mode compatibilité…"_s.arg(
                receiver.name, failureText));
        co_await _triggerCompatibilityFallback(attempt.generation, failureText);
        co_return;
    }
    co_await _deps.pipeline.stopAndPurge();
    if (!attempt.isCurrent())
        co_return;
    logger.warning(u"Échec diffusion sur %1"_s.arg(receiver.name));
    logger.debug(failureText);
    _setError(code);
}

CastMediaRequest PlaybackSessionNotifier::_mediaRequest(const MediaItem& item,
    const PreparedMedium& medium, const PreparedSubtitle& subtitle, const StreamingPlan& plan,
    Attempt attempt) const
{
    CastMediaRequest request;
    request.mediaId = item.id;
    request.url = medium.served.url;
    request.title = item.title;
    request.contentType = medium.served.contentType;
    request.isLiveStream = medium.served.isLiveStream;
    request.timeSeekable = medium.served.timeSeekable;
    if (subtitle.served) {
        request.subtitleUrl = subtitle.served->url;
        request.subtitleSrtUrl = subtitle.served->srtUrl;
    }
    request.subtitleLabel = subtitle.label;
    // A stream that starts later in the film lasts what is left of it.
    const auto start = plan.startPosition.value_or(0ms);
    if (item.duration && *item.duration > start)
        request.duration
            = std::chrono::duration_cast<std::chrono::microseconds>(*item.duration - start);
    request.stillWanted = [attempt] { return attempt.isCurrent(); };
    request.loadId = attempt.generation;
    request.dlnaProfile = plan.dlnaProfile;
    return request;
}

QCoro::Task<> PlaybackSessionNotifier::_loadOfferingMpegTsTypes(
    std::shared_ptr<CastController> controller, CastMediaRequest request,
    ReceiverCapabilities capabilities)
{
    QPointer<PlaybackSessionNotifier> guard(this);
    for (;;) {
        std::optional<QString> next;
        try {
            co_await controller->loadMedia(request);
            co_return;
        } catch (const CastException& error) {
            const auto upnp = error.peerErrorCode();
            // Offered once more only while the cast still wants it.
            if (!guard || (upnp != 714 && upnp != 716) || !request.isStillWanted())
                throw;
            next = StreamingModeDecider::nextMpegTsType(capabilities, request.contentType);
            LiveTsStreamBridge* bridge = _deps.pipeline.liveBridge();
            if (!next || !bridge)
                throw;
            logger.warning(u"%1 refuse %2 (erreur UPnP %3) : même flux proposé en %4"_s.arg(
                controller->receiver().name, request.contentType, QString::number(*upnp), *next));
            bridge->setContentType(*next);
            // The stream made again after a seek goes under the type this renderer took.
            if (_currentPlan)
                _currentPlan->contentType = *next;
        }
        request.contentType = *next;
    }
}

void PlaybackSessionNotifier::_releaseCastResources()
{
    if (const auto resources = std::exchange(_castResources, std::nullopt))
        _preparation.release(resources->medium, resources->subtitle);
}

QCoro::Task<std::optional<PreparedMedium>> PlaybackSessionNotifier::_startPipelineFor(
    Attempt attempt, MediaItem item, CastProtocolType protocol, StreamingPlan plan,
    std::chrono::milliseconds startPosition, QString failureMessage)
{
    std::optional<PreparedMedium> medium;
    std::exception_ptr pipelineFailure;
    try {
        medium = co_await _preparation.startPipeline(item, protocol, plan, startPosition);
    } catch (...) {
        pipelineFailure = std::current_exception();
    }
    if (!attempt.isCurrent()) {
        // A stop or a newer attempt that superseded this pipeline owns the state now: its
        // start failing is their doing, not an error to show.
        co_await _abandon(medium, {});
        co_return std::nullopt;
    }
    if (pipelineFailure) {
        logger.warning(failureMessage.arg(item.title, describeCastFailure(pipelineFailure)));
        _setError(CastErrorMapper::fromException(pipelineFailure));
        co_return std::nullopt;
    }
    co_return medium;
}

QCoro::Task<> PlaybackSessionNotifier::_abandon(
    std::optional<PreparedMedium> medium, PreparedSubtitle subtitle)
{
    _preparation.release(medium, subtitle);
    // The stream this attempt started, unless a newer start or a stop has already ended it.
    if (medium && medium->fromPipeline && _deps.pipeline.currentSessionId() == medium->served.id)
        co_await _deps.pipeline.stopAndPurge();
}

QCoro::Task<PreparedSubtitle> PlaybackSessionNotifier::_prepareSubtitle(
    MediaItem item, StreamingPlan plan)
{
    return _preparation.prepareSubtitle(std::move(item), std::move(plan));
}

QCoro::Task<std::shared_ptr<CastController>> PlaybackSessionNotifier::_ensureControllerFor(
    TvReceiver receiver, Attempt attempt)
{
    if (_controller && _controllerReceiver
        && servesTheSameController(*_controllerReceiver, receiver)) {
        // A copy: QCoro 0.8's co_return moves from a non-const lvalue, which would empty the
        // member and leave the controller to die with the caller's frame.
        std::shared_ptr<CastController> reused = _controller;
        // Made by an earlier attempt that is still connecting it: load once it is connected
        // (or has failed to, the Cast v2 controller then connects on its load).
        if (const auto connecting = _controllerConnecting;
            connecting && !connecting->isCompleted()) {
            auto wait = connecting->wait(controllerConnectLimit);
            co_await std::move(wait);
            if (!attempt.isCurrent())
                co_return std::shared_ptr<CastController> {};
        }
        co_return reused;
    }

    if (std::shared_ptr<CastController> old = _takeController()) {
        try {
            co_await old->disconnect();
        } catch (...) {
            logger.warning(u"Déconnexion de %1 : échec (%2)"_s.arg(
                old->receiver().name, describeCastFailure(std::current_exception())));
        }
        // Only the newest attempt goes on past the old controller's goodbye.
        if (!attempt.isCurrent())
            co_return std::shared_ptr<CastController> {};
    }
    // Nothing can have made another controller meanwhile (an older attempt gives up after its
    // own waits); should one be there all the same, it is not left listened to.
    if (std::shared_ptr<CastController> stray = _takeController())
        runDetachedTask(disconnectDetached(std::move(stray)), u"Déconnexion"_s, logger);

    std::shared_ptr<CastController> controller = _deps.controllerFactory(receiver);
    _controller = controller;
    _controllerReceiver = receiver;
    _controllerSubscription = QObject::connect(controller.get(), &CastController::stateChanged,
        this, [this](const CastSessionState& reported) { _onControllerState(reported); });
    const auto connecting = std::make_shared<Completer<bool>>();
    _controllerConnecting = connecting;
    std::exception_ptr failure;
    try {
        co_await controller->connect();
    } catch (...) {
        failure = std::current_exception();
    }
    connecting->complete(!failure);
    if (failure)
        std::rethrow_exception(failure);
    if (!attempt.isCurrent())
        co_return std::shared_ptr<CastController> {};
    co_return controller;
}

std::shared_ptr<CastController> PlaybackSessionNotifier::_takeController()
{
    QObject::disconnect(_controllerSubscription);
    _controllerSubscription = {};
    _controllerReceiver.reset();
    _controllerConnecting.reset();
    return std::exchange(_controller, nullptr);
}

void PlaybackSessionNotifier::_onControllerState(const CastSessionState& reported)
{
    // A report about an earlier load (a poll answer still naming the previous item, the error
    // answering a stop, the idle of a slow stop) neither starts, nor fails, nor shows the
    // current one.
    if (reported.loadId && reported.loadId != _currentLoadId)
        return;

    if (reported.status == CastPlaybackStatus::idle && reported.endReason) {
        // Ended on the receiver's side (its own remote, another sender): over as after a stop,
        // and nothing the receiver says later is about it. The message names the receiver.
        _keepResumePosition();
        _cancelStartupWatchdog();
        _stopPositionTicker();
        _lastControllerPosition.reset();
        _currentLoadId.reset();
        _releaseCastResources();
        _playbackStarted = false;
        runDetachedTask(_deps.pipeline.stopAndPurge(), u"Arrêt du pipeline"_s, logger);
        const QString receiverName = _controllerReceiver ? _controllerReceiver->name : QString();
        setState(reported.copyWith({ .position = 0us,
            .duration = 0us,
            .errorArg = receiverName,
            .isCompatibilityFallback = false,
            .isConvertingFormat = false }));
        return;
    }

    // Until it has started, a renderer that says PLAYING but has fetched nothing is left to
    // the watchdog.
    if (reported.status == CastPlaybackStatus::playing
        && (_playbackStarted || !_playingWithoutBytes(reported))) {
        _playbackStarted = true;
        _cancelStartupWatchdog();
    }

    if (!_playbackStarted && reported.status == CastPlaybackStatus::error
        && reported.errorCode == CastErrorCode::tvRejectedMedia && _retryAllowed()) {
        runDetachedTask(
            _triggerCompatibilityFallback(_castGeneration, u"TV a signalé tvRejectedMedia"_s),
            u"Repli compatibilité"_s, logger);
        return;
    }

    // Over on the receiver: watched to the end, or failed after playing (where it stopped is
    // kept, as for a stop).
    if (reported.status == CastPlaybackStatus::finished)
        _keepResumePosition(true);
    else if (reported.status == CastPlaybackStatus::error)
        _keepResumePosition();

    const CastSessionState published = state();

    bool compatibility
        = _compatibilityRetryActive || (_currentPlan && _currentPlan->isCompatibilityFallback);
    if (!isCastActive(reported.status))
        compatibility = false;
    const bool converting = _currentPlan && needsPipeline(_currentPlan->mode)
        && (reported.status == CastPlaybackStatus::connecting
            || reported.status == CastPlaybackStatus::buffering);

    // A receiver that reports no length (a live stream, some renderers) gets the probed one.
    std::optional<std::chrono::microseconds> probedDuration;
    if (_currentItem && _currentItem->duration && reported.activeMediaId == _currentItem->id)
        probedDuration = *_currentItem->duration;
    // The live stream on the renderer may start later in the film (after a seek): what the
    // renderer reports counts from there.
    const std::chrono::microseconds streamOffset = _playsLiveStream() ? _liveStreamStart : 0us;
    const std::chrono::microseconds duration = shown_playback_time::duration(
        reported.duration > 0us ? reported.duration + streamOffset : 0us, probedDuration);
    const bool newMedium = reported.activeMediaId != published.activeMediaId
        || reported.status == CastPlaybackStatus::idle
        || reported.status == CastPlaybackStatus::finished;
    const std::chrono::microseconds reportedPosition = reported.position + streamOffset;
    // Right after a seek, a report far from its target (more than a poll interval before it,
    // or further on than playing since could take it) answered a question asked before the
    // seek: the target stays shown until the receiver's reports agree, a few polls at most.
    bool beforeTheSeek = false;
    if (_seekTarget) {
        const auto sinceSeek = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::milliseconds(_sinceSeek.elapsed()));
        if (newMedium || sinceSeek > 3 * _timing.statusPoll) {
            _seekTarget.reset();
        } else if (reportedPosition < *_seekTarget - _timing.statusPoll
            || reportedPosition > *_seekTarget + sinceSeek + _timing.statusPoll) {
            beforeTheSeek = true;
        } else if (reportedPosition != *_seekTarget) {
            // The controller's own echo of the seek (the target exactly) is no answer yet.
            _seekTarget.reset();
        }
    }
    const std::chrono::microseconds position = beforeTheSeek
        ? published.position
        : shown_playback_time::onReport({ .reported = reportedPosition,
            .previousReport = newMedium ? std::nullopt : _lastControllerPosition,
            .shown = published.position,
            .duration = duration,
            .pollInterval = _timing.statusPoll });
    if (!beforeTheSeek)
        _lastControllerPosition = reportedPosition;
    // The live stream of a DLNA cast is seeked by making it again from the position, which
    // needs the film's length.
    const bool seekable
        = !_playsLiveStream() || (_currentItem && _currentItem->duration.value_or(0ms) > 0ms);

    if (reported.volume > 0.001)
        _lastNonZeroVolume = reported.volume;

    CastSessionState::Changes changes { .position = position,
        .duration = duration,
        .isCompatibilityFallback = compatibility,
        .isConvertingFormat = converting,
        .isSeekable = seekable };
    if (_attemptResumed && _attemptStart > 0us && isCastActive(reported.status))
        changes.resumedFrom = _attemptStart;
    setState(reported.copyWith(changes));
    _syncPositionTicker();

    // Owed since the load: the receiver plays now, from its start.
    if (reported.status == CastPlaybackStatus::playing && _pendingStartSeek) {
        const std::chrono::microseconds target = *std::exchange(_pendingStartSeek, std::nullopt);
        logger.info(u"Reprise à %1 s après le début de la lecture"_s.arg(
            std::chrono::duration_cast<std::chrono::seconds>(target).count()));
        runDetachedTask(seek(target), u"Reprise"_s, logger);
    }
}

void PlaybackSessionNotifier::_keepResumePosition(bool finished)
{
    if (!_deps.keepResumePosition || !_currentItem || !_playbackStarted || _resumeKept)
        return;
    const CastSessionState& shown = state();
    if (shown.activeMediaId != _currentItem->id)
        return;
    // Once per cast: what comes after its end (a stop, the next item) is not where it was.
    _resumeKept = true;
    if (finished) {
        _deps.keepResumePosition(_currentItem->id, std::nullopt);
        return;
    }
    using std::chrono::milliseconds;
    std::optional<milliseconds> length = _currentItem->duration;
    if (!length && shown.duration > 0us)
        length = std::chrono::duration_cast<milliseconds>(shown.duration);
    _deps.keepResumePosition(_currentItem->id,
        ResumePolicy::positionToKeep(
            std::chrono::duration_cast<milliseconds>(shown.position), length));
}

void PlaybackSessionNotifier::_followTrackChoice()
{
    if (!_currentItem || !isCastActive(state().status) || state().activeMediaId != _currentItem->id)
        return;
    const PlaylistState playlist = _deps.playlistState();
    const auto found = std::find_if(playlist.items.cbegin(), playlist.items.cend(),
        [this](const MediaItem& item) { return item.id == _currentItem->id; });
    if (found == playlist.items.cend())
        return;
    const MediaItem& listed = *found;
    const bool subtitleChanged
        = listed.selectedSubtitleTrackId != _currentItem->selectedSubtitleTrackId
        || listed.burnInSubtitles != _currentItem->burnInSubtitles;
    // The probe picks the default audio track of an item that had none: that is what the
    // receiver plays already.
    const bool audioChanged = listed.selectedAudioTrackId != _currentItem->selectedAudioTrackId
        && _currentItem->selectedAudioTrackId.has_value();
    if (!subtitleChanged && !audioChanged) {
        if (listed.selectedAudioTrackId != _currentItem->selectedAudioTrackId)
            _currentItem
                = _currentItem->copyWith({ .selectedAudioTrackId = listed.selectedAudioTrackId });
        return;
    }
    const std::chrono::microseconds from = _playbackStarted ? state().position : _attemptStart;
    // Taken as the cast's item at once: the changes the new attempt makes to the playlist
    // (its selection, its resume position) start nothing more.
    _currentItem = listed;
    logger.info(u"Piste changée pendant la diffusion de \"%1\" : reprise à %2 s"_s.arg(listed.title,
        QString::number(std::chrono::duration_cast<std::chrono::seconds>(from).count())));
    const std::optional<QString> receiverId
        = _castReceiver ? std::optional(_castReceiver->id) : std::nullopt;
    // A cast already in the compatibility re-encoding stays in it (the plain plan failed).
    runDetachedTask(
        _castItem(listed, _compatibilityRetryActive, receiverId, Unusable::report, from),
        u"Changement de piste"_s, logger);
}

bool PlaybackSessionNotifier::_playingWithoutBytes(const CastSessionState& reported) const
{
    if (reported.position > 0us || !_castResources || !_castResources->medium)
        return false;
    const std::optional<qint64> served
        = _deps.server.mediumBytesServed(_castResources->medium->served.id);
    return served && *served == 0;
}

void PlaybackSessionNotifier::_onPublishedState()
{
    const CastSessionState& published = state();
    const CastPlaybackStatus previousStatus = std::exchange(_observedStatus, published.status);

    // Wake lock and background service follow whether a cast is active, announced under the
    // name of the receiver it runs on.
    const bool active = isCastActive(published.status);
    const QString receiverName = _controllerReceiver ? _controllerReceiver->name : QString();
    if (active != _castActivityShown || (active && receiverName != _castActivityReceiver)) {
        _castActivityShown = active;
        _castActivityReceiver = receiverName;
        if (_deps.setWakeLockEnabled)
            runDetachedTask(_deps.setWakeLockEnabled(active), u"Verrou de veille"_s, logger);
        if (active && _deps.startBackgroundService) {
            runDetachedTask(_deps.startBackgroundService(u"Diffusion sur "_s + receiverName),
                u"Service d'arrière-plan"_s, logger);
        } else if (!active && _deps.stopBackgroundService) {
            runDetachedTask(_deps.stopBackgroundService(), u"Service d'arrière-plan"_s, logger);
        }
    }

    // The end of a medium is acted on once every observer has seen it: the next item's cast
    // publishes at once, and would otherwise replace the finished record under the others.
    // A stop or another cast in between wins.
    if (published.status == CastPlaybackStatus::finished
        && previousStatus != CastPlaybackStatus::finished) {
        QMetaObject::invokeMethod(
            this, [this, generation = _castGeneration] { _onMediumFinished(generation); },
            Qt::QueuedConnection);
    }
}

void PlaybackSessionNotifier::_onMediumFinished(quint64 generation)
{
    if (_castGeneration != generation)
        return;
    runDetachedTask(_deps.pipeline.stopAndPurge(), u"Arrêt du pipeline"_s, logger);
    if (!_deps.playlistState().autoplay)
        return;
    if (const std::optional<MediaItem> next = _deps.selectNext()) {
        logger.info(u"Autoplay vers : %1"_s.arg(next->title));
        const std::optional<QString> receiverId
            = _castReceiver ? std::optional(_castReceiver->id) : std::nullopt;
        runDetachedTask(_castItem(*next, false, receiverId, Unusable::skipForwardQuietly),
            u"Autoplay"_s, logger);
    }
}

QCoro::Task<> PlaybackSessionNotifier::_releaseCastActivity()
{
    QPointer<PlaybackSessionNotifier> guard(this);
    _castActivityShown = false;
    if (_deps.setWakeLockEnabled) {
        co_await _deps.setWakeLockEnabled(false);
        if (!guard)
            co_return;
    }
    if (_deps.stopBackgroundService)
        co_await _deps.stopBackgroundService();
}

void PlaybackSessionNotifier::_cancelStartupWatchdog()
{
    delete _startupWatchdog.data();
    _startupWatchdog = nullptr;
}

void PlaybackSessionNotifier::_armStartupWatchdog(quint64 generation, QString receiverName)
{
    // The watchdog belongs to the current attempt: an older one neither arms nor cancels it.
    if (_castGeneration != generation)
        return;
    _cancelStartupWatchdog();
    if (!_retryAllowed())
        return;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, this, [this, timer, generation, receiverName] {
        if (_startupWatchdog == timer)
            _startupWatchdog = nullptr;
        timer->deleteLater();
        if (_castGeneration != generation || _playbackStarted
            || state().status == CastPlaybackStatus::idle)
            return;
        logger.warning(
            u"La lecture n'a pas démarré sous %1s sur %2 : repli automatique H.264 + AAC."_s.arg(
                secondsText(_timing.startupWatchdog), receiverName));
        runDetachedTask(_triggerCompatibilityFallback(
                            generation, u"Timeout démarrage sur %1"_s.arg(receiverName)),
            u"Repli compatibilité"_s, logger);
    });
    _startupWatchdog = timer;
    timer->start(_timing.startupWatchdog);
}

QCoro::Task<> PlaybackSessionNotifier::_triggerCompatibilityFallback(
    quint64 generation, QString reason)
{
    if (_castGeneration != generation || !_retryAllowed())
        co_return;
    _compatibilityRetryActive = true;
    _cancelStartupWatchdog();
    const MediaItem item = *_currentItem;
    logger.warning(u"Repli automatique compatibilité pour \"%1\" (%2)"_s.arg(item.title, reason));
    setState(state().copyWith({ .status = CastPlaybackStatus::buffering,
        .activeMediaId = item.id,
        .activeMediaTitle = item.title,
        .isCompatibilityFallback = true,
        .isConvertingFormat = true,
        .clearError = true }));
    const std::optional<QString> receiverId
        = _castReceiver ? std::optional(_castReceiver->id) : std::nullopt;
    co_await _castItem(item, true, receiverId);
}

void PlaybackSessionNotifier::_syncPositionTicker()
{
    if (state().status != CastPlaybackStatus::playing) {
        _stopPositionTicker();
        return;
    }
    if (_positionTicker)
        return;
    auto* timer = new QTimer(this);
    QObject::connect(timer, &QTimer::timeout, this, [this] { _onPositionTick(); });
    _positionTicker = timer;
    timer->start(_timing.positionTick);
}

void PlaybackSessionNotifier::_stopPositionTicker()
{
    delete _positionTicker.data();
    _positionTicker = nullptr;
}

void PlaybackSessionNotifier::_onPositionTick()
{
    const CastSessionState& current = state();
    if (current.status != CastPlaybackStatus::playing) {
        _stopPositionTicker();
        return;
    }
    const std::chrono::microseconds position
        = shown_playback_time::onTick({ .shown = current.position,
            .tick = _timing.positionTick,
            .lastReport = _lastControllerPosition,
            .duration = current.duration,
            .pollInterval = _timing.statusPoll });
    if (position != current.position)
        setState(current.copyWith({ .position = position }));
}

QCoro::Task<> PlaybackSessionNotifier::togglePlayPause()
{
    const CastPlaybackStatus status = state().status;
    if (!_controller || !isCastActive(status)) {
        co_await castItem();
        co_return;
    }
    const std::shared_ptr<CastController> controller = _controller;
    try {
        if (status == CastPlaybackStatus::playing)
            co_await controller->pause();
        else if (status == CastPlaybackStatus::paused)
            co_await controller->play();
    } catch (...) {
        logger.warning(
            u"Lecture/pause : échec (%1)"_s.arg(describeCastFailure(std::current_exception())));
    }
}

bool PlaybackSessionNotifier::_playsLiveStream() const
{
    return _castResources && _castResources->medium && _castResources->medium->served.isLiveStream
        && _castReceiver && _castReceiver->protocol == CastProtocolType::dlna;
}

QCoro::Task<> PlaybackSessionNotifier::seek(std::chrono::microseconds position)
{
    if (_playsLiveStream() && _currentItem && _currentItem->duration.value_or(0ms) > 0ms
        && _currentPlan && isCastActive(state().status)) {
        co_await _restartLiveStreamAt(position);
        co_return;
    }
    _lastControllerPosition = position;
    _seekTarget = position;
    _sinceSeek.start();
    setState(state().copyWith({ .position = position }));
    if (const std::shared_ptr<CastController> controller = _controller) {
        try {
            co_await controller->seek(position);
        } catch (...) {
            logger.warning(
                u"Déplacement : échec (%1)"_s.arg(describeCastFailure(std::current_exception())));
        }
    }
}

QCoro::Task<> PlaybackSessionNotifier::_restartLiveStreamAt(std::chrono::microseconds position)
{
    QPointer<PlaybackSessionNotifier> guard(this);
    const MediaItem item = *_currentItem;
    const TvReceiver receiver = *_castReceiver;
    const std::chrono::milliseconds length = *item.duration;
    // Past the end FFmpeg would make nothing: the last second instead.
    const std::chrono::milliseconds start
        = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(position), 0ms,
            std::max(length - 1s, 0ms));
    StreamingPlan plan = *_currentPlan;
    plan.startPosition = start > 0ms ? std::optional(start) : std::nullopt;
    const PreparedSubtitle previousSubtitle
        = _castResources ? _castResources->subtitle : PreparedSubtitle {};

    // A new attempt of the same cast: an older seek still preparing gives up, and what the
    // renderer says about the stream it is leaving (its stop as that stream ends) is not
    // about this one.
    _cancelStartupWatchdog();
    _stopPositionTicker();
    const Attempt attempt { guard, ++_castGeneration };
    _currentLoadId = attempt.generation;
    _liveStreamStart = start;
    // The user's seek wins over a start position still owed, and the old stream's reports
    // are told apart by their load, not by their distance from the target.
    _pendingStartSeek.reset();
    _seekTarget.reset();
    _lastControllerPosition = start;
    if (_controller)
        _controller->prepareForReload();
    setState(state().copyWith({ .status = CastPlaybackStatus::buffering,
        .position = start,
        .isConvertingFormat = true,
        .clearError = true }));
    logger.info(u"Déplacement à %1 s sur %2 : flux relancé à cette position"_s.arg(
        QString::number(double(start.count()) / 1000.0), receiver.name));

    std::optional<PreparedMedium> medium = co_await _startPipelineFor(
        attempt, item, receiver.protocol, plan, {}, u"Déplacement impossible pour \"%1\" : %2"_s);
    if (!medium)
        co_return;
    PreparedSubtitle subtitle = _preparation.subtitleFrom(previousSubtitle, start);
    _preparation.addressTo(receiver, *medium, subtitle);
    _releaseCastResources();
    _castResources = CastResources { medium, subtitle };

    std::exception_ptr loadFailure;
    try {
        const std::shared_ptr<CastController> controller
            = co_await _ensureControllerFor(receiver, attempt);
        if (!attempt.isCurrent())
            co_return;
        co_await controller->loadMedia(_mediaRequest(item, *medium, subtitle, plan, attempt));
        if (!attempt.isCurrent())
            co_return;
        if (!_playbackStarted)
            _armStartupWatchdog(attempt.generation, receiver.name);
    } catch (...) {
        loadFailure = std::current_exception();
    }
    if (!guard || !loadFailure || !attempt.isCurrent())
        co_return;
    co_await _deps.pipeline.stopAndPurge();
    if (!attempt.isCurrent())
        co_return;
    logger.warning(u"Échec diffusion sur %1"_s.arg(receiver.name));
    logger.debug(describeCastFailure(loadFailure));
    _setError(CastErrorMapper::fromException(loadFailure));
}

QCoro::Task<> PlaybackSessionNotifier::setVolume(double volume)
{
    const double clamped = std::clamp(volume, 0.0, 1.0);
    if (clamped > 0.001)
        _lastNonZeroVolume = clamped;
    setState(state().copyWith({ .volume = clamped }));
    if (const std::shared_ptr<CastController> controller = _controller) {
        try {
            co_await controller->setVolume(clamped);
        } catch (...) {
            logger.warning(
                u"Volume : échec (%1)"_s.arg(describeCastFailure(std::current_exception())));
        }
    }
}

QCoro::Task<> PlaybackSessionNotifier::toggleMute()
{
    const double volume = state().volume;
    if (volume > 0.001) {
        _lastNonZeroVolume = volume;
        co_await setVolume(0.0);
    } else {
        co_await setVolume(_lastNonZeroVolume > 0.001 ? _lastNonZeroVolume : 0.8);
    }
}

QCoro::Task<> PlaybackSessionNotifier::playNext()
{
    if (const std::optional<MediaItem> next = _deps.selectNext())
        co_await _castItem(*next, false, std::nullopt, Unusable::skipForwardQuietly);
}

QCoro::Task<> PlaybackSessionNotifier::playPrevious()
{
    if (const std::optional<MediaItem> previous = _deps.selectPrevious())
        co_await _castItem(*previous, false, std::nullopt, Unusable::skipBackwardQuietly);
}

QCoro::Task<> PlaybackSessionNotifier::stop()
{
    QPointer<PlaybackSessionNotifier> guard(this);
    // Every attempt begun before this stop gives up at its next step; a cast begun while this
    // stop still waits supersedes the stop's own later steps in turn.
    // Where the stopped cast was is kept for its item's next cast.
    _keepResumePosition();
    const Attempt stopping { guard, ++_castGeneration };
    // Whatever the receiver still says about the stopped load is not shown.
    _currentLoadId.reset();
    _releaseCastResources();
    _cancelStartupWatchdog();
    _stopPositionTicker();
    _lastControllerPosition.reset();
    _playbackStarted = false;

    if (const std::shared_ptr<CastController> controller = _controller) {
        try {
            co_await controller->stop();
        } catch (...) {
            logger.warning(
                u"Arrêt : échec (%1)"_s.arg(describeCastFailure(std::current_exception())));
        }
        if (!stopping.isCurrent())
            co_return;
    }
    co_await _deps.pipeline.stopAndPurge();
    if (!stopping.isCurrent())
        co_return;
    co_await _releaseCastActivity();
    if (!stopping.isCurrent())
        co_return;
    setState(state().copyWith({ .status = CastPlaybackStatus::idle,
        .position = 0us,
        .duration = 0us,
        .isCompatibilityFallback = false,
        .isConvertingFormat = false,
        .clearActiveMedia = true,
        .clearError = true }));
}

QCoro::Task<> PlaybackSessionNotifier::disconnectIfReceiver(QString receiverId)
{
    QPointer<PlaybackSessionNotifier> guard(this);
    if (!_controllerReceiver || _controllerReceiver->id != receiverId)
        co_return;
    co_await stop();
    if (!guard)
        co_return;
    const std::shared_ptr<CastController> controller = _takeController();
    if (controller) {
        try {
            co_await controller->disconnect();
        } catch (...) {
            logger.warning(
                u"Déconnexion : échec (%1)"_s.arg(describeCastFailure(std::current_exception())));
        }
    }
}

void PlaybackSessionNotifier::dispose()
{
    // A teardown without a stop (the registry going) still keeps where the cast was.
    _keepResumePosition();
    _playbackStarted = false;
    _cancelStartupWatchdog();
    _stopPositionTicker();
    QObject::disconnect(_controllerSubscription);
    if (_controller)
        disconnectDetached(_controller);
}

} // namespace lumivane
