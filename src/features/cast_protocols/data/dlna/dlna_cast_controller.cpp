#include "features/cast_protocols/data/dlna/dlna_cast_controller.h"

#include "core/network/upnp_soap_client.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/transport_errors.h"
#include "features/cast_protocols/data/dlna/didl_lite_builder.h"
#include "features/cast_protocols/data/dlna/dlna_poll_answer.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {
const Logger logger { "DlnaCastController" };

const QString instanceIdArgument = u"<InstanceID>0</InstanceID>"_s;
} // namespace

const QString DlnaCastController::avTransportServiceType
    = u"urn:schemas-upnp-org:service:AVTransport:1"_s;
const QString DlnaCastController::renderingControlServiceType
    = u"urn:schemas-upnp-org:service:RenderingControl:1"_s;

DlnaCastController::DlnaCastController(TvReceiver receiver, QObject* parent)
    : DlnaCastController(std::move(receiver), Timing {}, parent)
{ }

DlnaCastController::DlnaCastController(TvReceiver receiver, Timing timing, QObject* parent)
    : CastController(std::move(receiver), parent)
    , _timing(timing)
    , _soapClient(new UpnpSoapClient(this))
{ }

DlnaCastController::~DlnaCastController()
{
    _cancelPolling();
}

QByteArray DlnaCastController::_buildEnvelope(
    const QString& action, const QString& serviceType, const QString& arguments)
{
    return UpnpSoapClient::buildEnvelope(action, serviceType, arguments);
}

std::optional<std::chrono::microseconds> DlnaCastController::_parseDlnaTime(
    const std::optional<QString>& text)
{
    if (!text || text->isEmpty() || *text == u"NOT_IMPLEMENTED")
        return std::nullopt;
    const QStringList parts = text->split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    bool ok = false;
    const qlonglong hours = parts[0].toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const qlonglong minutes = parts[1].toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const double seconds = parts[2].toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    // Keeps the arithmetic below far from overflow for hostile values.
    constexpr qlonglong maxHours = 1'000'000'000LL;
    if (std::llabs(hours) > maxHours || std::llabs(minutes) > maxHours * 60
        || std::fabs(seconds) > 3.6e12)
        return std::nullopt;
    const double totalMs
        = (static_cast<double>(hours) * 3600.0 + static_cast<double>(minutes) * 60.0 + seconds)
        * 1000.0;
    return std::chrono::milliseconds(std::llround(totalMs));
}

