#include "core/network/http_connection.h"

#include "core/network/live_stream_source.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpSocket>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <utility>

#if defined(Q_OS_LINUX)
#include <sys/sendfile.h>
#include <sys/socket.h>
#endif

namespace lumivane {

namespace {
const QByteArray chunkEnd = QByteArrayLiteral("\r\n");

bool hasNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// sendfile has no MSG_NOSIGNAL: writing to a connection whose reader went away (a television
// stopping a film, a player seeking) raises SIGPIPE, whose default action ends the whole
// program. Once this process serves files that way, the signal is ignored and the write fails
// with EPIPE like any other. QProcess gives the tools it starts the default action back.
void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

bool isFramingHeader(const QByteArray& name)
{
    return name.compare("Content-Length", Qt::CaseInsensitive) == 0
        || name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0
        || name.compare("Connection", Qt::CaseInsensitive) == 0;
}
} // namespace

HttpConnection::HttpConnection(QIODevice* transport, Options options, QObject* parent)
    : QObject(parent)
    , _transport(transport)
    , _options(std::move(options))
{
    _transport->setParent(this);
    if (_options.useSendfile)
        ignoreBrokenPipes();
    _idleTimer.setSingleShot(true);
    _idleTimer.setInterval(_options.idleTimeout);
    connect(&_idleTimer, &QTimer::timeout, this, &HttpConnection::_onIdleTimeout);
    _holdTimer.setSingleShot(true);
    connect(&_holdTimer, &QTimer::timeout, this, &HttpConnection::_resumeHeld);
    connect(_transport, &QIODevice::readyRead, this, [this] {
        if (_phase == Phase::reading)
            _processInput();
    });
    connect(_transport, &QIODevice::bytesWritten, this, [this] {
        _madeProgress();
        _pump();
    });
    _lastProgress.start();
    if (auto* socket = qobject_cast<QAbstractSocket*>(_transport)) {
        connect(socket, &QAbstractSocket::disconnected, this, &HttpConnection::_onTransportGone);
        if (socket->state() != QAbstractSocket::ConnectedState) {
            // Already gone (reset between accept and now): finish on the next turn.
            QTimer::singleShot(0, this, &HttpConnection::_onTransportGone);
            return;
        }
    }
    _idleTimer.start();
    // Bytes may have arrived before the signals were connected.
    QTimer::singleShot(0, this, [this] {
        if (_phase == Phase::reading)
            _processInput();
    });
}

int HttpConnection::_fileSenders = 0;

HttpConnection::~HttpConnection()
{
    _release();
}

void HttpConnection::_madeProgress()
{
    _lastProgress.restart();
}

std::chrono::milliseconds HttpConnection::stalledFor() const
{
    // A held request waits on us, not on the client.
    if (_held)
        return std::chrono::milliseconds(0);
    const bool waitingOnClient = _phase == Phase::responding
        || (_phase == Phase::reading && _queued() > 0) || _awaitingSocket;
    if (!waitingOnClient)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(_lastProgress.elapsed());
}

qint64 HttpConnection::_sendfileTurn()
{
    const qint64 share = sendfileLoopBudget / std::max(1, _fileSenders);
    return std::clamp(share, sendfileMinTurn, sendfileTurnLimit);
}

qint64 HttpConnection::_queued() const
{
    return _transport->bytesToWrite();
}

void HttpConnection::abort()
{
    if (_phase == Phase::closed)
        return;
    _phase = Phase::closed;
    _release();
    if (auto* socket = qobject_cast<QAbstractSocket*>(_transport))
        socket->abort();
    else
        _transport->close();
    Q_EMIT closed();
}

void HttpConnection::_release()
{
    _idleTimer.stop();
    _releaseHold();
    delete _writeNotifier;
    _writeNotifier = nullptr;
    _awaitingSocket = false;
    _pendingHead.clear();
    _file.close();
    if (std::exchange(_countedAsSender, false))
        --_fileSenders;
    // Destroying the queue tells the live source that this client stopped consuming.
    _stream.reset();
}

bool HttpConnection::_pull()
{
    const qsizetype room = inboxLimit - _inbox.size();
    if (room <= 0 || !_transport->isReadable())
        return false;
    const QByteArray more = _transport->read(room);
    if (more.isEmpty())
        return false;
    _inbox += more;
    return true;
}

void HttpConnection::_processInput()
{
    if (_processing)
        return;
    _processing = true;
    while (_phase == Phase::reading) {
        // Answers the client has not taken yet hold further requests back, so pipelining
        // cannot make the server queue an unbounded amount of responses.
        if (_queued() >= highWaterMark)
            break;
        if (_inbox.isEmpty() && !_pull())
            break;
        const HttpRequestParser::Result result = _parser.parse(_inbox);
        if (result == HttpRequestParser::Result::incomplete) {
            if (!_pull())
                break;
            continue;
        }
        switch (result) {
        case HttpRequestParser::Result::complete:
            _respond(_parser.request(), false);
            break;
        case HttpRequestParser::Result::bodyTooLarge:
            // The body stays unread, so nothing after it can be parsed: answer, then close.
            _respond(_parser.request(), true);
            break;
        case HttpRequestParser::Result::headerTooLarge:
            _respondError(431);
            break;
        case HttpRequestParser::Result::malformed:
        case HttpRequestParser::Result::incomplete:
            _respondError(400);
            break;
        }
    }
    _processing = false;
}

HttpRequest HttpConnection::_withLocalAddress(const HttpRequest& request) const
{
    HttpRequest withAddress = request;
    if (const auto* socket = qobject_cast<const QAbstractSocket*>(_transport)) {
        bool isIpv4 = false;
        const quint32 ipv4 = socket->localAddress().toIPv4Address(&isIpv4);
        withAddress.localAddress = isIpv4 ? QHostAddress(ipv4).toString().toLatin1()
                                          : socket->localAddress().toString().toLatin1();
    }
    return withAddress;
}

void HttpConnection::_respond(const HttpRequest& request, bool forceClose)
{
    _phase = Phase::responding;
    _idleTimer.stop();
    _madeProgress();
    _path = QString::fromUtf8(request.path());
    _target = QString::fromUtf8(request.target);
    const bool headOnly = request.method == "HEAD";

    HttpResponse response;
    try {
        _options.handler(_withLocalAddress(request), response);
    } catch (const std::exception& e) {
        response = HttpResponse();
        response.setStatus(500);
        response.setCloseConnection();
        if (_options.decorate)
            _options.decorate(response);
        Q_EMIT responseFailed(QString::fromUtf8(request.target), QString::fromUtf8(e.what()));
    }
    if (_phase != Phase::responding)
        return; // the handler cut the connection
    if (response.isDeferred()) {
        _hold(request, forceClose, response);
        return;
    }
    _releaseHold();

    // The file is opened before anything is said: out of descriptors (many clients at once),
    // the client is told to come back rather than cut off without a status.
    if (!headOnly && !hasNoBody(response.status())
        && response.bodyKind() == HttpResponse::BodyKind::file
        && response.contentLength().value_or(0) > 0) {
        _file.setFileName(response.filePath());
        if (!_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            const int reason = errno;
            if (reason == EMFILE || reason == ENFILE) {
                _respondError(503);
                return;
            }
        }
    }

    const int status = response.status();
    const std::optional<qint64> length = response.contentLength();
    bool close
        = forceClose || !request.keepAlive || request.version < 11 || response.closeConnection();
    if (hasNoBody(status)) {
        _framing = Framing::length;
    } else if (length) {
        _framing = Framing::length;
    } else if (request.version >= 11) {
        _framing = Framing::chunked;
    } else {
        _framing = Framing::untilClose;
        close = true;
    }
    _closeAfterResponse = close;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' '
        + HttpResponse::reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : response.headers()) {
        if (!isFramingHeader(name))
            head += name + ": " + value + "\r\n";
    }
    if (!hasNoBody(status)) {
        if (_framing == Framing::length)
            head += "Content-Length: " + QByteArray::number(length.value_or(0)) + "\r\n";
        else if (_framing == Framing::chunked)
            head += "Transfer-Encoding: chunked\r\n";
    }
    if (close)
        head += "Connection: close\r\n";
    head += "\r\n";
    const bool sendsBody = !headOnly && !hasNoBody(status);
    if (sendsBody && _options.useSendfile && response.bodyKind() == HttpResponse::BodyKind::file
        && length.value_or(0) > 0) {
        _pendingHead = std::move(head); // leaves with the first body bytes, see _sendHead
    } else if (sendsBody && response.bodyKind() == HttpResponse::BodyKind::bytes) {
        // A small answer (a status, a playlist, a description) goes to the kernel in this
        // turn of the event loop, head and body in one segment; through Qt's buffer it would
        // wait for the next turn, behind every other connection's share of it.
        _writeBuffers({ head, response.body() });
        _finishResponse();
        return;
    } else {
        _writeBuffers({ head });
    }

