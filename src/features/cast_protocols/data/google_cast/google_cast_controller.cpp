#include "features/cast_protocols/data/google_cast/google_cast_controller.h"

#include "core/utils/logger.h"
#include "core/utils/transport_errors.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;

namespace lumivane {

namespace {
const Logger logger { "GoogleCastController" };

// Times beyond this (about 31 years) are no playback position; the bound keeps the
// conversion to microseconds far from overflow.
constexpr double maxSeconds = 1e9;

std::optional<std::chrono::microseconds> secondsField(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    const double seconds = it->get<double>();
    if (!std::isfinite(seconds))
        return std::nullopt;
    const double bounded = std::clamp(seconds, 0.0, maxSeconds);
    return std::chrono::milliseconds(std::llround(bounded * 1000.0));
}

std::optional<QString> stringField(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

const json* objectField(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object())
        return nullptr;
    return &*it;
}
} // namespace

const QString GoogleCastController::mediaReceiverAppId = u"CC1AD845"_s;

GoogleCastController::GoogleCastController(TvReceiver receiver, QObject* parent)
    : CastController(std::move(receiver), parent)
    , _client(new CastSocketClient(this->receiver().host, this->receiver().port, this))
{
    QObject::connect(
        _client, &CastSocketClient::connectionLost, this, &GoogleCastController::_onConnectionLost);
}

GoogleCastController::~GoogleCastController() = default;

std::optional<json> GoogleCastController::_parsePayload(const QString& payload)
{
    const json::parser_callback_t limitDepth = [](int depth, json::parse_event_t, json&) {
        if (depth > maxJsonDepth)
            throw FormatError(u"JSON CASTV2 trop imbriqué"_s);
        return true;
    };
    try {
        json value = json::parse(payload.toStdString(), limitDepth);
        if (!value.is_object())
            return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void GoogleCastController::_send(
    const QString& destinationId, const QString& messageNamespace, const ordered_json& payload)
{
    _client->sendJson(destinationId, messageNamespace, payload);
}

QCoro::Task<> GoogleCastController::connect()
{
    _emit(state().copyWith({ .status = CastPlaybackStatus::connecting, .clearError = true }));
    QPointer<GoogleCastController> guard(this);
    co_await _client->connect();
    if (!guard)
        co_return;
    QObject::disconnect(_messageSubscription);
    _messageSubscription = QObject::connect(
        _client, &CastSocketClient::message, this, &GoogleCastController::_onMessage);
    ordered_json query;
    query["type"] = "GET_STATUS";
    query["requestId"] = _nextRequestId();
    // A load waits for this answer before it launches: the player may be running already.
    _receiverStatusAnswer = std::make_shared<Completer<bool>>();
    _send(CastSocketClient::platformReceiverId, CastSocketClient::receiverNamespace, query);
}

QCoro::Task<> GoogleCastController::loadMedia(CastMediaRequest request)
{
    _stopRequested = false;
    const unsigned generation = _beginLoad();
    // The previous medium's polling must not report on this one.
    _cancelPolling();
    _emitLoading(request);

    QPointer<GoogleCastController> guard(this);
    if (!_client->isConnected()) {
        co_await connect();
        if (!guard)
            co_return;
    }
    if (!_isCurrentLoad(generation) || !request.isStillWanted())
        co_return;
    const QString transportId = co_await _ensureMediaReceiverLaunched();
    // A stop or a newer load that came in meanwhile wins.
    if (!guard || !_isCurrentLoad(generation) || !request.isStillWanted())
        co_return;

    ordered_json metadata;
    metadata["metadataType"] = 0;
    metadata["title"] = request.title.toStdString();
    ordered_json media;
    media["contentId"] = request.url.toStdString();
    media["contentType"] = request.contentType.toStdString();
    media["streamType"] = "BUFFERED";
    media["metadata"] = metadata;
    const bool withSubtitle = request.subtitleUrl.has_value();
    if (withSubtitle) {
        ordered_json track;
        track["trackId"] = 1;
        track["type"] = "TEXT";
        track["trackContentId"] = request.subtitleUrl->toStdString();
        track["trackContentType"] = "text/vtt";
        const QString label = request.subtitleLabel && !request.subtitleLabel->isEmpty()
            ? *request.subtitleLabel
            : u"Sous-titres"_s;
        track["name"] = label.toStdString();
        track["subtype"] = "SUBTITLES";
        media["tracks"] = ordered_json::array({ track });
    }
    ordered_json load;
    load["type"] = "LOAD";
    const int loadRequestId = _nextRequestId();
    load["requestId"] = loadRequestId;
    load["autoplay"] = true;
    // Seconds with the millisecond precision of a SEEK; 0.0 from the start.
    const qint64 startMs = request.startPosition
        ? std::max<qint64>(0,
            std::chrono::duration_cast<std::chrono::milliseconds>(*request.startPosition).count())
        : 0;
    load["currentTime"] = static_cast<double>(startMs) / 1000.0;
    load["media"] = media;
    if (withSubtitle)
        load["activeTrackIds"] = ordered_json::array({ 1 });

    logger.info(u"Envoi LOAD vers %1 : %2"_s.arg(receiver().name, request.url));
    _send(transportId, CastSocketClient::mediaNamespace, load);
    // Only what answers this request speaks for the load: its media session, its refusal.
    _loadRequestId = loadRequestId;
    _loadAnswered = false;
    _mediaSessionId.reset();
    _startPolling(_statusPollInterval);
}

bool GoogleCastController::loadsAtStartPosition(const CastMediaRequest&) const
{
    return true;
}

QCoro::Task<QString> GoogleCastController::_ensureMediaReceiverLaunched()
{
    if (!_transportId && _receiverStatusAnswer && !_receiverStatusAnswer->isCompleted()) {
        QPointer<GoogleCastController> guard(this);
        const auto answer = _receiverStatusAnswer;
        auto wait = answer->wait(_launchTimeout);
        co_await std::move(wait);
        if (!guard)
            throw StateError(u"contrôleur Cast détruit pendant le lancement"_s);
    }
    if (!_transportId) {
        QPointer<GoogleCastController> guard(this);
        // A launch already under way (an earlier load) is shared, not repeated.
        if (!_launchCompleter || _launchCompleter->isCompleted()) {
            _launchCompleter = std::make_shared<Completer<QString>>();
            ordered_json launch;
            launch["type"] = "LAUNCH";
            launch["appId"] = mediaReceiverAppId.toStdString();
            launch["requestId"] = _nextRequestId();
            _send(
                CastSocketClient::platformReceiverId, CastSocketClient::receiverNamespace, launch);
        }
        const auto completer = _launchCompleter;
        // Waits without keeping the completer alive: a lost connection drops it, which ends
        // the wait at once.
        auto wait = completer->wait(_launchTimeout);
        const std::optional<QString> launched = co_await std::move(wait);
        if (!guard)
            throw StateError(u"contrôleur Cast détruit pendant le lancement"_s);
        if (!launched) {
            if (_launchCompleter && !_launchCompleter->isCompleted())
                _launchCompleter.reset();
            if (!_client->isConnected())
                throw SocketError(u"Connexion CASTV2 perdue pendant le lancement du lecteur"_s);
            throw TimeoutError(
                u"Le récepteur %1 n'a pas démarré le lecteur Cast."_s.arg(receiver().name));
        }
        if (!_transportId)
            _transportId = *launched;
    }
    const QString transportId = *_transportId;
    if (_connectedTransportId != transportId) {
        ordered_json connectApp;
        connectApp["type"] = "CONNECT";
        _send(transportId, CastSocketClient::connectionNamespace, connectApp);
        _connectedTransportId = transportId;
    }
    co_return transportId;
}

void GoogleCastController::_onMessage(const CastMessage& message)
{
    try {
        if (message.payloadUtf8.isEmpty())
            return;
        const std::optional<json> map = _parsePayload(message.payloadUtf8);
        if (!map)
            return;
        const QString type = stringField(*map, "type").value_or(QString());
        if (message.messageNamespace == CastSocketClient::receiverNamespace
            && type == u"RECEIVER_STATUS") {
            _handleReceiverStatus(*map);
            return;
        }
        if (message.messageNamespace == CastSocketClient::mediaNamespace
            && type == u"MEDIA_STATUS") {
            // Only the player this controller is connected to speaks for the medium: a status
            // of a player that another sender has replaced (still on its way when the takeover
            // was seen) would bring the forgotten session back as playing.
            if (_transportId && message.sourceId == *_transportId)
                _handleMediaStatus(*map);
            return;
        }
        if (type == u"LOAD_FAILED" || type == u"INVALID_REQUEST") {
            logger.warning(u"Google Cast %1: %2"_s.arg(type, message.payloadUtf8));
            // A refusal of the medium answers our LOAD. An error answering another request
            // (the STOP of a session that had already ended: INVALID_MEDIA_SESSION_ID), or
            // one that arrives after a stop, says nothing about the medium.
            const auto requestId = map->find("requestId");
            const bool answersLoad = requestId != map->end() && requestId->is_number_integer()
                && _loadRequestId && requestId->get<qint64>() == *_loadRequestId;
            if (!answersLoad || _stopRequested)
                return;
            _failMedium(CastErrorCode::tvRejectedMedia);
            return;
        }
        // LOAD_CANCELLED: a newer LOAD (ours or another sender's) replaced the one it names.
        // Never a refusal of the medium.
        if (type == u"LOAD_CANCELLED")
            logger.info(u"Google Cast LOAD_CANCELLED: "_s + message.payloadUtf8);
    } catch (const std::exception& e) {
        logger.warning(u"Message Google Cast ignoré : "_s + QString::fromUtf8(e.what()));
    }
}

void GoogleCastController::_handleReceiverStatus(const json& map)
{
    const json* status = objectField(map, "status");
    if (!status)
        return;
    // Completed once this status has been read (below), whatever it lists.
    const auto answered = _receiverStatusAnswer;
    const auto completeAnswer = qScopeGuard([answered] {
        if (answered)
            answered->complete(true);
    });
    if (const json* volume = objectField(*status, "volume")) {
        const auto level = volume->find("level");
        if (level != volume->end() && level->is_number()) {
            const double value = std::clamp(level->get<double>(), 0.0, 1.0);
            _emit(state().copyWith({ .volume = value }));
        }
    }

    std::optional<QString> found;
    const auto applications = status->find("applications");
    if (applications != status->end() && applications->is_array()) {
        for (const json& application : *applications) {
            if (!application.is_object())
                continue;
            const auto transportId = stringField(application, "transportId");
            if (stringField(application, "appId") == mediaReceiverAppId && transportId)
                found = transportId;
        }
    }

    if (found) {
        // A relaunched player has none of the old player's media sessions.
        if (_transportId && *_transportId != *found)
            _mediaSessionId.reset();
        _transportId = found;
        if (_launchCompleter && !_launchCompleter->isCompleted())
            _launchCompleter->complete(*found);
        return;
    }
    if (!_transportId)
        return;
    // Another sender took the receiver over, or the player was closed: the old transport
    // and media session are gone for good. This is no end of the medium (which would start
    // the next item), just nothing playing any more.
    logger.info(
        u"Le lecteur Cast n'est plus actif sur %1 : session oubliée"_s.arg(receiver().name));
    const bool wasActive = _isMediumActive();
    _forgetSession();
    _cancelPolling();
    if (wasActive)
        _emitStopped();
}

void GoogleCastController::_handleMediaStatus(const json& map)
{
    const auto statusList = map.find("status");
    if (statusList == map.end() || !statusList->is_array() || statusList->empty())
        return;
    const json& entry = statusList->front();
    if (!entry.is_object())
        return;

    std::optional<qint64> sessionId;
    if (const auto found = entry.find("mediaSessionId");
        found != entry.end() && found->is_number_integer())
        sessionId = found->get<qint64>();
    const auto requestField = map.find("requestId");
    const bool answersLoad = requestField != map.end() && requestField->is_number_integer()
        && _loadRequestId && requestField->get<qint64>() == *_loadRequestId;

    if (sessionId && !_loadAnswered && _loadRequestId
        && (answersLoad
            || (!_ownMediaSessionIds.contains(*sessionId)
                && !_endedMediaSessionIds.contains(*sessionId)))) {
        // The answer to our LOAD, or the first new media session since it was sent (some
        // receivers announce the new session by broadcast before they answer).
        _mediaSessionId = sessionId;
        _loadAnswered = true;
        _ownMediaSessionIds.insert(*sessionId);
        _endedMediaSessionIds.remove(*sessionId);
        if (_stopRequested) {
            // Stopped while the LOAD was on its way: the session it made is stopped now.
            logger.info(u"Arrêt de la session média %1, chargée après l'arrêt"_s.arg(*sessionId));
            _sendStop();
            _mediaSessionId.reset();
            _endedMediaSessionIds.insert(*sessionId);
            return;
        }
    }
    if (sessionId && *sessionId != _mediaSessionId.value_or(-1)) {
        // One of our earlier sessions (a status still on its way when our next LOAD replaced
        // it) says nothing about the current medium.
        if (_ownMediaSessionIds.contains(*sessionId) || _endedMediaSessionIds.contains(*sessionId))
            return;
        // Before our LOAD is answered, a session of another sender is not ours to judge yet.
        if (!_loadAnswered)
            return;
        // Another sender (a phone on the same player) loaded its own medium: ours is over, and
        // its title, length and end are not ours to show or to follow.
        const bool wasOurs = _mediaSessionId.has_value() || _isMediumActive();
        _mediaSessionId.reset();
        _cancelPolling();
        if (wasOurs && !_stopRequested) {
            logger.info(u"Un autre appareil a pris la main sur %1 (session média %2)"_s.arg(
                receiver().name, QString::number(*sessionId)));
            _emit(state().copyWith({ .status = CastPlaybackStatus::idle,
                .position = 0us,
                .duration = 0us,
                .endReason = CastEndReason::takenOver,
                .clearActiveMedia = true }));
        }
        return;
    }
    const QString playerState = stringField(entry, "playerState").value_or(QString());
    const QString idleReason = stringField(entry, "idleReason").value_or(QString());
    const auto position = secondsField(entry, "currentTime").value_or(state().position);
    auto duration = state().duration;
    if (const json* media = objectField(entry, "media")) {
        const auto reported = secondsField(*media, "duration");
        if (reported && *reported > 0us)
            duration = *reported;
    }

    // A session that went idle for a reason is over: nothing may be sent to it any more, and
    // a later status naming it does not bring it back.
    if (playerState == u"IDLE" && !idleReason.isEmpty() && sessionId
        && _mediaSessionId == sessionId) {
        _endedMediaSessionIds.insert(*sessionId);
        _mediaSessionId.reset();
    }

    if (playerState == u"IDLE" && !_stopRequested && idleReason == u"ERROR") {
        logger.warning(u"Google Cast MEDIA_STATUS IDLE/ERROR: "_s
            + QString::fromStdString(entry.dump(-1, ' ', false, json::error_handler_t::replace)));
        _failMedium(CastErrorCode::tvRejectedMedia);
        return;
    }

    // CANCELLED that we did not ask for: the TV's own remote (or its player's menu) stopped
    // our medium. The cast is over, and it did not finish.
    if (playerState == u"IDLE" && !_stopRequested && idleReason == u"CANCELLED") {
        logger.info(u"Lecture arrêtée depuis le téléviseur %1"_s.arg(receiver().name));
        _cancelPolling();
        _emit(state().copyWith({ .status = CastPlaybackStatus::idle,
            .position = 0us,
            .duration = 0us,
            .endReason = CastEndReason::stoppedOnTv,
            .clearActiveMedia = true }));
        return;
    }

    CastPlaybackStatus status = state().status;
    if (playerState == u"PLAYING")
        status = CastPlaybackStatus::playing;
    else if (playerState == u"PAUSED")
        status = CastPlaybackStatus::paused;
    else if (playerState == u"BUFFERING")
        status = CastPlaybackStatus::buffering;
    else if (playerState == u"IDLE")
        status = _stopRequested         ? CastPlaybackStatus::idle
            : idleReason == u"FINISHED" ? CastPlaybackStatus::finished
                                        : CastPlaybackStatus::idle;

    switch (status) {
    case CastPlaybackStatus::finished:
    case CastPlaybackStatus::idle:
        _cancelPolling();
        break;
    case CastPlaybackStatus::connecting:
    case CastPlaybackStatus::buffering:
    case CastPlaybackStatus::playing:
    case CastPlaybackStatus::paused:
        if (!isPolling())
            _startPolling(_statusPollInterval);
        break;
    case CastPlaybackStatus::error:
        break;
    }
    _emit(state().copyWith({ .status = status, .position = position, .duration = duration }));
}

void GoogleCastController::_poll()
{
    if (!_transportId || !_client->isConnected())
        return;
    ordered_json query;
    query["type"] = "GET_STATUS";
    query["requestId"] = _nextRequestId();
    try {
        _send(*_transportId, CastSocketClient::mediaNamespace, query);
    } catch (const std::exception& e) {
        logger.debug(u"GET_STATUS média non envoyé : "_s + QString::fromUtf8(e.what()));
    }
}

void GoogleCastController::_forgetSession()
{
    _transportId.reset();
    _connectedTransportId.reset();
    _mediaSessionId.reset();
    // Ends a launch wait at once (it then sees the lost connection).
    _launchCompleter.reset();
}

void GoogleCastController::_onConnectionLost(const QString& reason)
{
    const bool wasActive = _isMediumActive();
    // A new connection cannot reuse the old application session: the next load connects,
    // launches or finds the player again and opens a virtual connection to it.
    _forgetSession();
    _cancelPolling();
    if (!wasActive)
        return;
    // Without this the user would keep seeing "playing" for a receiver that is gone.
    logger.warning(
        u"Connexion perdue avec %1 pendant la lecture : %2"_s.arg(receiver().name, reason));
    _emit(state().copyWith(
        { .status = CastPlaybackStatus::error, .errorCode = CastErrorCode::tvUnreachable }));
}

void GoogleCastController::_sendStop()
{
    if (!_transportId || !_mediaSessionId || !_client->isConnected())
        return;
    try {
        _send(*_transportId, CastSocketClient::mediaNamespace, _mediaCommand("STOP"));
    } catch (const std::exception& e) {
        logger.debug(u"STOP Google Cast ignoré : "_s + QString::fromUtf8(e.what()));
    }
}

ordered_json GoogleCastController::_mediaCommand(const char* type)
{
    ordered_json command;
    command["type"] = type;
    command["requestId"] = _nextRequestId();
    command["mediaSessionId"] = *_mediaSessionId;
    return command;
}

QCoro::Task<> GoogleCastController::play()
{
    if (_transportId && _mediaSessionId)
        _send(*_transportId, CastSocketClient::mediaNamespace, _mediaCommand("PLAY"));
    co_return;
}

QCoro::Task<> GoogleCastController::pause()
{
    if (_transportId && _mediaSessionId)
        _send(*_transportId, CastSocketClient::mediaNamespace, _mediaCommand("PAUSE"));
    co_return;
}

QCoro::Task<> GoogleCastController::seek(std::chrono::microseconds position)
{
    if (_transportId && _mediaSessionId) {
        const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(position);
        ordered_json command = _mediaCommand("SEEK");
        command["currentTime"] = static_cast<double>(milliseconds.count()) / 1000.0;
        _send(*_transportId, CastSocketClient::mediaNamespace, command);
        _emit(state().copyWith({ .position = position }));
    }
    co_return;
}

QCoro::Task<> GoogleCastController::setVolume(double volume)
{
    const double clamped = _clampedVolume(volume);
    if (_client->isConnected()) {
        ordered_json level;
        level["level"] = clamped;
        ordered_json command;
        command["type"] = "SET_VOLUME";
        command["requestId"] = _nextRequestId();
        command["volume"] = level;
        _send(CastSocketClient::platformReceiverId, CastSocketClient::receiverNamespace, command);
    }
    _emit(state().copyWith({ .volume = clamped }));
    co_return;
}

QCoro::Task<> GoogleCastController::stop()
{
    _stopRequested = true;
    _supersedeLoad();
    _cancelPolling();
    // Without a session yet (the LOAD's answer is still on its way) the STOP follows as soon
    // as the session is known (_handleMediaStatus).
    if (_mediaSessionId) {
        _sendStop();
        _endedMediaSessionIds.insert(*_mediaSessionId);
    }
    _mediaSessionId.reset();
    _emitStopped();
    co_return;
}

QCoro::Task<> GoogleCastController::disconnect()
{
    _supersedeLoad();
    _cancelPolling();
    QObject::disconnect(_messageSubscription);
    _forgetSession();
    QPointer<GoogleCastController> guard(this);
    co_await _client->dispose();
    if (guard && !isStateStreamClosed())
        _closeStateStream();
}

} // namespace lumivane
