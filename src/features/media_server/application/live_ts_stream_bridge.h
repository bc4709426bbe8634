#pragma once

#include "core/network/live_stream_source.h"
#include "core/utils/completer.h"
#include "features/media_server/domain/mpeg_ts_join_point.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;

namespace lumivane {

class SocketReaderThread;

// Fans out the live MPEG-TS stream that FFmpeg writes into one Unix socket connection (the
// ingest) to every HTTP client the local server attaches. The first 16 MiB are kept and
// replayed to each new client, readiness is reported once 16 KiB have arrived, and FFmpeg is
// slowed down through socket back-pressure while nobody is reading. The ingest is read on a
// thread of its own, so that receiving it and sending it to the clients run at the same time.
//
// The socket lives in a folder only this user can enter: the first connection is taken as
// the feed, so a port on loopback would let any other local user connect first and replace
// what the television shows. A pipe from QProcess would keep the folder out of it too, but
// it buffers without limit and a paused television could no longer hold FFmpeg back.
class LiveTsStreamBridge : public QObject, public LiveStreamSource
{
    Q_OBJECT
public:
    // Everything from byte 0 up to this bound is kept, so that a reader arriving within it
    // (a renderer that opens the stream once to probe it and again to play it) gets one
    // continuous stream. Past it, a new reader of MPEG-TS starts at the latest keyframe
    // with its parameter sets, after the PAT and PMT (never the head followed by whatever is
    // live at that moment, spliced mid-GOP); of a stream without such points (Matroska,
    // 192-byte packets) it gets the head and then the end.
    static constexpr qint64 headBufferCap = 16 * 1024 * 1024;
    // The longest keyframe interval kept for late readers.
    static constexpr qint64 joinBufferCap = 16 * 1024 * 1024;
    static constexpr qint64 readinessThreshold = 16384;
    static constexpr std::chrono::milliseconds readinessWait { 20000 };
    // A client whose queue holds more than this (its television stopped reading while another
    // client keeps the ingest flowing) is dropped, so one stalled reader cannot grow memory
    // without end.
    static constexpr qint64 clientQueueCap = 32 * 1024 * 1024;
    // What the ingest's reader may read ahead of the bridge; beyond it, and while the bridge
    // holds the ingest back, the kernel buffers fill and FFmpeg blocks on its writes.
    static constexpr qint64 ingestReadAhead = 2 * 1024 * 1024;
    // Largest chunk handed over from the ingest at once.
    static constexpr qsizetype ingestChunkLimit = 1024 * 1024;

    // A new bridge already listening on a socket of its own inside `privateDirectory`, which
    // must be a folder only this user can enter (the temporary storage's process folder).
    // Throws SocketError when it cannot listen.
    static QCoro::Task<std::shared_ptr<LiveTsStreamBridge>> create(QString privateDirectory);
    // The same, at once (listening needs no wait).
    static std::shared_ptr<LiveTsStreamBridge> open(const QString& privateDirectory);
    ~LiveTsStreamBridge() override;

    // "unix:{socket path}", FFmpeg's name for writing into that socket.
    QString ingestUrl() const;
    QString ingestSocketPath() const { return _socketPath; }

    // True once 16 KiB arrived, or when the ingest ended after some data; waits at most 20 s,
    // then counts any received byte as ready. False when closed.
    QCoro::Task<bool> waitForReady();

    // The stream's stored head, then the live chunks from now on, for one HTTP client.
    std::unique_ptr<LiveChunkQueue> openClientStream() override;
    bool isClosed() const override { return _closed; }
    QByteArray contentType() const override { return _contentType; }
    // The type the renderer is told; it may change when a renderer refused one MPEG-TS type
    // and is offered the same stream under another.
    void setContentType(const QString& contentType);

    // Ends the ingest and every client, stops listening and drops the head. Idempotent.
    QCoro::Task<> close();

    // Whether readiness is already decided (enough data, or the ingest ended).
    bool isReadinessKnown() const { return _ready->isCompleted(); }
    qint64 totalBytes() const { return _totalBytes; }
    qint64 headBytes() const { return _headBytes; }
    bool isIngestDone() const { return _ingestDone; }
    bool isIngestPaused() const { return _ingestSubscriptionActive && _ingestPaused; }
    bool hasIngest() const { return _ingest != nullptr; }
    int clientCount() const { return static_cast<int>(_clients.size()); }

Q_SIGNALS:
    // The ingest reader was paused or resumed (observability for tests and benchmarks).
    void ingestFlowChanged(bool paused);
    void ingestFinished();

private:
    QByteArray _contentType = "video/mp2t";

    struct ClientSink
    {
        QPointer<LiveChunkQueue> queue;
        bool paused = false;
        // Arrived past the head with no join point known yet: it gets the stream from the
        // next one on.
        bool awaitingJoin = false;
    };

    LiveTsStreamBridge();

    bool _listen(const QString& privateDirectory);
    void _onIngestConnection(quintptr descriptor);
    void _drainIngest();
    void _onIngestData(QByteArray chunk);
    void _updateIngestFlowControl();
    void _finishIngest();
    void _onClientPaused(LiveChunkQueue* queue, bool paused);
    void _onClientCancelled(LiveChunkQueue* queue);
    ClientSink* _findClient(LiveChunkQueue* queue);
    void _detachClient(LiveChunkQueue* queue);

    QLocalServer* _listener = nullptr;
    std::unique_ptr<SocketReaderThread> _ingest;
    // Read from the ingest but held back with it (nobody ready to take them).
    std::deque<QByteArray> _ingestBacklog;
    bool _ingestSubscriptionActive = false;
    bool _ingestPaused = false;
    bool _drainScheduled = false;
    QList<QByteArray> _headChunks;
    qint64 _headBytes = 0;
    // None for streams that are not 188-byte MPEG-TS.
    std::optional<MpegTsJoinPoint> _joinPoint { std::in_place, joinBufferCap };
    qint64 _totalBytes = 0;
    bool _ingestDone = false;
    bool _closed = false;
    QString _socketPath;
    Completer<bool>* _ready = nullptr;
    std::vector<ClientSink> _clients;
};

} // namespace lumivane
