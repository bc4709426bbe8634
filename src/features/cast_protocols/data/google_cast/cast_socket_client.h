#pragma once

#include "core/utils/completer.h"
#include "features/cast_protocols/data/google_cast/cast_frame_splitter.h"
#include "features/cast_protocols/data/google_cast/cast_message.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

class QSslSocket;
class QTimer;

namespace lumivane {

// The TLS connection to one Cast v2 receiver: connects and opens the virtual connection to
// the receiver platform, keeps it alive with heartbeats, frames and sends JSON messages,
// splits the received stream into CastMessages, answers the receiver's heartbeat and
// publishes every other message (the `message` signal is the broadcast channel).
//
// A closed connection is never reopened here; the controller calls connect() again. The end
// of a connection that this side did not ask for (the receiver closed it, went silent, sent a
// frame no receiver would send) is reported by connectionLost.
//
// connect() and disconnect() hide QObject's functions of the same names: inside this class,
// write QObject::connect / QObject::disconnect.
class CastSocketClient : public QObject
{
    Q_OBJECT
public:
    static const QString connectionNamespace;
    static const QString heartbeatNamespace;
    static const QString receiverNamespace;
    static const QString mediaNamespace;
    static const QString senderId;
    static const QString platformReceiverId;

    // A switched-off receiver would otherwise hold the user for the kernel's SYN retries
    // (about two minutes): the TCP connect and the TLS handshake each have their own bound.
    static constexpr std::chrono::milliseconds defaultConnectTimeout { 5000 };
    static constexpr std::chrono::milliseconds defaultTlsTimeout { 5000 };
    static constexpr std::chrono::milliseconds defaultHeartbeatInterval { 5000 };
    // Receivers answer every PING: three heartbeat intervals without a byte from them means
    // the receiver is gone (switched off, out of the Wi-Fi) while the socket still looks open.
    static constexpr std::chrono::milliseconds defaultSilenceLimit { 15000 };
    // Bounds the decrypted bytes that Qt buffers ahead of us.
    static constexpr qint64 readBufferBytes = 256 * 1024;
    // Bounds what waits to be sent: a receiver that stops reading (while it floods us, or
    // just hung) would otherwise make every message we send pile up in memory. Beyond it the
    // connection is lost as a transport failure. Our own traffic is a few small messages a
    // second, so a healthy receiver never comes near it.
    static constexpr qint64 maxQueuedBytes = 256 * 1024;
    // A receiver's PINGs are answered at most this often: a flood of PINGs must not become a
    // flood of PONGs (real receivers ping every few seconds).
    static constexpr std::chrono::milliseconds minPongInterval { 1000 };

    CastSocketClient(QString host, int port, QObject* parent = nullptr);
    ~CastSocketClient() override;

    const QString& host() const { return _host; }
    int port() const { return _port; }
    bool isConnected() const;
    // Bytes written but not yet taken by the kernel (plain and encrypted).
    qint64 queuedBytes() const;

    void setConnectTimeout(std::chrono::milliseconds timeout) { _connectTimeout = timeout; }
    void setTlsTimeout(std::chrono::milliseconds timeout) { _tlsTimeout = timeout; }
    void setHeartbeatInterval(std::chrono::milliseconds interval);
    void setSilenceLimit(std::chrono::milliseconds limit);

    // Opens the TLS connection, sends CONNECT to the platform and starts the heartbeat. Does
    // nothing when connected; a call made while another connect is under way shares its
    // outcome. Throws SocketError (refused, unreachable, connect time limit) or TlsError
    // (handshake failed or timed out).
    QCoro::Task<> connect();
    // Sends one JSON message from "sender-0". Throws StateError("Socket CASTV2 non connecté")
    // when there is no connection, SocketError when the receiver has left more than
    // maxQueuedBytes unread (the connection is then lost). Never waits: messages leave in
    // call order.
    void sendJson(const QString& destinationId, const QString& messageNamespace,
        const nlohmann::ordered_json& payload);
    // Sends CLOSE to the platform (if connected) and closes the connection.
    QCoro::Task<> disconnect();
    // disconnect(), then closes the message channel for good.
    QCoro::Task<> dispose();

    // Feeds received bytes through the frame splitter: public for tests.
    void _onData(QByteArrayView bytes);

Q_SIGNALS:
    void message(const lumivane::CastMessage& message);
    // The connection ended without disconnect() or dispose(); the reason is a diagnostic.
    void connectionLost(const QString& reason);

private:
    QCoro::Task<> _connect();
    QCoro::Task<> _cleanupSocket();
    void _loseConnection(const QString& reason);
    QCoro::Task<> _runCleanup();

    QString _host;
    int _port;
    QPointer<QSslSocket> _socket;
    QTimer* _heartbeatTimer;
    QTimer* _silenceTimer;
    CastFrameSplitter _splitter;
    QElapsedTimer _lastPong;
    bool _messagesClosed = false;
    bool _disposed = false;
    std::shared_ptr<Completer<bool>> _pendingConnect;
    std::chrono::milliseconds _connectTimeout = defaultConnectTimeout;
    std::chrono::milliseconds _tlsTimeout = defaultTlsTimeout;
};

} // namespace lumivane
