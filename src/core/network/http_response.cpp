/*
 * Stores what a handler decides about its answer, to be read back when the response is sent.
 * Header names are matched without regard to case. Each body setter replaces the body before it,
 * so the last call wins and _bodyKind tells which of the body fields counts. A stream is owned
 * here until takeStream moves it out.
 */
#include "core/network/http_response.h"

#include "core/network/live_stream_source.h"

namespace lumivane {

namespace {
QByteArray withoutLineBreaks(QByteArrayView text)
{
    QByteArray out = text.toByteArray();
    out.removeIf([](char c) { return c == '\r' || c == '\n'; });
    return out;
}
} // namespace

void HttpResponse::setHeader(QByteArrayView name, QByteArrayView value)
{
    const QByteArray cleanName = withoutLineBreaks(name);
    QByteArray cleanValue = withoutLineBreaks(value);
    for (auto& [key, existing] : _headers) {
        if (key.compare(cleanName, Qt::CaseInsensitive) == 0) {
            // Only the value changes; the entry keeps its position and the spelling its name was
            // first set with.
            existing = std::move(cleanValue);
            return;
        }
    }
    _headers.append({ cleanName, std::move(cleanValue) });
}

void HttpResponse::removeHeader(QByteArrayView name)
{
    _headers.removeIf([name](const std::pair<QByteArray, QByteArray>& entry) {
        return entry.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

std::optional<QByteArray> HttpResponse::header(QByteArrayView name) const
{
    for (const auto& [key, value] : _headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

void HttpResponse::setDeferred(HttpWake* wake, std::chrono::milliseconds maxWait)
{
    // Status, headers and body stay as they are; only the deferral is recorded. _wake is a
    // QPointer, so it reads as null once the wake object is destroyed.
    _deferred = true;
    _wake = wake;
    _maxWait = maxWait;
}

void HttpResponse::setEmptyBody()
{
    // The other body setters start here, so no bytes or stream outlive a change of kind. The file
    // fields are left alone, since they count only while the kind is file.
    _bodyKind = BodyKind::empty;
    _body.clear();
    _stream.reset();
}

void HttpResponse::setBody(QByteArray body)
{
    setEmptyBody();
    _bodyKind = BodyKind::bytes;
    _body = std::move(body);
}

void HttpResponse::setFileBody(QString path, qint64 offset, qint64 length)
{
    setEmptyBody();
    _bodyKind = BodyKind::file;
    _filePath = std::move(path);
    _fileOffset = offset;
    _fileLength = length;
}

void HttpResponse::setStreamBody(std::unique_ptr<LiveChunkQueue> stream)
{
    setEmptyBody();
    _bodyKind = BodyKind::stream;
    _stream = std::move(stream);
}

std::optional<qint64> HttpResponse::contentLength() const
{
    switch (_bodyKind) {
    case BodyKind::empty:
        return 0;
    case BodyKind::bytes:
        return _body.size();
    case BodyKind::file:
        return _fileLength;
    case BodyKind::stream:
        return std::nullopt;
    }
    return 0;
}

std::unique_ptr<LiveChunkQueue> HttpResponse::takeStream()
{
    // The kind stays stream afterwards, so contentLength still gives nothing, and a second call
    // returns null.
    return std::move(_stream);
}

QByteArray HttpResponse::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    // A status outside the list, 201 for example, still gets a non-empty phrase.
    default:
        return "Unknown";
    }
}

} // namespace lumivane