    if (!sendsBody) {
        _finishResponse();
        return;
    }
    _startBody(response);
}

void HttpConnection::_hold(
    const HttpRequest& request, bool forceClose, const HttpResponse& response)
{
    if (!_held) {
        _heldClock.start();
        _held = request;
        _heldForceClose = forceClose;
    }
    QObject::disconnect(_wakeConnection);
    QObject::disconnect(_wakeGoneConnection);
    // Queued: the owner of the resource may wake its waiters from inside its own bookkeeping,
    // and the handler asked again must see that bookkeeping finished.
    if (HttpWake* wake = response.wake()) {
        _wakeConnection = connect(
            wake, &HttpWake::woke, this, &HttpConnection::_resumeHeld, Qt::QueuedConnection);
        _wakeGoneConnection = connect(
            wake, &QObject::destroyed, this, &HttpConnection::_resumeHeld, Qt::QueuedConnection);
    }
    _holdTimer.start(std::max(response.maxWait(), std::chrono::milliseconds(1)));
}

void HttpConnection::_resumeHeld()
{
    if (!_held || _phase != Phase::responding)
        return;
    QObject::disconnect(_wakeConnection);
    QObject::disconnect(_wakeGoneConnection);
    _holdTimer.stop();
    HttpRequest request = *_held;
    request.heldFor = std::chrono::milliseconds(_heldClock.elapsed());
    _respond(request, _heldForceClose);
}

