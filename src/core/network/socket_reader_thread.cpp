#include "core/network/socket_reader_thread.h"

#include <QMetaObject>

#include <algorithm>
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
        if (_closed)
            return;
        _closed = true;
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
    bool wasFull = false;
    {
        const std::lock_guard lock(_mutex);
        _announced = false;
        wasFull = _waitingBytes >= _readAhead;
        taken.ended = _ended;
        taken.chunks.reserve(_chunks.size());
        for (QByteArray& chunk : _chunks)
            taken.chunks.push_back(std::move(chunk));
        _chunks.clear();
        _waitingBytes = 0;
    }
    if (wasFull)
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

void SocketReaderThread::_run()
{
    for (;;) {
        bool wantsData = false;
        {
            const std::lock_guard lock(_mutex);
            if (_stopping || _ended)
                return;
            wantsData = !_paused && _waitingBytes < _readAhead;
        }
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
        QByteArray chunk(std::min<qsizetype>(waiting, _chunkLimit), Qt::Uninitialized);
        const ssize_t got = ::read(_descriptor, chunk.data(), size_t(chunk.size()));
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0)
            break;
        chunk.truncate(qsizetype(got));
        bool announce = false;
        {
            const std::lock_guard lock(_mutex);
            _waitingBytes += got;
            // While the owner has not come for the last chunk yet it is busy: what follows
            // joins that chunk, so that it later sends a few large pieces rather than many
            // small ones (each send costs it about as much as the bytes themselves).
            if (!_chunks.empty() && _chunks.back().size() + chunk.size() <= _chunkLimit)
                _chunks.back().append(chunk);
            else
                _chunks.push_back(std::move(chunk));
            announce = !std::exchange(_announced, true);
        }
        if (announce)
            _announce();
    }
    bool announce = false;
    {
        const std::lock_guard lock(_mutex);
        _ended = true;
        announce = !std::exchange(_announced, true);
    }
    if (announce)
        _announce();
}

} // namespace lumivane
