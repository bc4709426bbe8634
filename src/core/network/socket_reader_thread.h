#pragma once

#include <QByteArray>
#include <QObject>

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace lumivane {

// Reads a stream socket on a thread of its own and hands what it read over to the thread that
// made it, in order, in chunks of at most `chunkLimit` bytes. At most about `readAhead` bytes
// wait to be taken: beyond that, and while paused, it reads nothing more, so the kernel's
// buffers fill and the writer blocks, as it would with a reader that stopped reading.
//
// Reading in the same thread as the sending costs that thread the receive side of every byte
// as well (the copy, the freeing of the writer's buffers, waking the writer up); here the two
// sides run at the same time.
//
// While the owner is busy, what is read joins the chunk being filled, so that the owner later
// handles a few large chunks rather than many small ones. The buffers of large chunks are
// used again once the owner and whoever it shared them with are done with them: allocating
// and freeing a megabyte for every chunk made the allocator hand the pages back to the kernel
// and fault them in again all the time, which cost the owner's thread more than its sending.
// Small chunks (an owner that keeps up with a slow writer) leave as exact copies, so a kept
// chunk never holds on to a large buffer it hardly uses.
class SocketReaderThread : public QObject
{
    Q_OBJECT
public:
    // Takes ownership of `descriptor`, a connected stream socket; reading starts at once.
    // Throws std::system_error when no thread (or wake-up pipe) can be had.
    SocketReaderThread(
        int descriptor, qsizetype chunkLimit, qint64 readAhead, QObject* parent = nullptr);
    // Stops the thread and closes the socket.
    ~SocketReaderThread() override;

    struct Taken
    {
        std::vector<QByteArray> chunks;
        // The peer closed the stream (or reading failed): these were its last chunks.
        bool ended = false;
    };
    // What was read since the last call, in order.
    Taken take();
    bool hasEnded() const;
    // Holds reading back (what was read already can still be taken), or lets it go on.
    void setPaused(bool paused);
    // Stops reading for good and closes the socket: the peer sees the connection end.
    void stop();

Q_SIGNALS:
    // Chunks wait to be taken, or the stream ended. Emitted in the owner's thread, once until
    // the next take().
    void readyRead();

private:
    void _run();
    void _wake();
    void _announce();
    // Reader's thread only.
    void _prepareFilling();
    // Under the lock, on the reader's thread; true when the owner is to be told.
    bool _publish();

    const int _descriptor;
    const qsizetype _chunkLimit;
    const qint64 _readAhead;
    // Written to wake the reader up from its poll (resume, room made, chunks taken, stop).
    int _wakePipe[2] = { -1, -1 };
    // Large chunks handed over lately, the newest last: each is used again once this is the
    // only reference left. Touched by the reader's thread only.
    static constexpr std::size_t poolLimit = 6;
    std::vector<QByteArray> _pool;
    // The chunk being read into; the reader's own until handed over.
    QByteArray _filling;

    mutable std::mutex _mutex;
    std::deque<QByteArray> _chunks;
    qint64 _waitingBytes = 0;
    // What the chunk being filled holds (the owner wakes the reader for it when it took all).
    qint64 _fillingBytes = 0;
    bool _announced = false;
    bool _paused = false;
    bool _stopping = false;
    bool _ended = false;

    std::thread _thread;
};

} // namespace lumivane
