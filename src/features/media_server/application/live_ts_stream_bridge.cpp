#include "features/media_server/application/live_ts_stream_bridge.h"

#include "core/utils/logger.h"
#include "core/utils/transport_errors.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

#if defined(Q_OS_UNIX)
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "LiveTsStreamBridge" };
}

LiveTsStreamBridge::LiveTsStreamBridge()
    : _listener(new QLocalServer(this))
    , _ready(new Completer<bool>(this))
{ }

LiveTsStreamBridge::~LiveTsStreamBridge()
{
    // Queues outlive the bridge when the server still holds them: make sure they neither call
    // back into a dead bridge nor wait for chunks that will never come.
    for (ClientSink& client : _clients) {
        if (!client.queue)
            continue;
        client.queue->onPause = nullptr;
        client.queue->onResume = nullptr;
        client.queue->onCancel = nullptr;
        client.queue->close();
    }
    _clients.clear();
    // A waitForReady still pending resumes through an event queued on the completer; were the
    // completer destroyed with the bridge, that event would be dropped and the wait would
    // never end. It therefore outlives the bridge until the event loop has delivered it.
    _ready->setParent(nullptr);
    _ready->complete(false);
    _ready->deleteLater();
}

QCoro::Task<std::shared_ptr<LiveTsStreamBridge>> LiveTsStreamBridge::create(
    QString privateDirectory)
{
    co_return open(privateDirectory);
}

std::shared_ptr<LiveTsStreamBridge> LiveTsStreamBridge::open(const QString& privateDirectory)
{
    std::shared_ptr<LiveTsStreamBridge> bridge(new LiveTsStreamBridge());
    if (!bridge->_listen(privateDirectory))
        throw SocketError(u"Écoute impossible sur le socket d'ingest %1 : %2"_s.arg(
            bridge->_socketPath, bridge->_listener->errorString()));
    bridge->_startListening();
    return bridge;
}

