/*
 * Runs one TLS connection to a receiver with coroutines on the Qt event loop. connect() lets
 * overlapping callers share one _connect(), which stores the socket in _socket only after the
 * handshake; from then on readyRead feeds _onData(), which splits and decodes the bytes, answers
 * PINGs and emits the other messages. Silence, a remote close, an oversized frame or a full send
 * queue all lead to _loseConnection(), and it and disconnect() both close through
 * _cleanupSocket(). A wait or an emitted signal can outlive the client, so code that goes on to
 * use members afterwards first checks a QPointer guard.
 */
#include "features/cast_protocols/data/google_cast/cast_socket_client.h"

#include "core/utils/async_helpers.h"
#include "core/utils/logger.h"
#include "core/utils/transport_errors.h"

#include <QSslSocket>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {
const Logger logger { "CastSocketClient" };

// How long a close may take to flush the last message (CLOSE) before the socket is dropped.
constexpr auto closeTimeout = 1000ms;
} // namespace

const QString CastSocketClient::connectionNamespace = u"urn:x-cast:com.google.cast.tp.connection"_s;
const QString CastSocketClient::heartbeatNamespace = u"urn:x-cast:com.google.cast.tp.heartbeat"_s;
const QString CastSocketClient::receiverNamespace = u"urn:x-cast:com.google.cast.receiver"_s;
const QString CastSocketClient::mediaNamespace = u"urn:x-cast:com.google.cast.media"_s;
const QString CastSocketClient::senderId = u"sender-0"_s;
const QString CastSocketClient::platformReceiverId = u"receiver-0"_s;

CastSocketClient::CastSocketClient(QString host, int port, QObject* parent)
    : QObject(parent)
    , _host(std::move(host))
    , _port(port)
    , _heartbeatTimer(new QTimer(this))
    , _silenceTimer(new QTimer(this))
{
    _heartbeatTimer->setInterval(defaultHeartbeatInterval);
    QObject::connect(_heartbeatTimer, &QTimer::timeout, this, [this] {
        if (!_socket)
            return;
        // sendJson() throws when the socket is no longer connected or the queue is full, and an
        // exception must not escape a slot into Qt's event loop.
        try {
            sendJson(platformReceiverId, heartbeatNamespace, { { "type", "PING" } });
        } catch (const std::exception& e) {
            logger.debug(u"PING CASTV2 non envoyé : "_s + QString::fromUtf8(e.what()));
        }
    });
    // Every start() begins the countdown again, so it fires only after a full interval in which
    // _onData() received nothing.
    _silenceTimer->setSingleShot(true);
    _silenceTimer->setInterval(defaultSilenceLimit);
    QObject::connect(_silenceTimer, &QTimer::timeout, this, [this] {
        _loseConnection(
            u"aucun message du récepteur depuis %1 ms"_s.arg(_silenceTimer->interval()));
    });
}

CastSocketClient::~CastSocketClient()
{
    // The signals are cut before abort(), whose disconnected signal would otherwise call
    // _loseConnection() on an object being destroyed. The socket itself is a child and is deleted
    // by QObject.
    if (_socket) {
        QObject::disconnect(_socket, nullptr, this, nullptr);
        _socket->abort();
    }
}

