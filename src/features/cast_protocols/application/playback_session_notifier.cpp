#include "features/cast_protocols/application/playback_session_notifier.h"

#include "core/constants/mime_types.h"
#include "core/network/route_address.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "features/cast_protocols/data/cast_error_mapper.h"
#include "features/cast_protocols/domain/shown_playback_time.h"
#include "features/media_server/application/live_ts_stream_bridge.h"
#include "features/media_server/application/local_http_server.h"
#include "features/media_server/application/subtitle_converter.h"
#include "features/streaming_engine/application/hls_pipeline_manager.h"
#include "features/streaming_engine/domain/media_backend.h"
#include "features/streaming_engine/domain/streaming_mode_decider.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {
const Logger logger { "PlaybackSession" };

bool isActiveStatus(CastPlaybackStatus status)
{
    return status == CastPlaybackStatus::connecting || status == CastPlaybackStatus::buffering
        || status == CastPlaybackStatus::playing || status == CastPlaybackStatus::paused;
}

bool needsPipeline(StreamingMode mode)
{
    return mode == StreamingMode::remux || mode == StreamingMode::transcode;
}

QString describeFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CastException& error) {
        return error.toString();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return u"erreur inconnue"_s;
    }
}

// Keeps the controller alive until its disconnect has finished, whoever owned it before.
QCoro::Task<> disconnectDetached(std::shared_ptr<CastController> controller)
{
    try {
        co_await controller->disconnect();
    } catch (...) {
        logger.warning(
            u"Déconnexion : échec (%1)"_s.arg(describeFailure(std::current_exception())));
    }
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
{
    if (!_deps.controllerFactory)
        _deps.controllerFactory = makeCastController;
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

bool PlaybackSessionNotifier::_retryAllowed() const
{
    return _ffmpegAvailable && !_compatibilityRetryActive && !_conversionRefused
        && !(_currentPlan && _currentPlan->isCompatibilityFallback) && _currentItem.has_value();
}

QCoro::Task<> PlaybackSessionNotifier::castItem(
    std::optional<MediaItem> requested, bool compatibilityRetry)
{
    QPointer<PlaybackSessionNotifier> guard(this);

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
    const MediaItem item = *chosen;

    const std::optional<TvReceiver> selected = _deps.selectedReceiver();
    if (!selected) {
        _setError(CastErrorCode::noTvSelected);
        co_return;
    }
    const TvReceiver receiver = *selected;

    if (!_deps.server.isRunning()) {
        co_await _deps.server.start();
        if (!guard)
            co_return;
    }

    if (!QFileInfo::exists(item.filePath)) {
        setState(state().copyWith({ .status = CastPlaybackStatus::error,
            .errorCode = CastErrorCode::fileNotFound,
            .errorArg = item.title }));
        co_return;
    }

    _cancelStartupWatchdog();
    _stopPositionTicker();
    _lastControllerPosition.reset();
    const quint64 generation = ++_castGeneration;
    _currentItem = item;
    _playbackStarted = false;
    if (!compatibilityRetry)
        _compatibilityRetryActive = false;

    _deps.selectItem(item.id);

    co_await _deps.pipeline.stopAndPurge();
    if (!guard)
        co_return;
    const bool ffmpegAvailable = co_await _deps.backend.isAvailable();
    if (!guard)
        co_return;
    _ffmpegAvailable = ffmpegAvailable;
    const HwAccelerator hw = co_await _deps.pipeline.detectHwAccelerator();
    if (!guard)
        co_return;
    const bool burnInSupported = co_await _deps.backend.supportsSubtitleBurnIn();
    if (!guard)
        co_return;
    const MediaItem planned = item.burnInSubtitles && !burnInSupported
        ? item.copyWith({ .burnInSubtitles = false })
        : item;
    // Known by now in most cases (asked when the receiver was listed); a renderer still
    // answering is waited for a moment, then planned for as unknown.
    ReceiverCapabilities capabilities;
    if (_deps.receiverCapabilities) {
        capabilities = co_await _deps.receiverCapabilities(receiver);
        if (!guard)
            co_return;
    }
    const ConversionPreference preference = _deps.conversionPreference
        ? _deps.conversionPreference(receiver.id)
        : ConversionPreference::automatic;
    _conversionRefused = preference == ConversionPreference::neverConvert;

    const StreamingPlan plan = compatibilityRetry
        ? StreamingModeDecider::compatibilityFallback(planned, hw, receiver.protocol, capabilities)
        : StreamingModeDecider::decide(planned, receiver.protocol, hw, capabilities, preference);
    _currentPlan = plan;
    logger.info(u"Plan de diffusion pour \"%1\" : %2 (%3)"_s.arg(
        item.title, streamingPlanModeLabel(plan.mode), plan.reason));

    PreparedUrl prepared;
    if (!needsPipeline(plan.mode) || !_ffmpegAvailable) {
        if (needsPipeline(plan.mode)) {
            logger.info(
                u"FFmpeg indisponible sur cet appareil : repli Direct Play pour \"%1\"."_s.arg(
                    item.title));
        }
        prepared.url = _deps.server.registerMediaFile(item.id, item.filePath);
        _deps.server.setMediaContentType(item.id, plan.contentType);
        prepared.contentType = plan.contentType.value_or(MimeTypes::fromPath(item.filePath));
    } else {
        setState(state().copyWith({ .status = CastPlaybackStatus::buffering,
            .activeMediaId = item.id,
            .activeMediaTitle = item.title,
            .isCompatibilityFallback = plan.isCompatibilityFallback,
            .isConvertingFormat = true,
            .clearError = true }));
        std::exception_ptr pipelineFailure;
        try {
            if (receiver.protocol == CastProtocolType::dlna) {
                prepared.url = co_await _deps.pipeline.startLiveTsSession(item.filePath, plan);
                prepared.contentType = plan.contentType.value_or(u"video/mp2t"_s);
            } else {
                prepared.url = co_await _deps.pipeline.startHlsSession(item.filePath, plan);
                prepared.contentType = u"application/vnd.apple.mpegurl"_s;
            }
        } catch (...) {
            pipelineFailure = std::current_exception();
        }
        if (!guard)
            co_return;
        if (pipelineFailure) {
            // A stop or a newer attempt that superseded this pipeline owns the state now: its
            // start failing is their doing, not an error to show.
            if (_castGeneration != generation)
                co_return;
            logger.warning(u"Préparation impossible pour \"%1\" : %2"_s.arg(
                item.title, describeFailure(pipelineFailure)));
            _setError(CastErrorMapper::fromException(pipelineFailure));
            co_return;
        }
    }

    if (_castGeneration != generation)
        co_return;
    if (!prepared.url) {
        _setError(CastErrorCode::localNetworkUnavailable);
        co_return;
    }

    PreparedSubtitle subtitle = co_await _prepareSubtitle(item, plan);
    if (!guard)
        co_return;

    // The URLs carry the address of the route towards this receiver, which it can reach even
    // when the server's own LAN address belongs to another network of this computer.
    if (const auto routeAddress = localAddressTowards(receiver.host)) {
        prepared.url = urlWithHost(*prepared.url, *routeAddress);
        if (subtitle.url)
            subtitle.url = urlWithHost(*subtitle.url, *routeAddress);
    }

    // Renderers that ask for captions while fetching the medium ("getcaptionInfo.sec") are
    // told the SRT form of its subtitle; the medium is known to the server by the id in its
    // URL (/media/{id}/… or /stream/{sessionId}/…).
    if (receiver.protocol == CastProtocolType::dlna && subtitle.url && subtitle.trackId) {
        const QString mediumId = QUrl(*prepared.url).path(QUrl::FullyDecoded).section(u'/', 2, 2);
        if (!mediumId.isEmpty())
            _deps.server.linkCaptionSubtitle(mediumId, *subtitle.trackId);
    }

    std::exception_ptr loadFailure;
    try {
        const std::shared_ptr<CastController> controller = co_await _ensureControllerFor(receiver);
        if (!guard)
            co_return;
        CastMediaRequest request;
        request.mediaId = item.id;
        request.url = *prepared.url;
        request.title = item.title;
        request.contentType = prepared.contentType;
        request.subtitleUrl = subtitle.url;
        request.subtitleLabel = subtitle.label;
        if (item.duration)
            request.duration
                = std::chrono::duration_cast<std::chrono::microseconds>(*item.duration);
        request.dlnaProfile = plan.dlnaProfile;
        const bool offersOtherTypes = receiver.protocol == CastProtocolType::dlna
            && needsPipeline(plan.mode) && _ffmpegAvailable
            && plan.liveFormat == LiveStreamFormat::mpegTs;
        if (offersOtherTypes)
            co_await _loadOfferingMpegTsTypes(controller, request, capabilities);
        else
            co_await controller->loadMedia(request);
        if (!guard)
            co_return;
        _armStartupWatchdog(generation, receiver.name);
    } catch (...) {
        loadFailure = std::current_exception();
    }
    if (!guard || !loadFailure)
        co_return;
    // A load undone by a stop or a newer attempt: the pipeline and the state are theirs.
    if (_castGeneration != generation)
        co_return;

    const CastErrorCode code = CastErrorMapper::fromException(loadFailure);
    const QString failureText = describeFailure(loadFailure);
    if (code == CastErrorCode::tvRejectedMedia && _retryAllowed()) {
        logger.warning(
            u"Rejet immédiat par %1 (%2) : bascule automatique en mode compatibilité…"_s.arg(
                receiver.name, failureText));
        co_await _triggerCompatibilityFallback(generation, failureText);
        co_return;
    }
    co_await _deps.pipeline.stopAndPurge();
    if (!guard || _castGeneration != generation)
        co_return;
    logger.warning(u"Échec diffusion sur %1"_s.arg(receiver.name));
    logger.debug(failureText);
    _setError(code);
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
            if (!guard || (upnp != 714 && upnp != 716))
                throw;
            next = StreamingModeDecider::nextMpegTsType(capabilities, request.contentType);
            LiveTsStreamBridge* bridge = _deps.pipeline.liveBridge();
            if (!next || !bridge)
                throw;
            logger.warning(u"%1 refuse %2 (erreur UPnP %3) : même flux proposé en %4"_s.arg(
                controller->receiver().name, request.contentType, QString::number(*upnp), *next));
            bridge->setContentType(*next);
        }
        request.contentType = *next;
    }
}