void HttpConnection::_releaseHold()
{
    _held.reset();
    _holdTimer.stop();
    QObject::disconnect(_wakeConnection);
    QObject::disconnect(_wakeGoneConnection);
}

void HttpConnection::_respondError(int status)
{
    _phase = Phase::responding;
    _idleTimer.stop();
    _path.clear();
    HttpResponse response;
    response.setStatus(status);
    if (_options.decorate)
        _options.decorate(response);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' '
        + HttpResponse::reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : response.headers()) {
        if (!isFramingHeader(name))
            head += name + ": " + value + "\r\n";
    }
    if (status == 503)
        head += "Retry-After: 1\r\n";
    head += "Content-Length: 0\r\nConnection: close\r\n\r\n";
    _writeBuffers({ head });
    _closeAfterResponse = true;
    _finishResponse();
}

void HttpConnection::_startBody(HttpResponse& response)
{
    switch (response.bodyKind()) {
    case HttpResponse::BodyKind::empty:
        _finishResponse();
        return;
    case HttpResponse::BodyKind::bytes:
        if (!response.body().isEmpty())
            _write(response.body());
        _finishResponse();
        return;
    case HttpResponse::BodyKind::file:
        _fileRemaining = response.contentLength().value_or(0);
        if (_fileRemaining == 0) {
            _file.close();
            _finishResponse();
            return;
        }
        _fileOffset = response.fileOffset();
        if (!_file.isOpen()) {
            _file.setFileName(response.filePath());
            _file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        }
        if (!_file.isOpen() || !_file.seek(_fileOffset)) {
            Q_EMIT responseFailed(_target, _file.errorString());
            abort();
            return;
        }
        if (_options.useSendfile && !std::exchange(_countedAsSender, true))
            ++_fileSenders;
        _pumpFile();
        return;
    case HttpResponse::BodyKind::stream:
        _stream = response.takeStream();
        if (!_stream) {
            _finishResponse();
            return;
        }
        connect(_stream.get(), &LiveChunkQueue::readyRead, this, &HttpConnection::_pump);
        _pumpStream();
        return;
    }
}

void HttpConnection::_pump()
{
    if (_phase == Phase::responding) {
        if (_file.isOpen())
            _pumpFile();
        else if (_stream)
            _pumpStream();
    } else if (_phase == Phase::reading && !_processing) {
        _processInput();
    }
}

void HttpConnection::_write(const QByteArray& bytes)
{
    _transport->write(bytes);
    const qint64 queued = _queued();
    if (queued > _peakQueuedBytes) {
        _peakQueuedBytes = queued;
        Q_EMIT peakQueuedBytesChanged(queued);
    }
}

