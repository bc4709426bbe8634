#include "features/cast_protocols/data/dlna/dlna_cast_controller.h"

#include "core/utils/async_helpers.h"
#include "core/utils/logger.h"
#include "core/utils/transport_errors.h"
#include "features/cast_protocols/data/dlna/didl_lite_builder.h"
#include "features/cast_protocols/data/dlna/dlna_poll_answer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {
const Logger logger { "DlnaCastController" };

const QString instanceIdArgument = u"<InstanceID>0</InstanceID>"_s;

// Which transport error a failed QNetworkReply stands for, so that the error mapper tells
// "unreachable" apart from a broken exchange.
[[noreturn]] void throwNetworkError(
    const QString& action, QNetworkReply::NetworkError error, const QString& text)
{
    const QString message = u"DLNA SOAP "_s + action + u" : "_s + text;
    if (error == QNetworkReply::SslHandshakeFailedError)
        throw TlsError(message);
    if (error >= QNetworkReply::ConnectionRefusedError
        && error < QNetworkReply::ContentAccessDenied)
        throw SocketError(message);
    throw HttpProtocolError(message);
}
} // namespace

const QString DlnaCastController::avTransportServiceType
    = u"urn:schemas-upnp-org:service:AVTransport:1"_s;
const QString DlnaCastController::renderingControlServiceType
    = u"urn:schemas-upnp-org:service:RenderingControl:1"_s;

DlnaCastController::DlnaCastController(TvReceiver receiver, QObject* parent)
    : CastController(std::move(receiver), parent)
    , _httpClient(new QNetworkAccessManager(this))
{ }

DlnaCastController::~DlnaCastController()
{
    _cancelPolling();
}

QByteArray DlnaCastController::_buildEnvelope(
    const QString& action, const QString& serviceType, const QString& arguments)
{
    const QStringList lines {
        u"<?xml version=\"1.0\" encoding=\"utf-8\"?>"_s,
        u"<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"_s,
        u"  <s:Body>"_s,
        u"    <u:"_s + action + u" xmlns:u=\""_s + serviceType + u"\">"_s,
        u"      "_s + arguments,
        u"    </u:"_s + action + u'>',
        u"  </s:Body>"_s,
        u"</s:Envelope>"_s,
    };
    return lines.join(u'\n').toUtf8();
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
    const QUrl url(controlUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != u"http" && url.scheme() != u"https"))
        throw FormatError(u"URL de contrôle DLNA invalide : "_s + controlUrl);

    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "text/xml; charset=\"utf-8\"");
    request.setRawHeader("SOAPACTION", '"' + (serviceType + u'#' + action).toUtf8() + '"');
    // A redirect would send the call to an address nobody vetted: a 3xx is a failed call.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QPointer<QNetworkReply> reply
        = _httpClient->post(request, _buildEnvelope(action, serviceType, arguments));
    bool oversized = false;
    const auto checkSize = [&oversized, reply] {
        if (reply && reply->bytesAvailable() > maxSoapAnswerBytes) {
            oversized = true;
            reply->abort();
        }
    };
    // Connected to the reply itself, so the connection dies with it.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, checkSize);

    // The access manager deletes its replies when the controller goes: waitForSignal also
    // ends on that, where a plain wait on the reply would never resume.
    bool finished = reply->isFinished();
    if (!finished)
        finished = co_await waitForSignal(reply.data(), &QNetworkReply::finished, soapTimeout);
    if (!reply)
        throw StateError(u"réponse DLNA détruite"_s);
    // From here on, the reply is freed whatever way this call ends.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply.data(), [](QNetworkReply* r) {
            QObject::disconnect(r, nullptr, nullptr, nullptr);
            r->deleteLater();
        });
    if (!finished) {
        reply->abort();
        throw TimeoutError(u"DLNA SOAP "_s + action + u" : pas de réponse en 6 s"_s);
    }
    checkSize();
    if (oversized)
        throw HttpProtocolError(u"DLNA SOAP "_s + action + u" : réponse de plus de 1 Mio"_s);

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid())
        throwNetworkError(action, reply->error(), reply->errorString());
    const int status = statusAttribute.toInt();
    if (status < 200 || status > 299)
        throw CastException(CastErrorCode::tvRejectedMedia,
            u"DLNA SOAP "_s + action + u" HTTP "_s + QString::number(status));
    if (reply->error() != QNetworkReply::NoError)
        throwNetworkError(action, reply->error(), reply->errorString());
    const QByteArray body = reply->readAll();
    if (body.size() > maxSoapAnswerBytes)
        throw HttpProtocolError(u"DLNA SOAP "_s + action + u" : réponse de plus de 1 Mio"_s);
    co_return QString::fromUtf8(body);
}

QCoro::Task<> DlnaCastController::connect()
{
    _emit(state().copyWith({ .status = CastPlaybackStatus::idle, .clearError = true }));
    co_return;
}

