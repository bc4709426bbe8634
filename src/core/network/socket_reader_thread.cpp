#include "core/network/socket_reader_thread.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lumivane {

SocketReaderThread::SocketReaderThread(
    int descriptor, qsizetype chunkLimit, qint64 readAhead, QObject* parent)
    : QObject(parent)
    , _descriptor(descriptor)
    , _chunkLimit(std::max<qsizetype>(1, chunkLimit))
    , _readAhead(std::max<qint64>(1, readAhead))
{
    if (::pipe2(_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        const int reason = errno;
        ::close(_descriptor);
        throw std::system_error(reason, std::generic_category(), "pipe2");
    }
    try {
        _thread = std::thread([this] { _run(); });
    } catch (...) {
        ::close(_wakePipe[0]);
        ::close(_wakePipe[1]);
        ::close(_descriptor);
        throw;
    }
}

SocketReaderThread::~SocketReaderThread()
{
    stop();
    ::close(_wakePipe[0]);
    ::close(_wakePipe[1]);
}

void SocketReaderThread::stop()
{
    {
        const std::lock_guard lock(_mutex);
        if (_stopping)
            return;
        _stopping = true;
    }
    _wake();
    if (_thread.joinable())
        _thread.join();
    ::close(_descriptor);
}

SocketReaderThread::Taken SocketReaderThread::take()
{
    Taken taken;
    bool wake = false;
    {
        const std::lock_guard lock(_mutex);
        _announced = false;
        // Room made, or a chunk is being filled that can now be handed over.
        wake = _waitingBytes >= _readAhead || _fillingBytes > 0;
        taken.ended = _ended;
        taken.chunks.reserve(_chunks.size());
        for (QByteArray& chunk : _chunks)
            taken.chunks.push_back(std::move(chunk));
        _chunks.clear();
        _waitingBytes = 0;
    }
    if (wake)
        _wake();
    return taken;
}

bool SocketReaderThread::hasEnded() const
{
    const std::lock_guard lock(_mutex);
    return _ended;
}

void SocketReaderThread::setPaused(bool paused)
{
    {
        const std::lock_guard lock(_mutex);
        if (_paused == paused)
            return;
        _paused = paused;
    }
    if (!paused)
        _wake();
}

void SocketReaderThread::_wake()
{
    const char byte = 1;
    // A full pipe already holds a wake-up the reader has not seen.
    [[maybe_unused]] const ssize_t written = ::write(_wakePipe[1], &byte, 1);
}

// Called on the reader's thread: the owner's thread takes the chunks when it gets to them.
// The announcement is dropped by Qt if this object is gone by then, and the destructor joins
// this thread before that can happen, so no announcement outlives the object it names.
void SocketReaderThread::_announce()
{
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT readyRead(); }, Qt::QueuedConnection);
}

void SocketReaderThread::_prepareFilling()
{
    if (_filling.capacity() >= _chunkLimit)
        return; // kept from a small chunk that left as a copy
    for (auto buffer = _pool.begin(); buffer != _pool.end(); ++buffer) {
        if (!buffer->isDetached())
            continue;
        // The owner's last use of these bytes (its release of them) comes before this
        // thread writes into them again.
        std::atomic_thread_fence(std::memory_order_acquire);
        _filling = std::move(*buffer);
        _pool.erase(buffer);
        _filling.resize(0); // keeps the buffer: nothing else refers to it
        return;
    }
    _filling = QByteArray();
    _filling.reserve(_chunkLimit);
}

bool SocketReaderThread::_publish()
{
    if (_filling.isEmpty())
        return false;
    const qsizetype size = _filling.size();
    _waitingBytes += size;
    _fillingBytes = 0;
    if (size >= _filling.capacity() / 4 * 3) {
        _pool.push_back(_filling);
        // One the owner still holds (the stream's head keeps its first chunks) is left to it.
        if (_pool.size() > poolLimit)
            _pool.erase(_pool.begin());
        _chunks.push_back(std::move(_filling));
        _filling = QByteArray();
    } else {
        _chunks.emplace_back(_filling.constData(), size);
        _filling.resize(0);
    }
    return !std::exchange(_announced, true);
}

void SocketReaderThread::_run()
{
    for (;;) {
        bool wantsData = false;
        bool announce = false;
        {
            const std::lock_guard lock(_mutex);
            if (_stopping)
                return;
            // The owner took everything handed over: what is being filled goes now.
            if (_chunks.empty())
                announce = _publish();
            wantsData = !_paused && _waitingBytes + _filling.size() < _readAhead;
        }
        if (announce)
            _announce();
        // Held back, the socket is left out altogether: a hang-up would otherwise be reported
        // over and over while nothing is read.
        pollfd waits[2]
            = { { _wakePipe[0], POLLIN, 0 }, { wantsData ? _descriptor : -1, POLLIN, 0 } };
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break; // cannot wait: treated as the end of the stream
        }
        if (waits[0].revents & POLLIN) {
            char drained[64];
            while (::read(_wakePipe[0], drained, sizeof drained) > 0) { }
        }
        if (!wantsData || !(waits[1].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;

        int waiting = 0;
        if (::ioctl(_descriptor, FIONREAD, &waiting) != 0 || waiting <= 0)
            waiting = 1; // the end of the stream, or an error: read() tells which
        _prepareFilling();
        const qsizetype before = _filling.size();
        const qsizetype room = std::min(_chunkLimit, _filling.capacity()) - before;
        _filling.resize(before + std::min<qsizetype>(waiting, room));
        const ssize_t got
            = ::read(_descriptor, _filling.data() + before, size_t(_filling.size() - before));
        _filling.resize(before + std::max<qsizetype>(0, qsizetype(got)));
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0)
            break;
        {
            const std::lock_guard lock(_mutex);
            // An owner waiting for bytes gets them now; a busy one gets them joined into one
            // chunk, when it is full or when the owner has taken what came before.
            if (_chunks.empty() || _filling.size() >= _chunkLimit)
                announce = _publish();
            else
                _fillingBytes = _filling.size();
        }
        if (announce)
            _announce();
    }
    bool announce = false;
    {
        const std::lock_guard lock(_mutex);
        announce = _publish();
        _ended = true;
        announce = !std::exchange(_announced, true) || announce;
    }
    if (announce)
        _announce();
}

} // namespace lumivane
