#pragma once

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace lumivane {

// The byte chunks of a live stream for one HTTP client: a single-listener queue between a
// producer (the live bridge) and one consumer (the HTTP response that sends the chunks).
// Chunks are implicitly shared QByteArrays, never copied per client.
//
// Consumer side: takeChunk() while hasChunk(), wait for readyRead() otherwise; pause()
// while the socket cannot take more, resume() when it drained; cancel() (or destroying the
// queue) when the response stops consuming. isAtEnd() once the producer closed it and
// everything was taken.
// Producer side: push(), close(), and the three callbacks that tell it what the consumer did.
class LiveChunkQueue : public QObject
{
    Q_OBJECT
public:
    explicit LiveChunkQueue(QObject* parent = nullptr);
    ~LiveChunkQueue() override;

    // --- consumer ---
    bool hasChunk() const { return !_chunks.empty(); }
    QByteArray takeChunk();
    bool isAtEnd() const { return _closed && _chunks.empty(); }
    bool isPaused() const { return _paused; }
    qint64 queuedBytes() const { return _queuedBytes; }
    void pause();
    void resume();
    void cancel();

    // --- producer ---
    bool isClosed() const { return _closed; }
    bool isCancelled() const { return _cancelled; }
    void push(QByteArray chunk);
    void close();
    // Ends the queue at once, dropping what it still holds: the consumer sees the end (and
    // isAborted()) without the missing data, and should cut its response rather than end it
    // as if the stream were complete. The producer's callbacks are not called.
    void abort();
    bool isAborted() const { return _aborted; }
    std::function<void()> onPause;
    std::function<void()> onResume;
    std::function<void()> onCancel;

Q_SIGNALS:
    // A chunk was pushed, or the queue was closed.
    void readyRead();

private:
    std::deque<QByteArray> _chunks;
    qint64 _queuedBytes = 0;
    bool _paused = false;
    bool _closed = false;
    bool _cancelled = false;
    bool _aborted = false;
};

// What the HTTP server needs of a live stream: whether it has been closed, and a new chunk
// queue per client. The live MPEG-TS bridge is the implementation.
class LiveStreamSource
{
public:
    virtual ~LiveStreamSource() = default;
    virtual bool isClosed() const = 0;
    virtual std::unique_ptr<LiveChunkQueue> openClientStream() = 0;
    // The Content-Type the stream is served with (HEAD and GET alike): the MPEG-TS or
    // Matroska type the renderer was told.
    virtual QByteArray contentType() const { return "video/mp2t"; }
    // The length of the stream's timeline when a reader may ask for it from a time of its
    // own (a DLNA TimeSeekRange); none when it may not.
    virtual std::optional<std::chrono::milliseconds> timeSeekLength() const { return std::nullopt; }
    // A new chunk queue for a reader that starts at `start` on the stream's timeline (the
    // stream is made again from there); nothing when that cannot be done.
    virtual std::unique_ptr<LiveChunkQueue> openClientStreamAt(std::chrono::milliseconds start)
    {
        (void)start;
        return nullptr;
    }
};

} // namespace lumivane