QCoro::Task<PlaybackSessionNotifier::PreparedSubtitle> PlaybackSessionNotifier::_prepareSubtitle(
    MediaItem item, StreamingPlan plan)
{
    QPointer<PlaybackSessionNotifier> guard(this);
    PreparedSubtitle subtitle;
    if (plan.burnInSubtitlePath || plan.burnInSubtitleStreamIndex || !item.selectedSubtitleTrackId)
        co_return subtitle;
    const auto track = std::find_if(item.subtitleTracks.cbegin(), item.subtitleTracks.cend(),
        [&item](
            const MediaTrack& candidate) { return candidate.id == *item.selectedSubtitleTrackId; });
    if (track == item.subtitleTracks.cend())
        co_return subtitle;
    const MediaTrack chosen = *track;

    // A subtitle that cannot be read, converted or extracted costs the subtitles, not the cast.
    std::optional<QString> webVtt;
    try {
        if (chosen.externalFilePath) {
            if (!QFileInfo::exists(*chosen.externalFilePath))
                co_return subtitle;
            webVtt = co_await SubtitleConverter::fileToWebVtt(*chosen.externalFilePath);
        } else if (chosen.streamIndex) {
            webVtt = co_await _deps.pipeline.extractEmbeddedSubtitleToWebVtt(
                item.filePath, *chosen.streamIndex);
        } else {
            co_return subtitle;
        }
    } catch (...) {
        logger.warning(
            u"Sous-titre \"%1\" inutilisable pour \"%2\" (%3) : diffusion sans sous-titres"_s.arg(
                chosen.label, item.title, describeFailure(std::current_exception())));
        co_return subtitle;
    }
    if (!guard || !webVtt)
        co_return subtitle;
    // Served under an id of its own: a track's id ("sub_2" for an embedded one) is easy to
    // guess, and the URL is all a peer needs to read the subtitle.
    const QString servedId = randomResourceId();
    subtitle.url = _deps.server.registerWebVttSubtitle(servedId, *webVtt);
    subtitle.label = chosen.label;
    subtitle.trackId = servedId;
    co_return subtitle;
}