// Live chunks are shared with every other client of the stream, so the payload is never
// copied into a framed buffer of its own (and QStringBuilder's `+` would copy it one byte at a
// time): the parts go out as they are. When Qt holds nothing for the socket, one sendmsg hands
// them all to the kernel without a turn of the event loop; what the socket does not take, and
// every part when Qt still holds bytes, goes through Qt's buffer, which keeps the order and
// shares a large QByteArray instead of copying it.
void HttpConnection::_writeBuffers(std::initializer_list<QByteArray> parts)
{
    auto next = parts.begin();
    qsizetype sentOfNext = 0;
#if defined(Q_OS_LINUX)
    auto* socket = qobject_cast<QTcpSocket*>(_transport);
    if (socket && socket->state() == QAbstractSocket::ConnectedState && _queued() == 0) {
        std::array<iovec, 4> vectors {};
        size_t count = 0;
        for (const QByteArray& part : parts) {
            if (count == vectors.size())
                break;
            vectors[count++] = { const_cast<char*>(part.constData()), size_t(part.size()) };
        }
        msghdr message {};
        message.msg_iov = vectors.data();
        message.msg_iovlen = count;
        ssize_t sent = ::sendmsg(int(socket->socketDescriptor()), &message, MSG_NOSIGNAL);
        // A failure (a full socket, a reset) is left to the Qt path, which meets it again.
        while (sent > 0 && next != parts.end()) {
            const qsizetype taken = std::min<qsizetype>(qsizetype(sent), next->size());
            sent -= taken;
            if (taken == next->size()) {
                ++next;
            } else {
                sentOfNext = taken;
                break;
            }
        }
    }
#endif
    for (; next != parts.end(); ++next) {
        if (sentOfNext > 0)
            _write(next->sliced(std::exchange(sentOfNext, 0)));
        else if (!next->isEmpty())
            _write(*next);
    }
}

void HttpConnection::_pumpFile()
{
    if (_awaitingSocket)
        return; // a sendfile step is waiting for the socket
    qint64 sentThisTurn = 0;
    while (_fileRemaining > 0) {
        if (_options.useSendfile) {
            if (!_pendingHead.isEmpty())
                _sendHead();
            // Bytes that Qt still holds (the head) go first; bytesWritten brings us back.
            if (_queued() > 0)
                return;
            if (sentThisTurn >= _sendfileTurn()) {
                // A fast client could otherwise keep the loop to itself for a whole file. The
                // socket is still writable, so the notifier fires on the loop's next turn.
                _armWriteNotifier();
                return;
            }
            const qint64 sent = _sendfileStep();
            if (sent < 0)
                return;
            sentThisTurn += sent;
            continue;
        }
        if (_queued() >= highWaterMark)
            return;
        const QByteArray chunk = _file.read(std::min(fileChunkSize, _fileRemaining));
        if (chunk.isEmpty()) {
            // The file shrank or cannot be read: the promised length cannot be kept.
            Q_EMIT responseFailed(_target, _file.errorString());
            abort();
            return;
        }
        _fileRemaining -= chunk.size();
        _fileOffset += chunk.size();
        _write(chunk);
    }
    _file.close();
    _finishResponse();
}

// Writes the head of a file response that goes out with sendfile. Straight to the socket when
// Qt holds nothing for it, with MSG_MORE so that the kernel sends it in one segment with the
// first body bytes instead of alone, and without a turn of the event loop between head and
// body; whatever the socket does not take at once goes through Qt, which keeps the order.
void HttpConnection::_sendHead()
{
    QByteArray head = std::exchange(_pendingHead, {});
#if defined(Q_OS_LINUX)
    auto* socket = qobject_cast<QTcpSocket*>(_transport);
    if (socket && socket->state() == QAbstractSocket::ConnectedState && _queued() == 0) {
        const ssize_t sent = ::send(int(socket->socketDescriptor()), head.constData(),
            size_t(head.size()), MSG_MORE | MSG_NOSIGNAL);
        // A failure (a full socket, a reset) is left to the Qt path, which meets it again.
        if (sent > 0)
            head.remove(0, qsizetype(sent));
    }
#endif
    if (!head.isEmpty())
        _write(head);
}

// Only in the sendfile path, whose transport is a socket. The notifier stays enabled from the
// first wait until the body is done: switching it on and off around every step would cost the
// event loop a wake-up each time (an eventfd write, then an extra poll) for nothing, since it
// only fires while a step is awaited anyway.
void HttpConnection::_armWriteNotifier()
{
    if (!_writeNotifier) {
        const auto* socket = static_cast<QAbstractSocket*>(_transport);
        _writeNotifier
            = new QSocketNotifier(socket->socketDescriptor(), QSocketNotifier::Write, this);
        connect(_writeNotifier, &QSocketNotifier::activated, this, [this] {
            if (!_awaitingSocket) {
                // Nothing waits for the socket: a level-triggered notifier left on would spin.
                _writeNotifier->setEnabled(false);
                return;
            }
            _awaitingSocket = false;
            _pump();
        });
    }
    _awaitingSocket = true;
    _writeNotifier->setEnabled(true);
}

