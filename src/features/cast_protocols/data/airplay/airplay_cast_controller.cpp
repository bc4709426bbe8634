#include "features/cast_protocols/data/airplay/airplay_cast_controller.h"

#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/transport_errors.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {
const Logger logger { "AirPlayCastController" };

const QByteArray loadContentType = "text/parameters; charset=utf-8";

// Seconds from a receiver to a duration rounded to the millisecond; none for values no
// medium has (the bound also keeps the conversion far from overflow).
std::optional<std::chrono::microseconds> fromSeconds(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) > 1e9)
        return std::nullopt;
    return std::chrono::milliseconds(std::llround(std::max(*seconds, 0.0) * 1000.0));
}

QString secondsText(std::chrono::microseconds duration)
{
    return QString::number(
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() / 1000.0, 'f', 3);
}

// Whole milliseconds written as seconds with exactly three decimals, without a detour
// through floating point.
QString scrubPosition(std::chrono::microseconds position)
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(position).count();
    const qint64 magnitude = ms < 0 ? -ms : ms;
    return (ms < 0 ? u"-"_s : QString()) + QString::number(magnitude / 1000) + u'.'
        + u"%1"_s.arg(magnitude % 1000, 3, 10, QChar(u'0'));
}

// "0.0" from the start, as receivers have always been sent; else six decimals (a
// millisecond of a ten-hour film is about 3e-8 of it, finer than any receiver seeks).
QByteArray startPositionText(double fraction)
{
    if (fraction <= 0.0)
        return "0.0";
    return QByteArray::number(fraction, 'f', 6);
}

// An HLS playlist of a converted file grows while FFmpeg writes it: the length a receiver
// reports for it is not the medium's.
bool isGrowingStream(const CastMediaRequest& request)
{
    const QString type = request.contentType.trimmed().toLower();
    return type == u"application/vnd.apple.mpegurl" || type == u"application/x-mpegurl";
}
} // namespace

const QByteArray AirPlayCastController::userAgent = "MediaControl/1.0";

bool AirPlayCastController::loadsAtStartPosition(const CastMediaRequest& request) const
{
    return request.startPosition && request.duration && *request.duration > 0us;
}

double AirPlayCastController::_startFraction(const CastMediaRequest& request)
{
    if (!request.startPosition || !request.duration || *request.duration <= 0us)
        return 0.0;
    const double fraction
        = double(request.startPosition->count()) / double(request.duration->count());
    if (!std::isfinite(fraction) || fraction <= 0.0)
        return 0.0;
    return std::min(fraction, 0.999999);
}

AirPlayCastController::AirPlayCastController(TvReceiver receiver, QObject* parent)
    : CastController(std::move(receiver), parent)
    , _httpClient(new KeepAliveHttpClient(u"AirPlay"_s, this->receiver().host,
          quint16(this->receiver().port), maxAnswerBytes, this))
{ }

AirPlayCastController::~AirPlayCastController() = default;

QString AirPlayCastController::_baseUrl() const
{
    QString host = receiver().host;
    // An IPv6 literal needs its brackets in a URL, or its colons read as the port.
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    return u"http://"_s + host + u':' + QString::number(receiver().port);
}

