#pragma once

#include "core/network/http_request_parser.h"
#include "core/network/http_response.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class QIODevice;
class QSocketNotifier;

namespace lumivane {

class LiveChunkQueue;

// One client connection of the HTTP server: reads requests one at a time (pipelined ones
// wait their turn), hands each to the request handler, then frames and streams the response
// with back-pressure: no more than about highWaterMark bytes are ever queued in the
// transport, and file or live bodies are read further only as the client takes them.
//
// The transport is a QTcpSocket in the server; any QIODevice works (in-memory drivers).
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
    using Decorator = std::function<void(HttpResponse&)>;

    static constexpr qint64 highWaterMark = 1024 * 1024;
    static constexpr qint64 fileChunkSize = 256 * 1024;
    // Bytes one connection may send with sendfile before the event loop serves the others.
    static constexpr qint64 sendfileTurnLimit = 4 * 1024 * 1024;
    // What all file bodies together may send in one turn of the event loop: each connection's
    // turn is this shared out among those sending (never below sendfileMinTurn), so that a
    // small request (the health document) waits one short turn, not one turn of every large
    // download at full size (200 of them at 4 MiB each held the loop for most of a second).
    static constexpr qint64 sendfileLoopBudget = 8 * 1024 * 1024;
    static constexpr qint64 sendfileMinTurn = 32 * 1024;
    // Unparsed request bytes taken from the transport at most; the rest waits in the
    // transport (and, once its own buffer is full, in the kernel).
    static constexpr qsizetype inboxLimit = 64 * 1024;

    struct Options
    {
        Handler handler;
        // Adds the server's common headers to the responses that the connection itself
        // produces (400, 431, 500).
        Decorator decorate;
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
        // Lets file bodies go out with sendfile(2) when the socket has nothing queued.
        bool useSendfile = true;
    };

    // Takes ownership of `transport`, which must be open.
    HttpConnection(QIODevice* transport, Options options, QObject* parent = nullptr);
    ~HttpConnection() override;

    // Cuts the connection at once (nothing more is sent). Emits closed() if still open.
    void abort();
    bool isClosed() const { return _phase == Phase::closed; }
    // Largest number of bytes queued in the transport by this connection.
    qint64 peakQueuedBytes() const { return _peakQueuedBytes; }
    // How long a response (or answers queued for a pipelining client) has made no progress:
    // the client stopped reading. Zero while nothing waits on the client.
    std::chrono::milliseconds stalledFor() const;

Q_SIGNALS:
    // The connection is finished; emitted once. The owner deletes it (later).
    void closed();
    // The client went away before the body of the response to `path` was sent.
    void clientInterrupted(const QString& path);
    // Sending the body of `uri` failed on our side (a file read error).
    void responseFailed(const QString& uri, const QString& reason);
    void peakQueuedBytesChanged(qint64 bytes);

private:
    enum class Phase { reading, responding, closing, closed };
    enum class Framing { length, chunked, untilClose };

    void _processInput();
    bool _pull();
    void _respond(const HttpRequest& request, bool forceClose);
    // Holds the request its handler deferred until the wake fires (or the wait runs out),
    // then responds again.
    void _hold(const HttpRequest& request, bool forceClose, const HttpResponse& response);
    void _resumeHeld();
    void _releaseHold();
    // The request with the connection's own address filled in.
    HttpRequest _withLocalAddress(const HttpRequest& request) const;
    void _respondError(int status);
    void _startBody(HttpResponse& response);
    void _pump();
    void _pumpFile();
    qint64 _sendfileStep();
    void _sendHead();
    void _armWriteNotifier();
    void _disarmWriteNotifier();
    void _copyFromHere();
    void _pumpStream();
    void _write(const QByteArray& bytes);
    // Writes `parts` in order, as one vectored send when nothing is queued before them.
    void _writeBuffers(std::initializer_list<QByteArray> parts);
    void _finishResponse();
    void _closeGracefully();
    void _onIdleTimeout();
    void _madeProgress();
    // This connection's share of the loop's sendfile budget.
    static qint64 _sendfileTurn();
    void _onTransportGone();
    void _release();
    qint64 _queued() const;

    QIODevice* _transport;
    Options _options;
    HttpRequestParser _parser;
    QByteArray _inbox;
    Phase _phase = Phase::reading;
    bool _processing = false;
    bool _closeAfterResponse = false;
    QTimer _idleTimer;

    // The response in progress.
    QString _path;
    QString _target;
    Framing _framing = Framing::length;
    // The head of a file response, held back to leave with its first body bytes.
    QByteArray _pendingHead;
    QFile _file;
    qint64 _fileOffset = 0;
    qint64 _fileRemaining = 0;
    std::unique_ptr<LiveChunkQueue> _stream;
    QSocketNotifier* _writeNotifier = nullptr;
    // A sendfile step waits for the write notifier (the socket was full, or the turn is over).
    bool _awaitingSocket = false;
    qint64 _peakQueuedBytes = 0;
    // Restarted whenever the client takes bytes (or a new exchange begins).
    QElapsedTimer _lastProgress;
    // The request a handler deferred, while it is held.
    std::optional<HttpRequest> _held;
    bool _heldForceClose = false;
    QElapsedTimer _heldClock;
    QTimer _holdTimer;
    QMetaObject::Connection _wakeConnection;
    QMetaObject::Connection _wakeGoneConnection;
    // Counted in the connections sending a file body with sendfile (shares the loop budget).
    bool _countedAsSender = false;
    static int _fileSenders;
};

} // namespace lumivane