QCoro::Task<std::shared_ptr<CastController>> PlaybackSessionNotifier::_ensureControllerFor(
    TvReceiver receiver)
{
    QPointer<PlaybackSessionNotifier> guard(this);
    if (_controller && _controllerReceiver && *_controllerReceiver == receiver) {
        // A copy: QCoro 0.8's co_return moves from a non-const lvalue, which would empty the
        // member and leave the controller to die with the caller's frame.
        std::shared_ptr<CastController> reused = _controller;
        co_return reused;
    }

    QObject::disconnect(_controllerSubscription);
    if (std::shared_ptr<CastController> old = std::exchange(_controller, nullptr)) {
        _controllerReceiver.reset();
        try {
            co_await old->disconnect();
        } catch (...) {
            logger.warning(u"Déconnexion de %1 : échec (%2)"_s.arg(
                old->receiver().name, describeFailure(std::current_exception())));
        }
        if (!guard)
            co_return std::shared_ptr<CastController> {};
    }

    std::shared_ptr<CastController> controller = _deps.controllerFactory(receiver);
    _controller = controller;
    _controllerReceiver = receiver;
    _controllerSubscription = QObject::connect(controller.get(), &CastController::stateChanged,
        this, [this](const CastSessionState& reported) { _onControllerState(reported); });
    co_await controller->connect();
    co_return controller;
}