bool CastSocketClient::isConnected() const
{
    return _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

qint64 CastSocketClient::queuedBytes() const
{
    // Adds the plain bytes still to be encrypted to the encrypted ones not yet written out; either
    // figure alone would miss part of the backlog.
    return _socket ? _socket->bytesToWrite() + _socket->encryptedBytesToWrite() : 0;
}

void CastSocketClient::setHeartbeatInterval(std::chrono::milliseconds interval)
{
    _heartbeatTimer->setInterval(interval);
}

void CastSocketClient::setSilenceLimit(std::chrono::milliseconds limit)
{
    _silenceTimer->setInterval(limit);
}

QCoro::Task<> CastSocketClient::connect()
{
    if (_socket)
        co_return;
    QPointer<CastSocketClient> guard(this);
    if (_pendingConnect) {
        const auto pending = _pendingConnect;
        // Longer than both phases of the running attempt together (5000 + 5000 + 1000 = 11000 ms
        // by default), so a waiter normally gets the real outcome. The local shared_ptr keeps the
        // completer alive if the member is reset meanwhile.
        const auto outcome = co_await pending->wait(_connectTimeout + _tlsTimeout + closeTimeout);
        // An expired wait counts as a failure, and so does a connection that was made but lost
        // again before this caller resumed.
        if (!outcome.value_or(false) || !guard || !_socket)
            throw SocketError(u"Connexion TLS CASTV2 vers %1:%2 échouée"_s.arg(_host).arg(_port));
        co_return;
    }
    const auto pending = std::make_shared<Completer<bool>>();
    _pendingConnect = pending;
    bool connected = false;
    try {
        co_await _connect();
        connected = true;
    } catch (...) {
        // Cleared before complete(), so that a waiter retrying after the failure starts a new
        // attempt instead of joining this finished one.
        if (guard && _pendingConnect == pending)
            _pendingConnect.reset();
        pending->complete(false);
        throw;
    }
    if (guard && _pendingConnect == pending)
        _pendingConnect.reset();
    pending->complete(connected);
}

QCoro::Task<> CastSocketClient::_connect()
{
    logger.info(u"Connexion TLS CASTV2 vers %1:%2…"_s.arg(_host).arg(_port));
    // Must come before the cast to quint16, which would turn 65537 into port 1.
    if (_port <= 0 || _port > 65535)
        throw SocketError(u"port CASTV2 invalide : %1"_s.arg(_port));

    QPointer<CastSocketClient> guard(this);
    // The socket is a child of the client and dies with it, possibly during one of the waits
    // below; the QPointer then reads null.
    QPointer<QSslSocket> socket = new QSslSocket(this);
    // Cast receivers present a device certificate chained to the platform's private root, or
    // a self-signed one, never one from a public authority: checking it against the system's
    // roots would refuse every real receiver. So any certificate is accepted, and in return
    // nothing but the protocol's own messages goes over this connection (URLs of our local
    // server and playback commands; no credential, no file content).
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setReadBufferSize(readBufferBytes);
    const auto dropSocket = [&socket] {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    };

    try {
        co_await connectTcp(socket.data(), _host, static_cast<quint16>(_port), _connectTimeout);
    } catch (const TimeoutError& e) {
        // A time-out here means "nobody there", not a slow answer: it must read as unreachable.
        dropSocket();
        throw SocketError(e.message());
    } catch (...) {
        dropSocket();
        throw;
    }
    // The order matters: _disposed is a member and may be read only once guard has shown that the
    // client still exists.
    if (!guard || !socket || _disposed) {
        dropSocket();
        throw SocketError(u"Socket CASTV2 fermé pendant la connexion"_s);
    }

    // Connected before the handshake starts, so no outcome is missed. The completer is also the
    // context object, which ties these connections to its lifetime in this coroutine; destroyed is
    // among them so that deleting the client ends the wait early.
    Completer<bool> handshake;
    QObject::connect(
        socket, &QSslSocket::encrypted, &handshake, [&handshake] { handshake.complete(true); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &handshake,
        [&handshake] { handshake.complete(false); });
    QObject::connect(socket, &QAbstractSocket::disconnected, &handshake,
        [&handshake] { handshake.complete(false); });
    QObject::connect(
        socket, &QObject::destroyed, &handshake, [&handshake] { handshake.complete(false); });
    socket->startClientEncryption();
    const std::optional<bool> encrypted = co_await handshake.wait(_tlsTimeout);
    if (!guard || !socket || _disposed) {
        dropSocket();
        throw SocketError(u"Socket CASTV2 fermé pendant la connexion"_s);
    }
    // An empty optional means the time ran out; a false value, handled below, means the handshake
    // failed.
    if (!encrypted) {
        dropSocket();
        throw TlsError(
            u"Poignée de main TLS CASTV2 avec %1:%2 : délai de %3 ms dépassé"_s.arg(_host)
                .arg(_port)
                .arg(_tlsTimeout.count()));
    }
    if (!*encrypted) {
        // Copied first, because dropSocket() aborts the socket and schedules its deletion.
        const QString reason = socket->errorString();
        dropSocket();
        throw TlsError(
            u"Poignée de main TLS CASTV2 avec %1:%2 échouée : %3"_s.arg(_host).arg(_port).arg(
                reason));
    }
    QObject::disconnect(socket, nullptr, &handshake, nullptr);

    QSslSocket* const connection = socket.data();
    _socket = connection;
    // A new stream begins at a frame boundary, so no partial frame may carry over, and an invalid
    // _lastPong lets the first PING be answered at once.
    _splitter.reset();
    _lastPong.invalidate();
    QObject::connect(connection, &QIODevice::readyRead, this,
        [this, connection] { _onData(connection->readAll()); });
    // Errors are followed by the end of the connection, which is what counts.
    QObject::connect(connection, &QAbstractSocket::errorOccurred, this,
        [connection](QAbstractSocket::SocketError) {
            logger.debug(u"Erreur de la connexion CASTV2 : "_s + connection->errorString());
        });
    QObject::connect(connection, &QAbstractSocket::disconnected, this,
        [this] { _loseConnection(u"connexion fermée par le récepteur"_s); });

    // Sent before the heartbeat starts, so that no PING goes out ahead of the virtual connection.
    sendJson(platformReceiverId, connectionNamespace, { { "type", "CONNECT" } });
    _heartbeatTimer->start();
    _silenceTimer->start();
    // Bytes that came in before readyRead was connected would otherwise sit unread until more
    // arrived.
    if (connection->bytesAvailable() > 0)
        _onData(connection->readAll());
}

void CastSocketClient::sendJson(const QString& destinationId, const QString& messageNamespace,
    const nlohmann::ordered_json& payload)
{
    if (!isConnected())
        throw StateError(u"Socket CASTV2 non connecté"_s);
    CastMessage message;
    message.sourceId = senderId;
    message.destinationId = destinationId;
    message.messageNamespace = messageNamespace;
    // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler
    // would throw.
    message.payloadUtf8 = QString::fromStdString(
        payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    // One write per frame: the length and the message leave in the same TLS record.
    _socket->write(CastFrameSplitter::frame(message.encode()));
    // Handed to the kernel now rather than on a later turn of the event loop: a STOP sent just
    // before the program exits (Ctrl-C in the command line) must still reach the receiver.
    _socket->flush();
    // Measured after the flush, so it counts only what could not be written out. Exactly 262144
    // bytes still pass; one more ends the connection, and connectionLost is emitted before the
    // caller sees the exception.
    const qint64 queued = queuedBytes();
    if (queued > maxQueuedBytes) {
        const QString reason
            = u"%1 octets en attente d'envoi : le récepteur ne lit plus"_s.arg(queued);
        _loseConnection(reason);
        throw SocketError(reason);
    }
}

void CastSocketClient::_onData(QByteArrayView bytes)
{
    QPointer<CastSocketClient> guard(this);
    // Even part of a frame proves the receiver alive. Bytes fed in without a socket leave the
    // timer off.
    if (_socket)
        _silenceTimer->start();
    // The frames are held in a local list, so a handler that disconnects and thereby resets the
    // splitter does not disturb the loop.
    const QList<QByteArray> frames = _splitter.push(bytes);
    for (const QByteArray& frame : frames) {
        CastMessage message;
        try {
            message = CastMessage::decode(frame);
        } catch (const FormatError& e) {
            // A bad message costs only itself, since the length prefix already fixed where the
            // next frame starts.
            logger.debug(u"Trame CASTV2 ignorée : "_s + e.message());
            continue;
        }
        // A plain text search, without parsing the JSON. Other heartbeat messages, such as the
        // receiver's PONG, go on to the message signal.
        if (message.messageNamespace == heartbeatNamespace
            && message.payloadUtf8.contains(u"PING")) {
            // PINGs at 0, 400 and 1000 ms are answered at 0 and 1000. The clock starts before the
            // send, so a PONG that fails counts too.
            if (_lastPong.isValid() && _lastPong.elapsed() < minPongInterval.count())
                continue;
            _lastPong.start();
            try {
                sendJson(message.sourceId, heartbeatNamespace, { { "type", "PONG" } });
            } catch (const std::exception& e) {
                logger.debug(u"PONG CASTV2 non envoyé : "_s + QString::fromUtf8(e.what()));
            }
            // sendJson() may have lost the connection, and a slot on connectionLost may have
            // deleted this client.
            if (!guard)
                return;
            continue;
        }
        if (_messagesClosed)
            continue;
        try {
            Q_EMIT this->message(message);
        } catch (const std::exception& e) {
            logger.warning(u"Message CASTV2 mal traité : "_s + QString::fromUtf8(e.what()));
        }
        if (!guard)
            return;
    }
    // Checked last, so the complete frames that push() returned are handled before the connection
    // is dropped.
    if (_splitter.overflowed())
        _loseConnection(
            u"trame de plus de %1 octets annoncée"_s.arg(CastFrameSplitter::maxFrameBytes));
}

void CastSocketClient::_loseConnection(const QString& reason)
{
    // One ending can be noticed in several ways; the first call clears _socket, so later ones
    // return here and connectionLost is emitted once.
    if (!_socket)
        return;
    logger.warning(
        u"Connexion CASTV2 avec %1:%2 terminée : %3"_s.arg(_host).arg(_port).arg(reason));
    // Not awaited: the coroutine runs at once up to its first wait, by which time the timers are
    // stopped and _socket is null. Slots on connectionLost therefore find a closed client and may
    // call connect() again, while the old socket finishes closing in the background.
    _runCleanup();
    Q_EMIT connectionLost(reason);
}

QCoro::Task<> CastSocketClient::_runCleanup()
{
    // _loseConnection() drops the task, so an exception stored in it would go unnoticed without
    // this log.
    try {
        co_await _cleanupSocket();
    } catch (...) {
        logger.debug(u"Fermeture CASTV2 en erreur"_s);
    }
}

QCoro::Task<> CastSocketClient::_cleanupSocket()
{
    _heartbeatTimer->stop();
    _silenceTimer->stop();
    // Taken out of the member before any wait: a second cleanup finds nothing to do, and a new
    // connection made meanwhile is not touched by this one.
    QPointer<QSslSocket> socket = std::exchange(_socket, nullptr);
    _splitter.reset();
    if (!socket)
        co_return;
    // The close below emits disconnected, which must not be reported as a lost connection.
    QObject::disconnect(socket, nullptr, this, nullptr);
    // What a receiver left unread would only hold the close up: it is dropped with the socket.
    if (socket->bytesToWrite() + socket->encryptedBytesToWrite() > maxQueuedBytes)
        socket->abort();
    // Already unconnected after the abort above, which skips the wait. Otherwise
    // disconnectFromHost() first writes out pending data and may finish immediately, hence the
    // second state test before waiting.
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        socket->disconnectFromHost();
        if (socket && socket->state() != QAbstractSocket::UnconnectedState)
            co_await waitForSignal(socket.data(), &QAbstractSocket::disconnected, closeTimeout);
    }
    if (socket) {
        socket->abort();
        socket->deleteLater();
    }
}

QCoro::Task<> CastSocketClient::disconnect()
{
    if (_socket) {
        try {
            // CLOSE is only queued here; the orderly close in _cleanupSocket() gives it time to
            // leave. A failure is logged and the socket is closed regardless.
            sendJson(platformReceiverId, connectionNamespace, { { "type", "CLOSE" } });
        } catch (const std::exception& e) {
            logger.debug(u"CLOSE CASTV2 non envoyé : "_s + QString::fromUtf8(e.what()));
        }
    }
    co_await _cleanupSocket();
}

QCoro::Task<> CastSocketClient::dispose()
{
    // Set before the first wait, so a _connect() still in progress sees it on resuming and drops
    // its socket. It is not cleared again, so later attempts fail at the same check.
    _disposed = true;
    QPointer<CastSocketClient> guard(this);
    co_await disconnect();
    if (guard)
        _messagesClosed = true;
}

} // namespace lumivane