bool LiveTsStreamBridge::_listen(const QString& privateDirectory)
{
    // Several bridges may share the folder (a retry creates the next before the last one's
    // file is gone); the name needs no secrecy, the folder keeps others out.
    _socketPath = QDir(privateDirectory)
                      .filePath(u"ingest-%1.sock"_s.arg(
                          QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    // Owner-only on the socket itself as well, in case the folder is ever wider.
    _listener->setSocketOptions(QLocalServer::UserAccessOption);
    return _listener->listen(_socketPath);
}

void LiveTsStreamBridge::setContentType(const QString& contentType)
{
    _contentType = contentType.toLatin1();
    // Only 188-byte MPEG-TS has join points this bridge can find.
    const bool plainTs = contentType == u"video/mp2t" || contentType == u"video/mpeg";
    if (!plainTs)
        _joinPoint.reset();
    else if (!_joinPoint && _totalBytes == 0)
        _joinPoint.emplace(joinBufferCap);
}

QString LiveTsStreamBridge::ingestUrl() const
{
    return u"unix:"_s + _socketPath;
}

void LiveTsStreamBridge::_startListening()
{
    QObject::connect(
        _listener, &QLocalServer::newConnection, this, &LiveTsStreamBridge::_onNewConnection);
}

void LiveTsStreamBridge::_onNewConnection()
{
    while (QLocalSocket* socket = _listener->nextPendingConnection()) {
        if (_closed || _ingestSocket) {
            // Only one producer is ever accepted.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        _ingestSocket = socket;
        _ingestSocket->setReadBufferSize(ingestReadBufferSize);
        _ingestSubscriptionActive = true;
        _ingestPaused = false;
        logger.info(u"FFmpeg connecté sur ingest %1"_s.arg(_socketPath));
        QObject::connect(
            _ingestSocket, &QLocalSocket::readyRead, this, &LiveTsStreamBridge::_onIngestReadyRead);
        QObject::connect(
            _ingestSocket, &QLocalSocket::disconnected, this, &LiveTsStreamBridge::_onIngestEnded);
        QObject::connect(_ingestSocket, &QLocalSocket::errorOccurred, this,
            [this](QLocalSocket::LocalSocketError) { _onIngestEnded(); });
        // Data may already be waiting (FFmpeg writes as soon as it has connected).
        _drainIngest();
    }
}

void LiveTsStreamBridge::_onIngestReadyRead()
{
    if (_ingestPaused)
        return; // leave it in the socket: once Qt's buffer is full, FFmpeg's writes block
    _drainIngest();
}

void LiveTsStreamBridge::_drainIngest()
{
    _drainScheduled = false;
    while (_ingestSocket && _ingestSubscriptionActive && !_ingestPaused
        && _ingestSocket->bytesAvailable() > 0) {
        _onIngestData(_ingestSocket->readAll());
    }
#if defined(Q_OS_UNIX)
    // What Qt has not read yet is taken from the socket straight into chunks of the size
    // waiting, sparing a copy through Qt's buffer; bounded per turn so that one fast producer
    // cannot keep the loop from the clients. The end of the stream and errors are left to Qt,
    // which meets them on its next read.
    qint64 takenThisTurn = 0;
    while (_ingestSocket && _ingestSubscriptionActive && !_ingestPaused
        && takenThisTurn < ingestTurnLimit) {
        const int fd = int(_ingestSocket->socketDescriptor());
        int waiting = 0;
        if (fd < 0 || ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0)
            break;
        QByteArray chunk(std::min<qsizetype>(waiting, ingestChunkLimit), Qt::Uninitialized);
        const ssize_t got = ::recv(fd, chunk.data(), size_t(chunk.size()), MSG_DONTWAIT);
        if (got <= 0)
            break;
        chunk.truncate(qsizetype(got));
        takenThisTurn += got;
        _onIngestData(std::move(chunk));
    }
#endif
}

void LiveTsStreamBridge::_onIngestEnded()
{
    if (!_ingestSubscriptionActive || !_ingestSocket)
        return;
    // What FFmpeg wrote before closing is still in the socket's buffer: the stream's tail
    // belongs to the clients even when they are momentarily paused.
    while (_ingestSocket->bytesAvailable() > 0)
        _onIngestData(_ingestSocket->readAll());
    _ingestSubscriptionActive = false;
    _finishIngest();
}

void LiveTsStreamBridge::_onIngestData(QByteArray chunk)
{
    if (_closed || chunk.isEmpty())
        return;
    _totalBytes += chunk.size();
    if (_headBytes < headBufferCap) {
        _headBytes += chunk.size();
        _headChunks.append(chunk);
    }
    if (!_ready->isCompleted() && _totalBytes >= readinessThreshold)
        _ready->complete(true);
    if (_joinPoint)
        _joinPoint->append(chunk);

    // A client may be cancelled or dropped while chunks are handed out.
    std::vector<QPointer<LiveChunkQueue>> snapshot;
    snapshot.reserve(_clients.size());
    for (ClientSink& client : _clients) {
        if (client.awaitingJoin && client.queue && _joinPoint && _joinPoint->hasJoinPoint()) {
            // Its first bytes: the tables, then the keyframe this chunk (or an earlier one)
            // began, up to and including this chunk.
            client.awaitingJoin = false;
            for (const QByteArray& part : _joinPoint->joinChunks())
                client.queue->push(part);
            continue;
        }
        if (!client.awaitingJoin)
            snapshot.push_back(client.queue);
    }
    for (const QPointer<LiveChunkQueue>& queue : snapshot) {
        if (!queue || queue->isClosed())
            continue;
        queue->push(chunk);
        if (queue && queue->queuedBytes() > clientQueueCap) {
            logger.warning(u"Client du flux MPEG-TS bloqué (%1 octets en attente) : réponse "
                           u"abandonnée"_s.arg(queue->queuedBytes()));
            LiveChunkQueue* dropped = queue.data();
            _detachClient(dropped);
            dropped->abort();
        }
    }
    _updateIngestFlowControl();
}

void LiveTsStreamBridge::_updateIngestFlowControl()
{
    if (!_ingestSocket || !_ingestSubscriptionActive || _ingestDone || _closed)
        return;
    const bool anyReady = std::any_of(_clients.begin(), _clients.end(),
        [](const ClientSink& c) { return c.queue && !c.queue->isClosed() && !c.paused; });
    if (anyReady) {
        if (_ingestPaused) {
            _ingestPaused = false;
            Q_EMIT ingestFlowChanged(false);
            // Read what piled up in the socket from the event loop, not from inside the
            // consumer's resume call.
            if (!_drainScheduled) {
                _drainScheduled = true;
                QTimer::singleShot(0, this, &LiveTsStreamBridge::_drainIngest);
            }
        }
    } else if (!_clients.empty() || _headBytes >= headBufferCap) {
        if (!_ingestPaused) {
            _ingestPaused = true;
            Q_EMIT ingestFlowChanged(true);
        }
    }
}

void LiveTsStreamBridge::_finishIngest()
{
    if (_ingestDone)
        return;
    _ingestDone = true;
    if (!_ready->isCompleted())
        _ready->complete(_totalBytes > 0);
    std::vector<ClientSink> clients;
    clients.swap(_clients);
    for (ClientSink& client : clients) {
        if (client.queue)
            client.queue->close();
    }
    Q_EMIT ingestFinished();
}

std::unique_ptr<LiveChunkQueue> LiveTsStreamBridge::openClientStream()
{
    auto queue = std::make_unique<LiveChunkQueue>();
    LiveChunkQueue* raw = queue.get();
    const QPointer<LiveTsStreamBridge> guard(this);
    queue->onPause = [guard, raw] {
        if (guard)
            guard->_onClientPaused(raw, true);
    };
    queue->onResume = [guard, raw] {
        if (guard)
            guard->_onClientPaused(raw, false);
    };
    queue->onCancel = [guard, raw] {
        if (guard)
            guard->_onClientCancelled(raw);
    };
    const bool withinHead = _totalBytes == _headBytes;
    bool awaitingJoin = false;
    if (withinHead || !_joinPoint || _joinPoint->hasLostSync()) {
        // The whole stream so far, from byte 0; past the head, a stream without join points
        // ends there rather than jumping to the live edge.
        for (const QByteArray& chunk : std::as_const(_headChunks))
            queue->push(chunk);
        if (!withinHead) {
            queue->close();
            return queue;
        }
    } else if (_joinPoint->hasJoinPoint()) {
        for (const QByteArray& chunk : _joinPoint->joinChunks())
            queue->push(chunk);
    } else {
        awaitingJoin = true;
    }
    if (_ingestDone || _closed) {
        queue->close();
    } else {
        _clients.push_back(ClientSink { raw, false, awaitingJoin });
        _updateIngestFlowControl();
    }
    return queue;
}

LiveTsStreamBridge::ClientSink* LiveTsStreamBridge::_findClient(LiveChunkQueue* queue)
{
    const auto found = std::find_if(_clients.begin(), _clients.end(),
        [queue](const ClientSink& c) { return c.queue == queue; });
    return found == _clients.end() ? nullptr : &*found;
}

void LiveTsStreamBridge::_detachClient(LiveChunkQueue* queue)
{
    _clients.erase(std::remove_if(_clients.begin(), _clients.end(),
                       [queue](const ClientSink& c) { return c.queue == queue; }),
        _clients.end());
}

void LiveTsStreamBridge::_onClientPaused(LiveChunkQueue* queue, bool paused)
{
    if (ClientSink* client = _findClient(queue))
        client->paused = paused;
    _updateIngestFlowControl();
}

void LiveTsStreamBridge::_onClientCancelled(LiveChunkQueue* queue)
{
    _detachClient(queue);
    _updateIngestFlowControl();
}

QCoro::Task<> LiveTsStreamBridge::close()
{
    if (_closed)
        co_return;
    _closed = true;
    _finishIngest();
    _ingestSubscriptionActive = false;
    _ingestPaused = false;
    if (_ingestSocket) {
        QObject::disconnect(_ingestSocket, nullptr, this, nullptr);
        _ingestSocket->abort();
        _ingestSocket->deleteLater();
        _ingestSocket = nullptr;
    }
    _listener->close();
    _headChunks.clear();
    _headBytes = 0;
}

QCoro::Task<bool> LiveTsStreamBridge::waitForReady()
{
    if (_closed)
        co_return false;
    try {
        QPointer<LiveTsStreamBridge> guard(this);
        const std::optional<bool> value = co_await _ready->wait(readinessWait);
        if (!guard)
            co_return false;
        if (value)
            co_return *value;
        co_return _totalBytes > 0;
    } catch (...) {
        co_return false;
    }
}

} // namespace lumivane