void PlaybackSessionNotifier::_onControllerState(const CastSessionState& reported)
{
    if (reported.status == CastPlaybackStatus::playing) {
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

    const CastSessionState published = state();
    const CastPlaybackStatus previousStatus = published.status;

    bool compatibility
        = _compatibilityRetryActive || (_currentPlan && _currentPlan->isCompatibilityFallback);
    if (!isActiveStatus(reported.status))
        compatibility = false;
    const bool converting = _currentPlan && needsPipeline(_currentPlan->mode)
        && (reported.status == CastPlaybackStatus::connecting
            || reported.status == CastPlaybackStatus::buffering);

    // A receiver that reports no length (a live stream, some renderers) gets the probed one.
    std::optional<std::chrono::microseconds> probedDuration;
    if (_currentItem && _currentItem->duration && reported.activeMediaId == _currentItem->id)
        probedDuration = *_currentItem->duration;
    const std::chrono::microseconds duration
        = shown_playback_time::duration(reported.duration, probedDuration);
    const bool newMedium = reported.activeMediaId != published.activeMediaId
        || reported.status == CastPlaybackStatus::idle
        || reported.status == CastPlaybackStatus::finished;
    const std::chrono::microseconds position
        = shown_playback_time::onReport({ .reported = reported.position,
            .previousReport = newMedium ? std::nullopt : _lastControllerPosition,
            .shown = published.position,
            .duration = duration,
            .pollInterval = _timing.statusPoll });
    _lastControllerPosition = reported.position;
    // The live MPEG-TS stream of a DLNA cast has no seeking.
    const bool seekable = !(_currentPlan && needsPipeline(_currentPlan->mode) && _ffmpegAvailable
        && _controllerReceiver && _controllerReceiver->protocol == CastProtocolType::dlna);

    if (reported.volume > 0.001)
        _lastNonZeroVolume = reported.volume;

    setState(reported.copyWith({ .position = position,
        .duration = duration,
        .isCompatibilityFallback = compatibility,
        .isConvertingFormat = converting,
        .isSeekable = seekable }));
    _syncPositionTicker();

    const bool active = isActiveStatus(reported.status);
    if (_deps.setWakeLockEnabled)
        runDetachedTask(_deps.setWakeLockEnabled(active), u"Verrou de veille"_s, logger);
    if (active && _deps.startBackgroundService) {
        const QString name = _controllerReceiver ? _controllerReceiver->name : QString();
        runDetachedTask(_deps.startBackgroundService(u"Diffusion sur "_s + name),
            u"Service d'arrière-plan"_s, logger);
    } else if (!active && _deps.stopBackgroundService) {
        runDetachedTask(_deps.stopBackgroundService(), u"Service d'arrière-plan"_s, logger);
    }

    if (reported.status == CastPlaybackStatus::finished
        && previousStatus != CastPlaybackStatus::finished) {
        runDetachedTask(_deps.pipeline.stopAndPurge(), u"Arrêt du pipeline"_s, logger);
        if (_deps.playlistState().autoplay) {
            if (const std::optional<MediaItem> next = _deps.selectNext()) {
                logger.info(u"Autoplay vers : %1"_s.arg(next->title));
                runDetachedTask(castItem(*next), u"Autoplay"_s, logger);
            }
        }
    }
}

void PlaybackSessionNotifier::_cancelStartupWatchdog()
{
    delete _startupWatchdog.data();
    _startupWatchdog = nullptr;
}

void PlaybackSessionNotifier::_armStartupWatchdog(quint64 generation, QString receiverName)
{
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
    co_await castItem(item, true);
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
    if (!_controller || !isActiveStatus(status)) {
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
            u"Lecture/pause : échec (%1)"_s.arg(describeFailure(std::current_exception())));
    }
}

