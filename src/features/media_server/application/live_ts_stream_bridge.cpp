#include "features/media_server/application/live_ts_stream_bridge.h"

#include "core/network/socket_reader_thread.h"
#include "core/utils/logger.h"
#include "core/utils/transport_errors.h"

#include <QDir>
#include <QLocalServer>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "LiveTsStreamBridge" };

// Hands each accepted connection over as its bare descriptor: the ingest is read by a thread
// of the bridge's, never by a QLocalSocket of the event loop's.
class IngestListener final : public QLocalServer
{
public:
    using QLocalServer::QLocalServer;
    std::function<void(quintptr)> onConnection;

protected:
    void incomingConnection(quintptr descriptor) override
    {
        if (onConnection)
            onConnection(descriptor);
        else
            ::close(int(descriptor));
    }
};
} // namespace

LiveTsStreamBridge::LiveTsStreamBridge()
    : _ready(new Completer<bool>(this))
{
    auto* listener = new IngestListener(this);
    listener->onConnection = [this](quintptr descriptor) { _onIngestConnection(descriptor); };
    _listener = listener;
}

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
    // The reader's thread ends before anything it could announce to is gone.
    _ingest.reset();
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

void LiveTsStreamBridge::_onIngestConnection(quintptr descriptor)
{
    if (_closed || _ingest) {
        // Only one producer is ever accepted.
        ::close(int(descriptor));
        return;
    }
    try {
        _ingest = std::make_unique<SocketReaderThread>(
            int(descriptor), ingestChunkLimit, ingestReadAhead);
    } catch (const std::exception& e) {
        // The descriptor is closed with it: FFmpeg sees the connection end and fails.
        logger.warning(u"Lecture de l'ingest %1 impossible : %2"_s.arg(
            _socketPath, QString::fromLocal8Bit(e.what())));
        return;
    }
    _ingestSubscriptionActive = true;
    _ingestPaused = false;
    logger.info(u"FFmpeg connecté sur ingest %1"_s.arg(_socketPath));
    QObject::connect(
        _ingest.get(), &SocketReaderThread::readyRead, this, &LiveTsStreamBridge::_drainIngest);
    // Clients that attached before FFmpeg connected may all be held back already.
    _updateIngestFlowControl();
}

void LiveTsStreamBridge::_drainIngest()
{
    _drainScheduled = false;
    if (!_ingest || !_ingestSubscriptionActive)
        return;
    SocketReaderThread::Taken taken = _ingest->take();
    for (QByteArray& chunk : taken.chunks)
        _ingestBacklog.push_back(std::move(chunk));
    // Once FFmpeg has closed the ingest, what it wrote before belongs to the clients even when
    // they are momentarily paused: nothing more is coming to hold back.
    const bool ended = taken.ended;
    while (!_ingestBacklog.empty() && (ended || !_ingestPaused) && !_closed) {
        QByteArray chunk = std::move(_ingestBacklog.front());
        _ingestBacklog.pop_front();
        _onIngestData(std::move(chunk));
    }
    if (ended && _ingestBacklog.empty()) {
        _ingestSubscriptionActive = false;
        _finishIngest();
    }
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
    if (!_ingest || !_ingestSubscriptionActive || _ingestDone || _closed)
        return;
    const bool anyReady = std::any_of(_clients.begin(), _clients.end(),
        [](const ClientSink& c) { return c.queue && !c.queue->isClosed() && !c.paused; });
    if (anyReady) {
        if (_ingestPaused) {
            _ingestPaused = false;
            _ingest->setPaused(false);
            Q_EMIT ingestFlowChanged(false);
            // Hand out what was held back from the event loop, not from inside the consumer's
            // resume call.
            if (!_drainScheduled) {
                _drainScheduled = true;
                QTimer::singleShot(0, this, &LiveTsStreamBridge::_drainIngest);
            }
        }
    } else if (!_clients.empty() || _headBytes >= headBufferCap) {
        if (!_ingestPaused) {
            _ingestPaused = true;
            _ingest->setPaused(true);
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
    // FFmpeg sees its connection end.
    _ingest.reset();
    _ingestBacklog.clear();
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
