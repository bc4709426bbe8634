#pragma once

#include "core/utils/completer.h"
#include "features/cast_protocols/data/google_cast/cast_socket_client.h"
#include "features/cast_protocols/domain/cast_controller.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>

namespace lumivane {

// The CastController of Cast v2 receivers (Android TV, Chromecast and the like): over one
// CastSocketClient it launches the receiver's default media player application, loads the
// URL it is given, sends the playback commands, polls the media status and turns the
// receiver's status messages into CastSessionState records.
class GoogleCastController : public CastController
{
    Q_OBJECT
public:
    static const QString mediaReceiverAppId;
    static constexpr std::chrono::milliseconds defaultLaunchTimeout { 12000 };
    static constexpr std::chrono::milliseconds defaultStatusPollInterval { 2000 };
    // JSON from the receiver nested deeper than this is ignored, so that no payload can
    // exhaust the stack.
    static constexpr int maxJsonDepth = 32;

    explicit GoogleCastController(TvReceiver receiver, QObject* parent = nullptr);
    ~GoogleCastController() override;

    QCoro::Task<> connect() override;
    QCoro::Task<> loadMedia(CastMediaRequest request) override;
    // The LOAD carries its start ("currentTime").
    bool loadsAtStartPosition(const CastMediaRequest& request) const override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(std::chrono::microseconds position) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> disconnect() override;

    // The connection, for its time limits (connect, TLS, heartbeat, silence).
    CastSocketClient* client() const { return _client; }
    void setLaunchTimeout(std::chrono::milliseconds timeout) { _launchTimeout = timeout; }
    void setStatusPollInterval(std::chrono::milliseconds interval)
    {
        _statusPollInterval = interval;
    }

    // The JSON object of a payload; none for anything else (malformed, not an object, nested
    // deeper than maxJsonDepth). Public so that it can be fuzzed.
    static std::optional<nlohmann::json> _parsePayload(const QString& payload);

private:
    int _nextRequestId() { return _requestCounter++; }
    QCoro::Task<QString> _ensureMediaReceiverLaunched();
    // Asks the media player for its status (the answer comes as a MEDIA_STATUS message).
    void _poll() override;
    void _onMessage(const CastMessage& message);
    void _onConnectionLost(const QString& reason);
    void _handleReceiverStatus(const nlohmann::json& map);
    void _handleMediaStatus(const nlohmann::json& map);
    void _forgetSession();
    // STOP to the current media session, when there is one and the connection is up.
    void _sendStop();
    // {"type", "requestId", "mediaSessionId"}: the head of every command to the media session.
    nlohmann::ordered_json _mediaCommand(const char* type);
    void _send(const QString& destinationId, const QString& messageNamespace,
        const nlohmann::ordered_json& payload);

    CastSocketClient* _client;
    QMetaObject::Connection _messageSubscription;
    int _requestCounter = 1;
    std::optional<QString> _transportId;
    // The transport to which CONNECT was sent on the current connection: a LOAD to a
    // transport without its virtual connection is ignored by the receiver.
    std::optional<QString> _connectedTransportId;
    // The media session our current LOAD created, once its answer (or the first new session
    // after it) has arrived.
    std::optional<qint64> _mediaSessionId;
    // The request id of the current LOAD: only its answers speak for the load.
    std::optional<int> _loadRequestId;
    bool _loadAnswered = false;
    // Sessions our loads created, and sessions that are over (ended with a reason, stopped):
    // none of them is taken for the current one again.
    QSet<qint64> _ownMediaSessionIds;
    QSet<qint64> _endedMediaSessionIds;
    bool _stopRequested = false;
    std::shared_ptr<Completer<QString>> _launchCompleter;
    // Completed by the first receiver status after connect(): a load launches the player only
    // once that answer has told whether it runs already.
    std::shared_ptr<Completer<bool>> _receiverStatusAnswer;
    std::chrono::milliseconds _launchTimeout = defaultLaunchTimeout;
    std::chrono::milliseconds _statusPollInterval = defaultStatusPollInterval;
};

} // namespace lumivane