void HttpConnection::_disarmWriteNotifier()
{
    _awaitingSocket = false;
    if (_writeNotifier)
        _writeNotifier->setEnabled(false);
}

// Sends file bytes straight from the page cache to the socket. Used only while Qt has
// nothing queued for the socket, so the byte order on the wire stays that of the writes.
// Returns the bytes sent (0 when it switched to copying), or -1 when it waits for the
// socket or the connection ended.
qint64 HttpConnection::_sendfileStep()
{
#if defined(Q_OS_LINUX)
    auto* socket = qobject_cast<QTcpSocket*>(_transport);
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        _copyFromHere();
        return 0;
    }
    const int fd = int(socket->socketDescriptor());
    off_t offset = off_t(_fileOffset);
    const qint64 step = std::min<qint64>(_fileRemaining, _sendfileTurn());
    const ssize_t sent = ::sendfile(fd, _file.handle(), &offset, size_t(step));
    if (sent > 0) {
        _fileRemaining -= sent;
        _fileOffset += sent;
        _madeProgress();
        return sent;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        _armWriteNotifier();
        return -1;
    }
    if (sent < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        // This file or socket cannot be used with sendfile: copy through Qt instead.
        _copyFromHere();
        return 0;
    }
    if (sent == 0) {
        Q_EMIT responseFailed(_target, QStringLiteral("fin de fichier inattendue"));
        abort();
        return -1;
    }
    // EPIPE, ECONNRESET...: the client is gone.
    _onTransportGone();
    return -1;
#else
    _copyFromHere();
    return 0;
#endif
}

void HttpConnection::_copyFromHere()
{
    _disarmWriteNotifier();
    _options.useSendfile = false;
    _file.seek(_fileOffset);
}

void HttpConnection::_pumpStream()
{
    while (_stream && _stream->hasChunk() && _queued() < highWaterMark) {
        const QByteArray chunk = _stream->takeChunk();
        if (_framing == Framing::chunked) {
            const QByteArray sizeLine = QByteArray::number(chunk.size(), 16).append("\r\n");
            _writeBuffers({ sizeLine, chunk, chunkEnd });
        } else {
            _writeBuffers({ chunk });
        }
    }
    if (!_stream)
        return;
    if (_stream->isAborted()) {
        // The producer dropped this client with data missing: ending the body normally (the
        // chunk terminator, or a clean close for HTTP/1.0) would pass a truncated stream off
        // as complete, so the connection is cut instead.
        abort();
        return;
    }
    if (_stream->isAtEnd()) {
        if (_framing == Framing::chunked)
            _write(QByteArrayLiteral("0\r\n\r\n"));
        _stream.reset();
        _finishResponse();
        return;
    }
    // Hysteresis, so that a client reading at the producer's pace does not toggle the
    // source on every chunk.
    if (_queued() >= highWaterMark)
        _stream->pause();
    else if (_queued() < highWaterMark / 2)
        _stream->resume();
}

void HttpConnection::_finishResponse()
{
    _disarmWriteNotifier();
    _pendingHead.clear();
    _path.clear();
    _target.clear();
    _stream.reset();
    if (_file.isOpen())
        _file.close();
    if (std::exchange(_countedAsSender, false))
        --_fileSenders;
    _madeProgress();
    if (_closeAfterResponse) {
        _closeGracefully();
        return;
    }
    _phase = Phase::reading;
    _idleTimer.start();
    if (!_processing)
        _processInput();
}

void HttpConnection::_closeGracefully()
{
    _phase = Phase::closing;
    _idleTimer.stop();
    if (auto* socket = qobject_cast<QAbstractSocket*>(_transport)) {
        // Sends what is queued, then closes; disconnected() finishes the connection.
        socket->disconnectFromHost();
        return;
    }
    _transport->close();
    _onTransportGone();
}

void HttpConnection::_onIdleTimeout()
{
    if (_phase != Phase::reading)
        return;
    if (_queued() > 0) {
        // Answers are still on their way: the client is busy, not idle.
        _idleTimer.start();
        return;
    }
    _closeGracefully();
}

void HttpConnection::_onTransportGone()
{
    if (_phase == Phase::closed)
        return;
    const bool interrupted = _phase == Phase::responding;
    const QString path = _path;
    _phase = Phase::closed;
    _release();
    if (auto* socket = qobject_cast<QAbstractSocket*>(_transport);
        socket && socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
    if (interrupted)
        Q_EMIT clientInterrupted(path);
    Q_EMIT closed();
}

} // namespace lumivane