QCoro::Task<> DlnaCastController::loadMedia(CastMediaRequest request)
{
    // The previous medium's polling must not judge the new one (its flags are reset below),
    // and a load that fails must leave no polling behind.
    _cancelPolling();
    const unsigned generation = ++_loadGeneration;
    _stopRequested = false;
    _hasStarted = false;
    _stoppedCount = 0;
    // The previous medium's length must not stand for this one's (a live stream has none).
    _emit(state().copyWith({ .status = CastPlaybackStatus::buffering,
        .position = 0us,
        .duration = 0us,
        .activeMediaId = request.mediaId,
        .activeMediaTitle = request.title,
        .clearError = true }));

    const bool isLiveStream = request.url.contains(u"/stream/");
    QString metadata = DidlLiteBuilder::buildVideoMetadata(
        isLiveStream, request.contentType, request.title, request.url);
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
    co_await _sendSoap(
        u"SetAVTransportURI"_s, setUriArguments, avTransportServiceType, _avControlUrl());
    // A stop or a newer load that came in meanwhile wins: playing now would undo the stop, and
    // polling would judge the other load's medium.
    if (!guard || generation != _loadGeneration)
        co_return;
    co_await _sendSoap(u"Play"_s, u"<InstanceID>0</InstanceID><Speed>1</Speed>"_s,
        avTransportServiceType, _avControlUrl());
    if (!guard || generation != _loadGeneration)
        co_return;
    _startPolling();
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
    // Ends a load still under way and the poll ticks in flight.
    ++_loadGeneration;
    _cancelPolling();
    QPointer<DlnaCastController> guard(this);
    try {
        co_await _sendSoap(u"Stop"_s, instanceIdArgument, avTransportServiceType, _avControlUrl());
    } catch (const std::exception& e) {
        logger.debug(u"Stop DLNA ignoré : "_s + QString::fromUtf8(e.what()));
    }
    if (!guard)
        co_return;
    _emit(state().copyWith({ .status = CastPlaybackStatus::idle,
        .position = 0us,
        .duration = 0us,
        .clearActiveMedia = true }));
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
    const double clamped = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
    QPointer<DlnaCastController> guard(this);
    if (receiver().renderingControlUrl) {
        const QString arguments = QStringList { instanceIdArgument, u"<Channel>Master</Channel>"_s,
            u"<DesiredVolume>"_s + QString::number(std::lround(clamped * 100))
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
    _cancelPolling();
    _closeStateStream();
    co_return;
}

void DlnaCastController::_cancelPolling()
{
    if (_pollTimer) {
        _pollTimer->stop();
        _pollTimer->deleteLater();
    }
    _pollTimer = nullptr;
}

void DlnaCastController::_startPolling()
{
    _cancelPolling();
    auto* timer = new QTimer(this);
    timer->setInterval(pollInterval);
    QObject::connect(timer, &QTimer::timeout, this, [this] { _pollTick(); });
    timer->start();
    _pollTimer = timer;
}

QCoro::Task<> DlnaCastController::_pollTick()
{
    // Fire-and-forget: every failure ends this tick only; the next one tries again.
    QPointer<DlnaCastController> guard(this);
    const unsigned generation = _loadGeneration;
    try {
        const QString positionAnswer = co_await _sendSoap(
            u"GetPositionInfo"_s, instanceIdArgument, avTransportServiceType, _avControlUrl());
        if (!guard)
            co_return;
        const QString transportAnswer = co_await _sendSoap(
            u"GetTransportInfo"_s, instanceIdArgument, avTransportServiceType, _avControlUrl());
        if (!guard)
            co_return;
        // A tick that outlived its load describes the previous medium: drop it.
        if (generation != _loadGeneration)
            co_return;
        const DlnaPositionInfo position = DlnaPollAnswer::parsePositionInfo(positionAnswer);
        const DlnaTransportInfo transport = DlnaPollAnswer::parseTransportInfo(transportAnswer);
        const QString transportState = transport.currentTransportState.value_or(QString());

        if (!_stopRequested && transport.currentTransportStatus
            && !transport.currentTransportStatus->isEmpty()
            && *transport.currentTransportStatus != u"OK") {
            logger.warning(u"DLNA CurrentTransportStatus=%1 (state=%2)"_s.arg(
                *transport.currentTransportStatus, transportState));
            _cancelPolling();
            _emit(state().copyWith({ .status = CastPlaybackStatus::error,
                .errorCode = CastErrorCode::tvRejectedMedia }));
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
                _cancelPolling();
                _emit(state().copyWith({ .status = CastPlaybackStatus::error,
                    .errorCode = CastErrorCode::tvRejectedMedia }));
            }
            co_return;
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

        const auto newPosition = _parseDlnaTime(position.relTime).value_or(state().position);
        const auto parsedDuration = _parseDlnaTime(position.trackDuration);
        const auto newDuration
            = parsedDuration && *parsedDuration > 0us ? *parsedDuration : state().duration;
        _emit(state().copyWith(
            { .status = status, .position = newPosition, .duration = newDuration }));
    } catch (const std::exception& e) {
        logger.debug(u"Interrogation DLNA sans résultat : "_s + QString::fromUtf8(e.what()));
    } catch (...) {
        logger.debug(u"Interrogation DLNA sans résultat"_s);
    }
}

} // namespace lumivane