QCoro::Task<> PlaybackSessionNotifier::seek(std::chrono::microseconds position)
{
    _lastControllerPosition = position;
    setState(state().copyWith({ .position = position }));
    if (const std::shared_ptr<CastController> controller = _controller) {
        try {
            co_await controller->seek(position);
        } catch (...) {
            logger.warning(
                u"Déplacement : échec (%1)"_s.arg(describeFailure(std::current_exception())));
        }
    }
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
            logger.warning(u"Volume : échec (%1)"_s.arg(describeFailure(std::current_exception())));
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
        co_await castItem(*next);
}

QCoro::Task<> PlaybackSessionNotifier::playPrevious()
{
    if (const std::optional<MediaItem> previous = _deps.selectPrevious())
        co_await castItem(*previous);
}

QCoro::Task<> PlaybackSessionNotifier::stop()
{
    QPointer<PlaybackSessionNotifier> guard(this);
    ++_castGeneration;
    _cancelStartupWatchdog();
    _stopPositionTicker();
    _lastControllerPosition.reset();
    _playbackStarted = false;

    if (const std::shared_ptr<CastController> controller = _controller) {
        try {
            co_await controller->stop();
        } catch (...) {
            logger.warning(u"Arrêt : échec (%1)"_s.arg(describeFailure(std::current_exception())));
        }
        if (!guard)
            co_return;
    }
    co_await _deps.pipeline.stopAndPurge();
    if (!guard)
        co_return;
    if (_deps.setWakeLockEnabled) {
        co_await _deps.setWakeLockEnabled(false);
        if (!guard)
            co_return;
    }
    if (_deps.stopBackgroundService) {
        co_await _deps.stopBackgroundService();
        if (!guard)
            co_return;
    }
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
    QObject::disconnect(_controllerSubscription);
    const std::shared_ptr<CastController> controller = std::exchange(_controller, nullptr);
    _controllerReceiver.reset();
    if (controller) {
        try {
            co_await controller->disconnect();
        } catch (...) {
            logger.warning(
                u"Déconnexion : échec (%1)"_s.arg(describeFailure(std::current_exception())));
        }
    }
}

void PlaybackSessionNotifier::dispose()
{
    _cancelStartupWatchdog();
    _stopPositionTicker();
    QObject::disconnect(_controllerSubscription);
    if (_controller)
        disconnectDetached(_controller);
}

} // namespace lumivane