std::optional<double> AirPlayCastController::_extractPlistReal(
    const QString& text, const QString& key)
{
    const QRegularExpression pattern(u"<key>"_s + QRegularExpression::escape(key)
        + u"</key>\\s*<(?:real|integer)>([0-9.\\-]+)</(?:real|integer)>"_s);
    const QRegularExpressionMatch match
        = pattern.match(QStringView(text).left(std::min(text.size(), maxPlistChars)));
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.capturedView(1).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QCoro::Task<AirPlayCastController::Answer> AirPlayCastController::_send(QByteArray method,
    QString path, QByteArray body, QByteArray contentType, std::chrono::milliseconds timeout)
{
    if (receiver().port <= 0 || receiver().port > 65535)
        throw FormatError(u"port AirPlay invalide : "_s + QString::number(receiver().port));
    KeepAliveHttpClient::Request request { .method = method,
        .target = path.toUtf8(),
        .headers = { { "User-Agent", userAgent } },
        .body = body,
        .timeout = timeout };
    if (!contentType.isEmpty())
        request.headers.append({ "Content-Type", contentType });
    const DeviceHttpResponse response = co_await _httpClient->send(request);
    co_return Answer { response.status, response.body };
}

QCoro::Task<> AirPlayCastController::loadMedia(CastMediaRequest request)
{
    // The previous medium's polling must not judge the new one, and a load that fails must
    // leave no polling behind.
    _cancelPolling();
    const unsigned generation = _beginLoad();
    _probedDuration = request.duration && *request.duration > 0us ? request.duration : std::nullopt;
    _isGrowingStream = isGrowingStream(request);
    _hasStarted = false;
    _pausedByUser = false;
    _failedPollsInARow = 0;
    _sinceLastAnswer.invalidate();
    _emitLoading(request);

    // The parameters are lines: a line break inside the URL would add a parameter of its
    // own. A URL cannot hold a raw line break, so writing it encoded changes no address.
    QString location = request.url;
    location.replace(u'\r', u"%0D"_s);
    location.replace(u'\n', u"%0A"_s);
    const QByteArray body = "Content-Location: " + location.toUtf8() + "\n"
        + "Start-Position: " + startPositionText(_startFraction(request)) + "\n";
    logger.info(u"Lecture AirPlay demandée sur %1 : %2"_s.arg(_baseUrl(), location));

    QPointer<AirPlayCastController> guard(this);
    if (!request.isStillWanted())
        co_return;
    const Answer answer = co_await _send("POST", u"/play"_s, body, loadContentType, _limits.load);
    // A stop or a newer load that came in meanwhile wins. A stop that crossed this "/play" on
    // the way may have reached the receiver first: it is said once more, after the play.
    if (!guard)
        co_return;
    if (!_isCurrentLoad(generation)) {
        if (_isCurrentLoad(_stopGeneration) && answer.status >= 200 && answer.status <= 299)
            runDetachedTask(_sendStop(), u"Arrêt AirPlay"_s, logger);
        co_return;
    }
    if (answer.status >= 200 && answer.status <= 299) {
        _sinceLastAnswer.start();
        _emit(state().copyWith({ .status = CastPlaybackStatus::playing }));
        _startPolling(_limits.pollInterval);
        co_return;
    }
    logger.warning(u"AirPlay /play refusé : HTTP %1"_s.arg(answer.status));
    if (answer.status == 401 || answer.status == 403)
        throw CastException(CastErrorCode::airPlayPinRequired,
            u"AirPlay /play HTTP %1 (pairing required)"_s.arg(answer.status));
    throw CastException(
        CastErrorCode::tvRejectedMedia, u"AirPlay /play HTTP %1"_s.arg(answer.status));
}

QCoro::Task<> AirPlayCastController::play()
{
    QPointer<AirPlayCastController> guard(this);
    co_await _send("POST", u"/rate?value=1.000000"_s, {}, {}, _limits.command);
    if (!guard)
        co_return;
    _pausedByUser = false;
    _emit(state().copyWith({ .status = CastPlaybackStatus::playing }));
}

QCoro::Task<> AirPlayCastController::pause()
{
    QPointer<AirPlayCastController> guard(this);
    co_await _send("POST", u"/rate?value=0.000000"_s, {}, {}, _limits.command);
    if (!guard)
        co_return;
    _pausedByUser = true;
    _emit(state().copyWith({ .status = CastPlaybackStatus::paused }));
}

QCoro::Task<> AirPlayCastController::_sendStop()
{
    try {
        co_await _send("POST", u"/stop"_s, {}, {}, _limits.command);
    } catch (const std::exception& e) {
        logger.debug(u"Arrêt AirPlay ignoré : "_s + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> AirPlayCastController::stop()
{
    // Ends a load still under way and the poll answers in flight.
    const unsigned generation = _supersedeLoad();
    _stopGeneration = generation;
    _cancelPolling();
    QPointer<AirPlayCastController> guard(this);
    co_await _sendStop();
    // A load begun while the receiver took its time to stop has the state now.
    if (guard && _isCurrentLoad(generation))
        _emitStopped();
}

QCoro::Task<> AirPlayCastController::seek(std::chrono::microseconds position)
{
    QPointer<AirPlayCastController> guard(this);
    co_await _send(
        "POST", u"/scrub?position="_s + scrubPosition(position), {}, {}, _limits.command);
    if (guard)
        _emit(state().copyWith({ .position = position }));
}

QCoro::Task<> AirPlayCastController::setVolume(double volume)
{
    // AirPlay video has no volume command: the volume shown is the program's own.
    _emit(state().copyWith({ .volume = _clampedVolume(volume) }));
    co_return;
}

QCoro::Task<> AirPlayCastController::disconnect()
{
    // A load still under way must not start polling a receiver the user just left.
    _closeSession();
    co_return;
}

void AirPlayCastController::_poll()
{
    _pollTick();
}

QCoro::Task<> AirPlayCastController::_pollTick()
{
    // Fire-and-forget: every failure ends this tick only. Ticks are not serialised: each
    // answer counts when it arrives, unless the polling it belongs to has ended meanwhile.
    QPointer<AirPlayCastController> guard(this);
    const unsigned ticket = _pollTicket();
    const auto belongsToCurrentPolling = [&] { return guard && _isCurrentPoll(ticket); };
    try {
        const Answer answer = co_await _send("GET", u"/playback-info"_s, {}, {}, _limits.status);
        if (!belongsToCurrentPolling())
            co_return;
        _sinceLastAnswer.start();
        _failedPollsInARow = 0;
        if (answer.status != 200)
            co_return;
        _judgeAnswer(QString::fromUtf8(answer.body));
    } catch (const std::exception& e) {
        if (!belongsToCurrentPolling())
            co_return;
        _countFailedPoll(QString::fromUtf8(e.what()));
    } catch (...) {
        if (!belongsToCurrentPolling())
            co_return;
        _countFailedPoll(u"échec inconnu"_s);
    }
}

std::optional<std::chrono::microseconds> AirPlayCastController::_endDuration(
    std::chrono::microseconds reported) const
{
    if (_probedDuration)
        return _probedDuration;
    if (_isGrowingStream || reported <= 0us)
        return std::nullopt;
    return reported;
}

void AirPlayCastController::_judgeAnswer(const QString& body)
{
    const auto reportedPosition = fromSeconds(_extractPlistReal(body, u"position"_s));
    const auto reportedDuration = fromSeconds(_extractPlistReal(body, u"duration"_s));
    const std::optional<double> rate = _extractPlistReal(body, u"rate"_s);

    const CastSessionState previous = state();
    CastPlaybackStatus status = previous.status;
    if (rate)
        status = *rate > 0 ? CastPlaybackStatus::playing : CastPlaybackStatus::paused;
    if (rate && *rate > 0) {
        _hasStarted = true;
        _pausedByUser = false;
    }
    // Playback starts at 0: a position past it means the medium played, even when it was
    // too short for a poll to see it running.
    if (reportedPosition && *reportedPosition > 0us)
        _hasStarted = true;

    CastSessionState next = previous.copyWith({ .status = status,
        .position = reportedPosition.value_or(previous.position),
        .duration = reportedDuration.value_or(previous.duration) });

    const bool keysVanished = !reportedPosition && !reportedDuration;
    bool ended = false;
    if (_hasStarted && keysVanished) {
        // What Apple TVs answer once playback is over: judged on the last position seen,
        // which is up to one poll interval old.
        const auto end = _endDuration(previous.duration);
        ended = end && previous.position >= *end - endTolerance - _limits.pollInterval;
    } else if (_hasStarted && rate && !(*rate > 0) && !_pausedByUser) {
        const auto end = _endDuration(next.duration);
        ended = end && next.position >= *end - endTolerance;
    }
    if (_hasStarted && keysVanished && !ended && _endDuration(previous.duration)) {
        // The player let go of the medium far from its end: the TV's own remote stopped it.
        // (Rate 0 with position and duration still there is a pause, judged above.)
        _cancelPolling();
        logger.info(u"Lecture AirPlay arrêtée depuis le téléviseur à %1 s"_s.arg(
            secondsText(previous.position)));
        _emit(previous.copyWith({ .status = CastPlaybackStatus::idle,
            .position = 0us,
            .duration = 0us,
            .endReason = CastEndReason::stoppedOnTv,
            .clearActiveMedia = true }));
        return;
    }
    if (ended) {
        _cancelPolling();
        logger.info(
            u"Fin du média AirPlay : position %1 s, durée %2 s"_s.arg(secondsText(next.position),
                secondsText(_endDuration(next.duration).value_or(next.duration))));
        next = next.copyWith({ .status = CastPlaybackStatus::finished });
    }
    _emit(next);
}

void AirPlayCastController::_countFailedPoll(const QString& reason)
{
    ++_failedPollsInARow;
    logger.debug(u"Interrogation AirPlay sans résultat : "_s + reason);
    // Before any answer there is nothing to lose touch with; the load's own answer is the
    // first one.
    if (!_sinceLastAnswer.isValid())
        return;
    if (_failedPollsInARow < unreachableFailedPolls
        || _sinceLastAnswer.elapsed() < _limits.unreachableAfter.count())
        return;
    logger.warning(u"Récepteur AirPlay injoignable depuis %1 s (%2 interrogations échouées)"_s.arg(
        QString::number(_sinceLastAnswer.elapsed() / 1000), QString::number(_failedPollsInARow)));
    _failMedium(CastErrorCode::tvUnreachable);
}

} // namespace lumivane