QString DlnaCastController::_formatDlnaTime(std::chrono::microseconds duration)
{
    const auto seconds = std::clamp<qint64>(
        std::chrono::duration_cast<std::chrono::seconds>(duration).count(), 0, 359999);
    return u"%1:%2:%3"_s.arg(seconds / 3600, 2, 10, QChar(u'0'))
        .arg((seconds / 60) % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

QString DlnaCastController::_avControlUrl() const
{
    if (receiver().avTransportControlUrl)
        return *receiver().avTransportControlUrl;
    return u"http://"_s + receiver().host + u':' + QString::number(receiver().port)
        + u"/AVTransport/control"_s;
}

QCoro::Task<QString> DlnaCastController::_sendSoap(
    QString action, QString arguments, QString serviceType, QString controlUrl)
{
    try {
        co_return co_await _soapClient->call(std::move(action), std::move(arguments),
            std::move(serviceType), std::move(controlUrl), _timing.soapTimeout, maxSoapAnswerBytes);
    } catch (const UpnpSoapError& error) {
        // The renderer said no; its UPnP error code tells the session why (a MIME type it
        // does not take is worth another type before a re-encoding).
        throw CastException(CastErrorCode::tvRejectedMedia, error.message(), error.upnpErrorCode());
    }
}

QCoro::Task<> DlnaCastController::connect()
{
    co_await CastController::connect();
    // The renderer's own volume, not an assumed one, is what the buttons step from.
    runDetachedTask(_readVolume(), u"Lecture du volume DLNA"_s, logger);
}

QCoro::Task<> DlnaCastController::_ensureVolumeRange()
{
    QPointer<DlnaCastController> guard(this);
    if (const std::shared_ptr<Completer<bool>> reading = _volumeRangeRead) {
        if (!reading->isCompleted()) {
            auto wait = reading->wait(_timing.soapTimeout + 1s);
            co_await std::move(wait);
        }
        co_return;
    }
    const auto reading = std::make_shared<Completer<bool>>();
    _volumeRangeRead = reading;
    std::optional<DlnaVolumeRange> declared;
    if (const std::optional<QString> url = receiver().renderingControlScpdUrl) {
        try {
            const std::optional<QByteArray> description = co_await _soapClient->fetchDescription(
                *url, _timing.soapTimeout, DlnaVolumeRange::maxDescriptionBytes);
            if (!guard) {
                reading->complete(false);
                co_return;
            }
            if (description)
                declared = DlnaVolumeRange::parseScpd(*description);
        } catch (const std::exception& e) {
            logger.debug(
                u"Description RenderingControl non lue : "_s + QString::fromUtf8(e.what()));
        }
        if (!guard) {
            reading->complete(false);
            co_return;
        }
    }
    if (declared) {
        _volumeRange = *declared;
        logger.info(u"Volume de %1 : de %2 à %3 par pas de %4"_s.arg(receiver().name,
            QString::number(declared->minimum), QString::number(declared->maximum),
            QString::number(declared->step)));
    }
    reading->complete(declared.has_value());
}

QCoro::Task<> DlnaCastController::_readVolume()
{
    if (!receiver().renderingControlUrl)
        co_return;
    QPointer<DlnaCastController> guard(this);
    const unsigned generation = _volumeGeneration;
    co_await _ensureVolumeRange();
    if (!guard)
        co_return;
    const QString controlUrl = *receiver().renderingControlUrl;
    const QString arguments
        = QStringList { instanceIdArgument, u"<Channel>Master</Channel>"_s }.join(u'\n');
    std::optional<int> level;
    std::optional<bool> muted;
    try {
        const QString volumeAnswer = co_await _sendSoap(
            u"GetVolume"_s, arguments, renderingControlServiceType, controlUrl);
        if (!guard)
            co_return;
        level = DlnaPollAnswer::parseCurrentVolume(volumeAnswer);
        const QString muteAnswer
            = co_await _sendSoap(u"GetMute"_s, arguments, renderingControlServiceType, controlUrl);
        if (!guard)
            co_return;
        muted = DlnaPollAnswer::parseCurrentMute(muteAnswer);
    } catch (const std::exception& e) {
        logger.debug(u"Volume DLNA non lu : "_s + QString::fromUtf8(e.what()));
    }
    // A volume the user set meanwhile wins over what the renderer said before it.
    if (!guard || !level || generation != _volumeGeneration || isStateStreamClosed())
        co_return;
    // Within the range the renderer declares (0 to 100 when it declares none).
    const double volume = _volumeRange.volumeOf(*level);
    _emit(state().copyWith({ .volume = volume }));
    // Muted: shown as silence, the level kept for unmute.
    if (muted.value_or(false))
        _emit(state().copyWith({ .volume = 0.0 }));
}

QCoro::Task<> DlnaCastController::loadMedia(CastMediaRequest request)
{
    // The previous medium's polling must not judge the new one (its flags are reset below),
    // and a load that fails must leave no polling behind.
    _cancelPolling();
    const unsigned generation = _beginLoad();
    _volumeReadAfterLoad = true;
    _stopRequested = false;
    _hasStarted = false;
    _stoppedCount = 0;
    _answeredSinceLoad = false;
    _unansweredPolls = 0;
    _lastAnswer.start();
    _emitLoading(request);

    _loadedUrl = request.url;
    _probedDuration = request.duration && *request.duration > 0us ? request.duration : std::nullopt;
    QString metadata = DidlLiteBuilder::buildVideoMetadata(request.isLiveStream,
        request.contentType, request.title, request.url, request.subtitleSrtUrl,
        request.dlnaProfile, request.isLiveStream && request.timeSeekable);
    // The DIDL-Lite document travels as the text of an element: escape it once more. Quotes
    // stay as they are, they need no escaping in element text.
    metadata.replace(u'&', u"&amp;"_s);
    metadata.replace(u'<', u"&lt;"_s);
    metadata.replace(u'>', u"&gt;"_s);
    QString uri = request.url;
    uri.replace(u'&', u"&amp;"_s);

    const QString setUriArguments
        = QStringList { instanceIdArgument, u"<CurrentURI>"_s + uri + u"</CurrentURI>"_s,
              u"<CurrentURIMetaData>"_s + metadata + u"</CurrentURIMetaData>"_s }
              .join(u'\n');
    QPointer<DlnaCastController> guard(this);
    if (!request.isStillWanted())
        co_return;
    co_await _sendSoap(
        u"SetAVTransportURI"_s, setUriArguments, avTransportServiceType, _avControlUrl());
    // A stop, a disconnect or a newer load that came in meanwhile wins: playing now would
    // undo it, and polling would judge the other load's medium or a television left behind.
    if (!guard || !_isCurrentLoad(generation) || !request.isStillWanted())
        co_return;
    co_await _sendSoap(u"Play"_s, u"<InstanceID>0</InstanceID><Speed>1</Speed>"_s,
        avTransportServiceType, _avControlUrl());
    if (!guard || !_isCurrentLoad(generation))
        co_return;
    _startPolling(_timing.pollInterval);
}

QCoro::Task<> DlnaCastController::play()
{
    QPointer<DlnaCastController> guard(this);
    co_await _sendSoap(u"Play"_s, u"<InstanceID>0</InstanceID><Speed>1</Speed>"_s,
        avTransportServiceType, _avControlUrl());
    if (guard)
        _emit(state().copyWith({ .status = CastPlaybackStatus::playing }));
}

QCoro::Task<> DlnaCastController::pause()
{
    QPointer<DlnaCastController> guard(this);
    co_await _sendSoap(u"Pause"_s, instanceIdArgument, avTransportServiceType, _avControlUrl());
    if (guard)
        _emit(state().copyWith({ .status = CastPlaybackStatus::paused }));
}

QCoro::Task<> DlnaCastController::stop()
{
    _stopRequested = true;
    // Ends a load still under way and the polls in flight.
    const unsigned generation = _supersedeLoad();
    _cancelPolling();
    QPointer<DlnaCastController> guard(this);
    try {
        co_await _sendSoap(u"Stop"_s, instanceIdArgument, avTransportServiceType, _avControlUrl());
    } catch (const std::exception& e) {
        logger.debug(u"Stop DLNA ignoré : "_s + QString::fromUtf8(e.what()));
    }
    // A load begun while the renderer took its time to stop has the state now.
    if (guard && _isCurrentLoad(generation))
        _emitStopped();
}

QCoro::Task<> DlnaCastController::seek(std::chrono::microseconds position)
{
    const QString arguments = QStringList { instanceIdArgument, u"<Unit>REL_TIME</Unit>"_s,
        u"<Target>"_s + _formatDlnaTime(position) + u"</Target>"_s }
                                  .join(u'\n');
    QPointer<DlnaCastController> guard(this);
    co_await _sendSoap(u"Seek"_s, arguments, avTransportServiceType, _avControlUrl());
    if (guard)
        _emit(state().copyWith({ .position = position }));
}

QCoro::Task<> DlnaCastController::setVolume(double volume)
{
    ++_volumeGeneration;
    const double clamped = _clampedVolume(volume);
    QPointer<DlnaCastController> guard(this);
    if (receiver().renderingControlUrl) {
        co_await _ensureVolumeRange();
        if (!guard)
            co_return;
        const QString arguments = QStringList { instanceIdArgument, u"<Channel>Master</Channel>"_s,
            u"<DesiredVolume>"_s + QString::number(_volumeRange.levelFor(clamped))
                + u"</DesiredVolume>"_s }
                                      .join(u'\n');
        co_await _sendSoap(u"SetVolume"_s, arguments, renderingControlServiceType,
            *receiver().renderingControlUrl);
        if (!guard)
            co_return;
    }
    _emit(state().copyWith({ .volume = clamped }));
}

QCoro::Task<> DlnaCastController::disconnect()
{
    // A load still under way must not start the television the user just left.
    _closeSession();
    co_return;
}

void DlnaCastController::_poll()
{
    _pollTick();
}

void DlnaCastController::_endedOnTheRenderer(CastEndReason reason)
{
    _cancelPolling();
    _emit(state().copyWith({ .status = CastPlaybackStatus::idle,
        .position = 0us,
        .duration = 0us,
        .endReason = reason,
        .clearActiveMedia = true }));
}

void DlnaCastController::_onPollAnswered()
{
    _answeredSinceLoad = true;
    _unansweredPolls = 0;
    _lastAnswer.start();
}

void DlnaCastController::_onPollUnanswered()
{
    ++_unansweredPolls;
    // Before its first answer a renderer may stall while it buffers; that case belongs to
    // the session's start-up watchdog.
    if (!_answeredSinceLoad || _unansweredPolls < _timing.unreachablePolls
        || _lastAnswer.elapsed() < _timing.unreachableAfter.count())
        return;
    logger.warning(u"DLNA injoignable : aucune réponse depuis %1 ms (%2 interrogations en échec)"_s
                       .arg(_lastAnswer.elapsed())
                       .arg(_unansweredPolls));
    _failMedium(CastErrorCode::tvUnreachable);
}

QCoro::Task<> DlnaCastController::_pollTick()
{
    // Fire-and-forget: every failure ends this poll only; the next one tries again. A poll
    // whose polling has ended (finished, error, stop, disconnect, a new load) meanwhile
    // describes a past that the session has moved on from: it emits nothing.
    QPointer<DlnaCastController> guard(this);
    const unsigned ticket = _pollTicket();
    // Some renderers set their own volume for a new medium: read it once per load.
    if (std::exchange(_volumeReadAfterLoad, false))
        runDetachedTask(_readVolume(), u"Lecture du volume DLNA"_s, logger);
    const auto isStale = [&guard, ticket, this] { return !guard || !_isCurrentPoll(ticket); };
    QString positionAnswer;
    QString transportAnswer;
    try {
        positionAnswer = co_await _sendSoap(
            u"GetPositionInfo"_s, instanceIdArgument, avTransportServiceType, _avControlUrl());
        if (isStale())
            co_return;
        _onPollAnswered();
        transportAnswer = co_await _sendSoap(
            u"GetTransportInfo"_s, instanceIdArgument, avTransportServiceType, _avControlUrl());
        if (isStale())
            co_return;
        _onPollAnswered();
    } catch (const CastException& e) {
        // An HTTP error status: the renderer is there, it just did not like the question.
        if (isStale())
            co_return;
        _onPollAnswered();
        logger.debug(u"Interrogation DLNA sans résultat : "_s + QString::fromUtf8(e.what()));
        co_return;
    } catch (const SocketError& e) {
        if (isStale())
            co_return;
        logger.debug(u"Interrogation DLNA sans réponse : "_s + QString::fromUtf8(e.what()));
        _onPollUnanswered();
        co_return;
    } catch (const TimeoutError& e) {
        if (isStale())
            co_return;
        logger.debug(u"Interrogation DLNA sans réponse : "_s + QString::fromUtf8(e.what()));
        _onPollUnanswered();
        co_return;
    } catch (const std::exception& e) {
        logger.debug(u"Interrogation DLNA sans résultat : "_s + QString::fromUtf8(e.what()));
        co_return;
    }

    DlnaPositionInfo position;
    DlnaTransportInfo transport;
    try {
        position = DlnaPollAnswer::parsePositionInfo(positionAnswer);
        transport = DlnaPollAnswer::parseTransportInfo(transportAnswer);
    } catch (const std::exception& e) {
        logger.debug(u"Réponse d'interrogation DLNA illisible : "_s + QString::fromUtf8(e.what()));
        co_return;
    }
    const QString transportState = transport.currentTransportState.value_or(QString());

    if (!_stopRequested && transport.currentTransportStatus
        && !transport.currentTransportStatus->isEmpty()
        && *transport.currentTransportStatus != u"OK") {
        logger.warning(u"DLNA CurrentTransportStatus=%1 (state=%2)"_s.arg(
            *transport.currentTransportStatus, transportState));
        _failMedium(CastErrorCode::tvRejectedMedia);
        co_return;
    }

    if (transportState == u"PLAYING") {
        _hasStarted = true;
        _stoppedCount = 0;
    }

    if (!_stopRequested && !_hasStarted
        && (transportState == u"STOPPED" || transportState == u"NO_MEDIA_PRESENT")) {
        ++_stoppedCount;
        if (_stoppedCount >= 2 || transportState == u"NO_MEDIA_PRESENT") {
            logger.warning(u"DLNA arrêté sans jamais démarrer (state=%1, count=%2)"_s.arg(
                transportState, QString::number(_stoppedCount)));
            _failMedium(CastErrorCode::tvRejectedMedia);
        }
        co_return;
    }

    // Another control point put its own medium on the renderer: ours is over, and the other
    // one's end is not ours to follow.
    if (!_stopRequested && _hasStarted && position.trackUri && !position.trackUri->isEmpty()
        && QUrl(*position.trackUri).path() != QUrl(_loadedUrl).path()) {
        logger.info(u"Un autre point de contrôle a pris la main sur %1 : %2"_s.arg(
            receiver().name, *position.trackUri));
        _endedOnTheRenderer(CastEndReason::takenOver);
        co_return;
    }

    // Stopped without our asking, well short of the end: the TV's own remote, not the end of
    // the medium (which would start the next item).
    if (transportState == u"STOPPED" && !_stopRequested && _hasStarted) {
        const auto length = _probedDuration.value_or(state().duration);
        const auto margin = std::max<std::chrono::microseconds>(10s, 3 * _timing.pollInterval);
        if (length > 0us && state().position + margin < length) {
            logger.info(u"Lecture arrêtée depuis le téléviseur %1 à %2 s sur %3 s"_s.arg(
                receiver().name,
                QString::number(
                    std::chrono::duration_cast<std::chrono::seconds>(state().position).count()),
                QString::number(std::chrono::duration_cast<std::chrono::seconds>(length).count())));
            _endedOnTheRenderer(CastEndReason::stoppedOnTv);
            co_return;
        }
    }

    CastPlaybackStatus status = state().status;
    if (transportState == u"PLAYING")
        status = CastPlaybackStatus::playing;
    else if (transportState == u"PAUSED_PLAYBACK")
        status = CastPlaybackStatus::paused;
    else if (transportState == u"TRANSITIONING")
        status = CastPlaybackStatus::buffering;
    else if (transportState == u"STOPPED")
        status = (_stopRequested || !_hasStarted) ? CastPlaybackStatus::idle
                                                  : CastPlaybackStatus::finished;
    if (status == CastPlaybackStatus::finished)
        _cancelPolling();

    // A zero length (a live stream's "0:00:00") means the renderer does not know it.
    const auto newPosition = _parseDlnaTime(position.relTime).value_or(state().position);
    const auto parsedDuration = _parseDlnaTime(position.trackDuration);
    const auto newDuration
        = parsedDuration && *parsedDuration > 0us ? *parsedDuration : state().duration;
    _emit(state().copyWith({ .status = status, .position = newPosition, .duration = newDuration }));
}

} // namespace lumivane
