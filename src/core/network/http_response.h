#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPointer>
#include <QString>

#include "core/network/http_wake.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace lumivane {

class LiveChunkQueue;

// The response a request handler fills in: status, headers and what the body is. The
// connection then frames it (Content-Length, chunked or close-delimited, Connection) and
// streams the body with back-pressure; for HEAD it sends the same head and no body.
class HttpResponse
{
public:
    enum class BodyKind {
        // No body; Content-Length 0 (none at all for 1xx, 204 and 304).
        empty,
        // Bytes held in memory.
        bytes,
        // A byte range of a file, read in chunks while it is sent.
        file,
        // A live stream of unknown length.
        stream,
    };

    int status() const { return _status; }
    void setStatus(int status) { _status = status; }

    // Sets a header, replacing any with the same name (case-insensitive). CR and LF are
    // removed from both, so no value can start a header or a body of its own.
    void setHeader(QByteArrayView name, QByteArrayView value);
    void removeHeader(QByteArrayView name);
    std::optional<QByteArray> header(QByteArrayView name) const;
    const QList<std::pair<QByteArray, QByteArray>>& headers() const { return _headers; }

    void setEmptyBody();
    void setBody(QByteArray body);
    // `length` bytes of `path` from `offset`. The handler has checked that they exist; a read
    // failure while sending ends the connection.
    void setFileBody(QString path, qint64 offset, qint64 length);
    // A live body; nullptr declares an unknown-length body that is never sent (HEAD).
    void setStreamBody(std::unique_ptr<LiveChunkQueue> stream);
    // No answer yet: the connection holds the request and hands it to the handler again
    // (with its heldFor grown) when `wake` fires, when it is destroyed, or after `maxWait`.
    // Headers and body set here are dropped. The handler bounds the whole wait itself.
    void setDeferred(HttpWake* wake, std::chrono::milliseconds maxWait);
    bool isDeferred() const { return _deferred; }
    HttpWake* wake() const { return _wake; }
    std::chrono::milliseconds maxWait() const { return _maxWait; }
    // Closes the connection after this response even when the client asked to keep it.
    void setCloseConnection() { _close = true; }

    BodyKind bodyKind() const { return _bodyKind; }
    const QByteArray& body() const { return _body; }
    const QString& filePath() const { return _filePath; }
    qint64 fileOffset() const { return _fileOffset; }
    // The declared body length; nothing for a stream.
    std::optional<qint64> contentLength() const;
    bool closeConnection() const { return _close; }
    std::unique_ptr<LiveChunkQueue> takeStream();

    // Standard reason phrase of a status code.
    static QByteArray reasonPhrase(int status);

private:
    int _status = 200;
    QList<std::pair<QByteArray, QByteArray>> _headers;
    BodyKind _bodyKind = BodyKind::empty;
    QByteArray _body;
    QString _filePath;
    qint64 _fileOffset = 0;
    qint64 _fileLength = 0;
    std::unique_ptr<LiveChunkQueue> _stream;
    bool _close = false;
    bool _deferred = false;
    QPointer<HttpWake> _wake;
    std::chrono::milliseconds _maxWait { 0 };
};

} // namespace lumivane
