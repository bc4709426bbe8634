#pragma once

#include "core/network/keep_alive_http_client.h"
#include "features/cast_protocols/domain/cast_controller.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <optional>

namespace lumivane {

// The CastController of AirPlay video receivers, over the plain HTTP control interface of
// AirPlay video: "/play" hands the receiver a URL, "/rate", "/scrub" and "/stop" drive it, and
// "/playback-info" is polled for position, duration and rate. Receivers that demand pairing
// are recognised (airPlayPinRequired), never paired with.
//
// AirPlay itself never says that a medium ended, nor that a receiver went away: the polling
// infers both (see _judgeAnswer and _countFailedPoll).
class AirPlayCastController : public CastController
{
    Q_OBJECT
public:
    // Every wait of the controller, settable so that tests need not wait out the real ones.
    struct TimeLimits
    {
        // For the receiver to take a "/play".
        std::chrono::milliseconds load { 8000 };
        // For one "/playback-info" answer.
        std::chrono::milliseconds status { 3000 };
        // For "/rate", "/scrub" and "/stop": a hung receiver must not hang the caller (the
        // orderly exit awaits stop).
        std::chrono::milliseconds command { 5000 };
        std::chrono::milliseconds pollInterval { 2000 };
        // With no answer for this long and unreachableFailedPolls failed polls in a row, the
        // receiver is taken as gone.
        std::chrono::milliseconds unreachableAfter { 10000 };
    };

    static constexpr int unreachableFailedPolls = 3;
    // How near the end of the medium a stop of playback counts as its end.
    static constexpr std::chrono::milliseconds endTolerance { 2000 };
    // A receiver's answer larger than this is a failed request ("/playback-info" answers are a
    // few kilobytes).
    static constexpr qint64 maxAnswerBytes = 256 * 1024;
    // _extractPlistReal looks no further than this into its text.
    static constexpr qsizetype maxPlistChars = 1024 * 1024;

    explicit AirPlayCastController(TvReceiver receiver, QObject* parent = nullptr);
    ~AirPlayCastController() override;

    void setTimeLimits(const TimeLimits& limits) { _limits = limits; }
    const TimeLimits& timeLimits() const { return _limits; }

    QCoro::Task<> loadMedia(CastMediaRequest request) override;
    // "Start-Position" is a fraction of the length: only a medium of known length can begin
    // further on.
    bool loadsAtStartPosition(const CastMediaRequest& request) const override;
    // The fraction of the medium's length where `request` begins: 0 without a start or a
    // known length, never 1 or more (a start at the very end would end at once).
    static double _startFraction(const CastMediaRequest& request);
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(std::chrono::microseconds position) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> disconnect() override;

    // The number that follows "<key>{key}</key>" as a <real> or <integer> element, at its
    // first occurrence in the first maxPlistChars of `text`; none when the key is absent or
    // the number does not parse (or is not finite). The answer is read as text, not through a
    // property-list parser. Pure, for tests and fuzzing.
    static std::optional<double> _extractPlistReal(const QString& text, const QString& key);

    // "http://{host}:{port}", no trailing slash.
    QString _baseUrl() const;

    // Value a receiver expects in the User-Agent of an AirPlay video client.
    static const QByteArray userAgent;

private:
    struct Answer
    {
        int status = 0;
        QByteArray body;
    };

    // POST "/stop", every failure absorbed.
    QCoro::Task<> _sendStop();
    QCoro::Task<Answer> _send(QByteArray method, QString path, QByteArray body,
        QByteArray contentType, std::chrono::milliseconds timeout);
    void _poll() override;
    QCoro::Task<> _pollTick();
    // Folds one "/playback-info" answer into the state, ending the medium when it ended.
    void _judgeAnswer(const QString& body);
    void _countFailedPoll(const QString& reason);
    // The length the end of the medium is judged against, given the one the receiver reports:
    // the probed length when known, else the reported one for a file played as it is; none
    // for a growing stream of unknown length.
    std::optional<std::chrono::microseconds> _endDuration(std::chrono::microseconds reported) const;

    // One connection for everything sent to the receiver: it plays the video for as long as
    // the connection that sent "/play" stays open.
    KeepAliveHttpClient* _httpClient;
    TimeLimits _limits;

    // The load generation the last stop began.
    unsigned _stopGeneration = 0;
    // Of the medium being played.
    std::optional<std::chrono::microseconds> _probedDuration;
    bool _isGrowingStream = false;
    bool _hasStarted = false;
    bool _pausedByUser = false;
    // Time since the receiver last answered anything; valid once it answered the load.
    QElapsedTimer _sinceLastAnswer;
    int _failedPollsInARow = 0;
};

} // namespace lumivane
