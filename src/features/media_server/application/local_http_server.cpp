/*
 * Maps opaque ids to files, HLS directories, live sources and subtitle texts, and answers HTTP
 * requests by looking those ids up again. The register calls fill hash tables and build URLs from
 * the bound host and port; a request then passes from the listener through requestHandler() and
 * _handleRequest() to _route(), which picks a handler by path shape. File-like answers share one
 * range calculation, while live streams hand over a chunk queue instead. The tables do not depend
 * on the listener: entries registered before a start, or kept across a stop, are served once it
 * listens. Starting is a coroutine, so its state is checked again after each wait.
 */
#include "features/media_server/application/local_http_server.h"

#include "core/constants/mime_types.h"
#include "core/network/hls_segment_source.h"
#include "core/network/http_listener.h"
#include "core/network/http_response.h"
#include "core/network/live_stream_source.h"
#include "core/network/local_ip_resolver.h"
#include "core/utils/logger.h"
#include "core/utils/open_file_limit.h"
#include "features/media_server/domain/dlna_time_seek_range.h"
#include "features/media_server/domain/webvtt_to_srt_converter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>

#include <nlohmann/json.hpp>

#include <exception>
#include <limits>

namespace lumivane {

QString randomResourceId()
{
    // Each 32-bit word becomes exactly eight digits, zero-padded on the left: 0x1f gives
    // "0000001f". Without the padding the length would vary and different word sequences could
    // give the same text.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString id;
    id.reserve(32);
    for (const quint32 word : words)
        id += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    return id;
}

namespace {
const Logger logger { "LocalHttpServer" };

// The two OP digits announce time seeking, then byte ranges: 01 here matches the Range support of
// prepareRangedAnswer(). CI=0 marks content that is not converted, CI=1 converted content.
constexpr QByteArrayView fileContentFeatures
    = "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";
constexpr QByteArrayView liveContentFeatures
    = "DLNA.ORG_OP=00;DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01700000000000000000000000000000";
// The live stream of a file whose length is known: no byte ranges, but time seeking.
constexpr QByteArrayView timeSeekableLiveContentFeatures
    = "DLNA.ORG_OP=10;DLNA.ORG_CI=1;DLNA.ORG_FLAGS=01700000000000000000000000000000";
constexpr QByteArrayView webVttContentType = "text/vtt; charset=utf-8";

// Ids come from other parts of the program; encoding them keeps any id a single path
// segment that decodes back to itself.
QString encodeSegment(const QString& text)
{
    // A slash in the id becomes "%2F", so "a/b" stays one segment, "a%2Fb". The encoded form is
    // pure ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A byte position: ASCII digits only. A number too large for qint64 saturates at its
// maximum, so a last-byte or suffix length of any length is still clamped to the file.
std::optional<qint64> parseBytePosition(const QString& text)
{
    // Signs, spaces and the empty text give no value rather than zero, so callers can tell "absent
    // or malformed" from position 0.
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Tests before multiplying, since signed overflow is undefined. With value
        // 922337203685477580, the digit 7 still fits and gives exactly the maximum, while 8
        // saturates. Once saturated, the test holds for each further digit, so the value stays at
        // the maximum.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            value = std::numeric_limits<qint64>::max();
        else
            value = value * 10 + digit;
    }
    return value;
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}
} // namespace

// Neither binds nor resolves anything; that waits for start(). The resolver is kept as a plain
// pointer and used during each start, so it must outlive this object.
LocalHttpServer::LocalHttpServer(
    const LocalIpResolver* ipResolver, quint16 preferredPort, QObject* parent)
    : QObject(parent)
    , _ipResolver(ipResolver)
    , _preferredPort(preferredPort)
{ }

// Connections are cut while this object's members still exist. The listener itself is a child,
// deleted later by QObject's destructor, as is one that a pending start has not yet stored in
// _server.
LocalHttpServer::~LocalHttpServer()
{
    if (_server)
        _server->closeAll();
}

bool LocalHttpServer::isRunning() const
{
    // Still false while a start is resolving the address, because _server is assigned only at the
    // end of _startListening().
    return _server != nullptr;
}

std::optional<quint16> LocalHttpServer::port() const
{
    if (!_server)
        return std::nullopt;
    return _server->serverPort();
}

std::optional<QString> LocalHttpServer::baseUrl() const
{
    // _host keeps its value after a stop, so it is the listener test that makes the URL disappear.
    if (!_server || !_host)
        return std::nullopt;
    return QStringLiteral("http://") + *_host + u':' + QString::number(_server->serverPort());
}

// Three cases: already listening returns the current status, a start in progress is shared, and
// otherwise this call does the binding and publishes the outcome to those who waited.
QCoro::Task<LocalServerStatus> LocalHttpServer::start()
{
    if (_server)
        co_return LocalServerStatus { true, _host, int(_server->serverPort()), std::nullopt };
    if (_starting) {
        // A start is already binding: share its outcome instead of binding twice.
        QPointer<Completer<LocalServerStatus>> pending = _starting;
        // An empty result of the wait is turned into a failed status for this caller only; the
        // first start goes on. No member is touched after the wait, as the server may be gone by
        // then.
        const auto status = co_await pending->wait(std::chrono::seconds(30));
        co_return status.value_or(LocalServerStatus {
            false, std::nullopt, std::nullopt, QStringLiteral("Démarrage interrompu") });
    }

    // The completer is a child of the server: if the server is destroyed while binding,
    // the completer goes with it and its waiters are released by its destructor.
    QPointer<Completer<LocalServerStatus>> completer = new Completer<LocalServerStatus>(this);
    _starting = completer;
    // The server can be destroyed during this wait. Since the completer is its child, a non-null
    // completer afterwards also shows that the members may still be read.
    const LocalServerStatus status = co_await _startListening();
    if (completer) {
        // Forgotten before it is completed: a start asked after this one ends (or after a
        // stop in the same turn) must bind on its own, not share this finished outcome.
        if (_starting == completer)
            _starting = nullptr;
        completer->complete(status);
        // Deleted from the event loop rather than here, because code resumed by the completion may
        // still be using it.
        completer->deleteLater();
    }
    co_return status;
}

// Binds first, then resolves the advertised address, and only then publishes the listener in
// _server. Until that last step a stop cannot reach the listener, so this coroutine must delete it
// itself on each failure path where it still exists.
QCoro::Task<LocalServerStatus> LocalHttpServer::_startListening()
{
    // Hundreds of clients, each with its file open, need more than the usual 1,024.
    static const long openFileLimit = raiseOpenFileLimit();
    Q_UNUSED(openFileLimit);
    HttpConnection::Options options;
    options.handler = requestHandler();
    options.decorate = &LocalHttpServer::_applyCommonHeaders;
    auto* listener = new HttpListener(std::move(options), this);
    // Taken before the wait and compared after it. If it is 4 here and a stop raises it to 5
    // meanwhile, the mismatch ends this start.
    const unsigned generation = _generation;

    // A taken preferred port is not a failure: port 0 asks the system for a free one. The real
    // number is therefore read back from the listener wherever a URL is built, never from
    // _preferredPort.
    if (!listener->listen(QHostAddress::AnyIPv4, _preferredPort)) {
        logger.warning(QStringLiteral("Port %1 indisponible, attribution d'un port libre.")
                           .arg(_preferredPort));
        if (!listener->listen(QHostAddress::AnyIPv4, 0)) {
            // The text is copied out before the listener that holds it is deleted.
            const QString error = listener->errorString();
            delete listener;
            co_return LocalServerStatus { false, std::nullopt, std::nullopt, error };
        }
    }
    // Connections wait in the kernel until the address is known and the routes are live.
    listener->pauseAccepting();

    // Both objects can disappear while the address is being resolved, and the coroutine's own
    // `this` would not show it.
    QPointer<LocalHttpServer> guard(this);
    QPointer<HttpListener> listenerGuard(listener);
    std::optional<QString> lan;
    // A resolver that throws does not fail the start: `lan` stays empty and the loopback address
    // is used below, which only programs on this computer can reach.
    try {
        lan = co_await _ipResolver->resolveLanIp();
    } catch (const std::exception& e) {
        logger.warning(
            QStringLiteral("Adresse locale introuvable : ") + QString::fromUtf8(e.what()));
    }
    // Must come before the generation test, which reads a member of this object.
    if (!guard || !listenerGuard)
        co_return LocalServerStatus { false, std::nullopt, std::nullopt,
            QStringLiteral("Serveur détruit pendant le démarrage") };
    if (generation != _generation) {
        delete listener;
        co_return LocalServerStatus { false, std::nullopt, std::nullopt,
            QStringLiteral("Serveur arrêté pendant le démarrage") };
    }
    _host = lan.value_or(QStringLiteral("127.0.0.1"));

    // The signals are connected before accepting resumes, so that none from the first connections
    // is missed.
    connect(
        listener, &HttpListener::clientInterrupted, this, &LocalHttpServer::_onClientInterrupted);
    connect(listener, &HttpListener::responseFailed, this, &LocalHttpServer::_onResponseFailed);
    // Keeps the maximum across restarts: a new listener reports its own peaks, and a lower one
    // leaves the stored value alone.
    connect(listener, &HttpListener::peakQueuedBytesChanged, this,
        [this](qint64 bytes) { _peakQueuedBytes = std::max(_peakQueuedBytes, bytes); });
    listener->resumeAccepting();
    // Nothing suspends between the generation test and the return, so no stop from the event loop
    // can slip in between the checks and this assignment.
    _server = listener;
    const int port = listener->serverPort();
    logger.info(QStringLiteral("Serveur HTTP démarré sur http://%1:%2").arg(*_host).arg(port));
    co_return LocalServerStatus { true, _host, port, std::nullopt };
}

QCoro::Task<> LocalHttpServer::stop()
{
    _stopNow();
    co_return;
}

// Ends both a running listener and a start still in progress. Registrations, byte counts and
// caption links are left in place, so the same ids work after the next start, though their URLs
// change if the port or address does.
void LocalHttpServer::_stopNow()
{
    // Done before the test for a listener, because a start that is still resolving has none in
    // _server yet and would otherwise go on to listen after the stop.
    ++_generation;
    // A start still binding now ends with "stopped"; a start asked after this stop binds anew.
    _starting = nullptr;
    HttpListener* server = _server;
    // Cleared before the connections are closed, so code that runs as a result of closing already
    // sees the server as stopped.
    _server = nullptr;
    if (!server)
        return;
    // Closing releases the port at once (a new start may bind it again right away); the
    // object goes later because a connection of its own may be what is running now.
    server->closeAll();
    server->deleteLater();
    logger.info(QStringLiteral("Serveur HTTP arrêté"));
}

std::optional<ServedResource> LocalHttpServer::registerMediaFile(
    const QString& mediaId, const QString& filePath)
{
    // Registering an id again replaces its path and restarts its byte count at zero, but keeps a
    // content type set earlier by setMediaContentType(). That type is also the one returned below.
    _mediaFiles.insert(mediaId, filePath);
    _mediumBytesServed.insert(mediaId, 0);
    const auto base = baseUrl();
    if (!base)
        return std::nullopt;
    // The extension is there for the receiver only: _route() looks up the id and ignores what
    // follows. With id "ab 1" and a file "Film.MKV" the path is "/media/ab%201/video.mkv"; a file
    // without a suffix gives plain "video".
    const QString suffix = QFileInfo(filePath).suffix().toLower();
    const QString extension = suffix.isEmpty() ? QString() : u'.' + encodeSegment(suffix);
    return ServedResource { .id = mediaId,
        .url = *base + u"/media/" + encodeSegment(mediaId) + u"/video" + extension,
        .contentType = _mediaContentTypes.value(mediaId, MimeTypes::fromPath(filePath)) };
}

std::optional<ServedResource> LocalHttpServer::registerHlsSession(
    const QString& sessionId, const QString& directory, HlsSegmentSource* segments)
{
    _hlsSessions.insert(sessionId, directory);
    // A null source removes the previous one, so that registering the id again without a source
    // does not leave the old pointer in use.
    if (segments)
        _hlsSegmentSources.insert(sessionId, segments);
    else
        _hlsSegmentSources.remove(sessionId);
    _mediumBytesServed.insert(sessionId, 0);
    const auto base = baseUrl();
    if (!base)
        return std::nullopt;
    // _handleHlsRequest() recognises this exact name to add the start tag, so the two must change
    // together.
    const QString playlist = QStringLiteral("index.m3u8");
    return ServedResource { .id = sessionId,
        .url = *base + u"/hls/" + encodeSegment(sessionId) + u'/' + playlist,
        .contentType = MimeTypes::fromPath(playlist) };
}

std::optional<ServedResource> LocalHttpServer::registerLiveStream(
    const QString& sessionId, LiveStreamSource* source)
{
    // No byte count is created, which is why mediumBytesServed() has nothing for a live id. The
    // source is dereferenced below while the server runs, so it must not be null.
    _liveStreams.insert(sessionId, source);
    const auto base = baseUrl();
    if (!base)
        return std::nullopt;
    return ServedResource { .id = sessionId,
        .url = *base + u"/stream/" + encodeSegment(sessionId) + u"/video.ts",
        .contentType = QString::fromLatin1(source->contentType()),
        .isLiveStream = true };
}

std::optional<ServedResource> LocalHttpServer::registerWebVttSubtitle(
    const QString& trackId, const QString& webVtt)
{
    _subtitles.insert(trackId, webVtt);
    const auto base = baseUrl();
    if (!base)
        return std::nullopt;
    // Both forms share one stored text and differ only in the four-character extension, which
    // _handleSubtitleRequest() cuts off to find the id again.
    const QString path = *base + u"/subtitles/" + encodeSegment(trackId);
    return ServedResource { .id = trackId,
        .url = path + u".vtt",
        .contentType = QString::fromLatin1(webVttContentType),
        .srtUrl = path + u".srt" };
}

// Also forgets the content type and the caption link, so a later registration under the same id
// starts from the extension's type and without a subtitle.
void LocalHttpServer::unregisterMediaFile(const QString& mediaId)
{
    _mediaFiles.remove(mediaId);
    _mediumBytesServed.remove(mediaId);
    _mediaContentTypes.remove(mediaId);
    _captionLinks.remove(mediaId);
}

void LocalHttpServer::setMediaContentType(
    const QString& mediaId, const std::optional<QString>& contentType)
{
    // Affects answers from the next request on; a ServedResource returned earlier keeps the type
    // it was given.
    if (contentType)
        _mediaContentTypes.insert(mediaId, *contentType);
    else
        _mediaContentTypes.remove(mediaId);
}

void LocalHttpServer::unregisterHlsSession(const QString& sessionId)
{
    _hlsSessions.remove(sessionId);
    _hlsSegmentSources.remove(sessionId);
    _mediumBytesServed.remove(sessionId);
}

void LocalHttpServer::detachHlsSegmentSource(const QString& sessionId)
{
    // With no source found, _handleHlsRequest() falls through to the directory for ".ts" names
    // too. The session and its byte count remain.
    _hlsSegmentSources.remove(sessionId);
}

std::optional<qint64> LocalHttpServer::mediumBytesServed(const QString& mediaOrSessionId) const
{
    // Looked up without operator[], which would yield zero for an unknown id and hide the
    // difference between "nothing fetched" and "not registered".
    const auto found = _mediumBytesServed.constFind(mediaOrSessionId);
    if (found == _mediumBytesServed.cend())
        return std::nullopt;
    return *found;
}

void LocalHttpServer::unregisterLiveStream(const QString& sessionId)
{
    _liveStreams.remove(sessionId);
    _captionLinks.remove(sessionId);
}

void LocalHttpServer::unregisterWebVttSubtitle(const QString& trackId)
{
    _subtitles.remove(trackId);
}

void LocalHttpServer::linkCaptionSubtitle(const QString& mediaOrSessionId, const QString& trackId)
{
    _captionLinks.insert(mediaOrSessionId, trackId);
}

void LocalHttpServer::unlinkCaptionSubtitle(const QString& mediaOrSessionId)
{
    _captionLinks.remove(mediaOrSessionId);
}

void LocalHttpServer::unlinkCaptionSubtitle(const QString& mediaOrSessionId, const QString& trackId)
{
    const auto link = _captionLinks.constFind(mediaOrSessionId);
    // If one cast linked the medium to "s1" and a newer one relinked it to "s2", the first one's
    // cleanup with "s1" leaves the link alone.
    if (link != _captionLinks.cend() && *link == trackId)
        _captionLinks.erase(link);
}

std::function<void(const HttpRequest&, HttpResponse&)> LocalHttpServer::requestHandler()
{
    // The returned function may outlive the server, so it holds a guarded pointer. Once the server
    // is gone it answers 503 and has the connection closed.
    QPointer<LocalHttpServer> guard(this);
    return [guard](const HttpRequest& request, HttpResponse& response) {
        if (!guard) {
            response.setStatus(503);
            response.setCloseConnection();
            return;
        }
        guard->_handleRequest(request, response);
    };
}

qint64 LocalHttpServer::peakQueuedBytes() const
{
    return _peakQueuedBytes;
}

int LocalHttpServer::openConnectionCount() const
{
    return _server ? _server->openConnectionCount() : 0;
}

// Used both as the listener's decoration hook and for each answer that _handleRequest() builds,
// including its error answers. The headers let web players on any origin send Range and read
// Content-Range, which browsers otherwise hide from scripts.
void LocalHttpServer::_applyCommonHeaders(HttpResponse& response)
{
    response.setHeader("Access-Control-Allow-Origin", "*");
    response.setHeader("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
    response.setHeader("Access-Control-Allow-Headers", "Origin, Content-Type, Accept, Range");
    response.setHeader(
        "Access-Control-Expose-Headers", "Content-Length, Content-Range, Accept-Ranges");
    response.setHeader("Server", "Lumivane/1.0");
}

void LocalHttpServer::_sendNotFound(HttpResponse& response)
{
    response.setStatus(404);
    response.setHeader("Content-Type", "text/plain; charset=utf-8");
    response.setBody(QByteArrayLiteral("Not Found"));
}

void LocalHttpServer::_handleRequest(const HttpRequest& request, HttpResponse& response)
{
    _applyCommonHeaders(response);
    // Answered for any path, even an unknown one, before routing: a browser's preflight only asks
    // what is allowed.
    if (request.method == "OPTIONS") {
        response.setStatus(204);
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        response.setStatus(405);
        response.setHeader("Allow", "GET, HEAD, OPTIONS");
        return;
    }
    // Handlers may throw at any point, with the response half filled. Only exceptions derived from
    // std::exception are caught here.
    try {
        _route(request, response);
    } catch (const std::exception& e) {
        const QString uri = QString::fromUtf8(request.target);
        logger.error(QStringLiteral("Erreur lors du traitement de %1").arg(uri));
        logger.debug(QString::fromUtf8(e.what()));
        // Starts over from an empty response, so no status, header or body set before the
        // exception remains; the common headers must therefore be applied again.
        response = HttpResponse();
        _applyCommonHeaders(response);
        response.setStatus(500);
        response.setCloseConnection();
    }
}

void LocalHttpServer::_route(const HttpRequest& request, HttpResponse& response)
{
    // The path is split before it is decoded, so an encoded slash stays inside its segment.
    // first() below needs at least one segment.
    const std::optional<QStringList> decoded = request.pathSegments();
    if (!decoded) {
        // A malformed percent-escape (or an encoded NUL) names no resource at all.
        response.setStatus(400);
        return;
    }
    const QStringList& segments = *decoded;
    const qsizetype count = segments.size();
    const QString& first = segments.first();

    // "/media/{id}/" and "/stream/{id}/" are folders, not the medium: a renderer that lists
    // the folder of each URL must not get a second copy of a live stream.
    const bool isResource = count >= 2 && !segments.last().isEmpty();
    if (count == 1 && first == u"health") {
        _handleHealth(request, response);
    } else if (isResource && first == u"media") {
        const auto entry = _mediaFiles.constFind(segments[1]);
        // Checked at each request, since the file may have been moved or deleted after it was
        // registered; that gives 404 while the entry stays.
        if (entry == _mediaFiles.cend() || !QFileInfo(*entry).isFile()) {
            _sendNotFound(response);
            return;
        }
        _applyCaptionInfo(request, response, segments[1]);
        // This call sets Content-Type from the file's extension, so the declared alias has to be
        // applied after it. A refused range returns 0 and adds nothing to the count.
        const qint64 sent = _serveFileWithRange(request, response, *entry);
        // A HEAD answer reports the same length but carries no body, so counting it would suggest
        // that the receiver had begun to fetch the medium.
        if (request.method == "GET")
            _mediumBytesServed[segments[1]] += sent;
        // The alias the renderer declared for this container, when the plan chose one.
        if (const auto type = _mediaContentTypes.constFind(segments[1]);
            type != _mediaContentTypes.cend())
            response.setHeader("Content-Type", type->toUtf8());
    } else if (count == 3 && first == u"hls") {
        // Exactly one name may follow the session id; deeper paths end in 404.
        _handleHlsRequest(request, response, segments[1], segments[2]);
    } else if (isResource && first == u"stream") {
        _handleLiveStreamRequest(request, response, segments[1]);
    } else if (count == 2 && first == u"subtitles") {
        _handleSubtitleRequest(request, response, segments[1]);
    } else {
        _sendNotFound(response);
    }
}

namespace {
// The headers and status of a whole or ranged answer for `size` bytes of `path`; the range
// to send, or nothing when the answer has no body (416).
std::optional<std::pair<qint64, qint64>> prepareRangedAnswer(
    const HttpRequest& request, HttpResponse& response, const QString& path, qint64 size)
{
    response.setHeader("Content-Type", MimeTypes::fromPath(path).toUtf8());
    response.setHeader("Accept-Ranges", "bytes");
    response.setHeader("transferMode.dlna.org", "Streaming");
    response.setHeader("contentFeatures.dlna.org", fileContentFeatures);

    const std::optional<QByteArray> range = request.header("range");
    // A blank Range value is treated as no Range at all. For an empty file the pair is (0, -1),
    // from which callers get a length of zero.
    if (!range || range->trimmed().isEmpty()) {
        response.setStatus(200);
        return std::pair { qint64(0), size - 1 };
    }
    const auto parsed = LocalHttpServer::_parseByteRange(QString::fromLatin1(*range), size);
    if (!parsed) {
        response.setStatus(416);
        response.setHeader("Content-Range", QByteArray("bytes */" + number(size)));
        response.setEmptyBody();
        return std::nullopt;
    }
    const auto [start, end] = *parsed;
    // For 1000 bytes, "bytes=200-299" gives "bytes 200-299/1000"; both ends are inclusive.
    response.setStatus(206);
    response.setHeader("Content-Range",
        QByteArray("bytes " + number(start) + '-' + number(end) + '/' + number(size)));
    return parsed;
}

// Larger playlists are served as they are (no session writes one this large).
constexpr qint64 maxRewrittenPlaylistBytes = 16 * 1024 * 1024;

// FFmpeg's HLS muxer writes no start point, and a player treats a playlist without
// #EXT-X-ENDLIST as live and joins near its end: a television that loads late or reconnects
// would miss the beginning of the film. The tag tells players to start at the first segment.
std::optional<QByteArray> playlistWithStartAtBeginning(const QString& path)
{
    QFile file(path);
    // The size is tested before anything is read into memory. Each empty result of this function
    // makes the caller serve the file unchanged.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxRewrittenPlaylistBytes)
        return std::nullopt;
    QByteArray text = file.readAll();
    // A text without the mandatory first tag is not a playlist to edit, and one that already has a
    // start point keeps it.
    if (!text.startsWith("#EXTM3U") || text.contains("#EXT-X-START:"))
        return std::nullopt;
    // Without a line end the first line may still be being written, and there is no place after it
    // for the tag.
    const qsizetype firstLineEnd = text.indexOf('\n');
    if (firstLineEnd < 0)
        return std::nullopt;
    // "#EXTM3U" must stay the first line, so the tag becomes the second. Inserting after the '\n'
    // also works when lines end in "\r\n".
    text.insert(firstLineEnd + 1, "#EXT-X-START:TIME-OFFSET=0\n");
    return text;
}
} // namespace

qint64 LocalHttpServer::_serveFileWithRange(
    const HttpRequest& request, HttpResponse& response, const QString& path)
{
    const qint64 size = QFileInfo(path).size();
    const auto range = prepareRangedAnswer(request, response, path, size);
    if (!range)
        return 0;
    // The end is inclusive, hence the +1: 200-299 is 100 bytes, and the (0, -1) of an empty file
    // is 0.
    const qint64 length = std::max<qint64>(0, range->second - range->first + 1);
    response.setFileBody(path, range->first, length);
    return length;
}

void LocalHttpServer::_serveBytesWithRange(
    const HttpRequest& request, HttpResponse& response, const QString& path, const QByteArray& body)
{
    // Ranges are computed against the bytes in memory, not the file on disk, which is shorter by
    // the added tag. Using the file's size would announce a wrong total and cut off the end.
    const auto range = prepareRangedAnswer(request, response, path, body.size());
    if (range)
        response.setBody(body.mid(range->first, range->second - range->first + 1));
}

std::optional<std::pair<qint64, qint64>> LocalHttpServer::_parseByteRange(
    const QString& header, qint64 size)
{
    // No byte position exists in an empty resource. This also keeps size - 1 from going negative
    // in the clamps below.
    if (size <= 0)
        return std::nullopt;
    const QString trimmed = header.trimmed();
    if (!trimmed.startsWith(u"bytes="))
        return std::nullopt;
    // Only the first range of a list is used: "bytes=0-99,200-299" is answered as 0-99.
    const QString firstRange = trimmed.mid(6).section(u',', 0, 0).trimmed();
    const qsizetype dash = firstRange.indexOf(u'-');
    if (dash < 0)
        return std::nullopt;
    const QString first = firstRange.left(dash).trimmed();
    const QString last = firstRange.mid(dash + 1).trimmed();
    if (first.isEmpty() && last.isEmpty())
        return std::nullopt;

    // No first position means "the last N bytes". For 1000 bytes, "-200" gives 800-999, "-5000" is
    // cut to the whole resource, 0-999, and "-0" is refused.
    if (first.isEmpty()) {
        const auto suffix = parseBytePosition(last);
        if (!suffix || *suffix < 1)
            return std::nullopt;
        const qint64 start = std::clamp<qint64>(size - std::min(*suffix, size), 0, size - 1);
        return std::pair { start, size - 1 };
    }
    const auto start = parseBytePosition(first);
    // A start equal to the size is already past the last byte. A start too large for qint64 was
    // saturated by the parser and is refused here too.
    if (!start || *start < 0 || *start >= size)
        return std::nullopt;
    if (last.isEmpty())
        return std::pair { *start, size - 1 };
    const auto end = parseBytePosition(last);
    if (!end || *end < *start)
        return std::nullopt;
    // An end past the last byte is clamped, not refused: for 1000 bytes, "900-5000" gives 900-999.
    // An end before the start, as in "300-200", was rejected above.
    return std::pair { *start, std::min(*end, size - 1) };
}

void LocalHttpServer::_handleHlsRequest(const HttpRequest& request, HttpResponse& response,
    const QString& sessionId, const QString& fileName)
{
    const auto entry = _hlsSessions.constFind(sessionId);
    if (entry == _hlsSessions.cend()) {
        _sendNotFound(response);
        return;
    }
    // The name was decoded on its own, so an encoded separator shows up here.
    if (fileName.isEmpty() || fileName != QFileInfo(fileName).fileName()
        || fileName.contains(u'/')) {
        // For example "..%2Fa.ts" decodes to "../a.ts", while its file name part is "a.ts"; the
        // difference refuses it before any path is built.
        response.setStatus(403);
        return;
    }
    // While a source is attached it decides alone about ".ts" names, even if a file of that name
    // already lies in the directory.
    if (HlsSegmentSource* source = _hlsSegmentSources.value(sessionId, nullptr);
        source && fileName.endsWith(u".ts")) {
        _serveHlsSegment(request, response, sessionId, *source, fileName);
        return;
    }
    const QString path = QDir(*entry).filePath(fileName);
    if (!QFileInfo(path).isFile()) {
        _sendNotFound(response);
        return;
    }
    // The playlist can grow while the session is written, so a cached copy would hide newer
    // segments.
    if (fileName.endsWith(u".m3u8"))
        response.setHeader("Cache-Control", "no-cache, no-store");
    if (fileName == u"index.m3u8") {
        if (const std::optional<QByteArray> playlist = playlistWithStartAtBeginning(path)) {
            _serveBytesWithRange(request, response, path, *playlist);
            return;
        }
    }
    // Playlists are fetched again and again without any picture being read, so they are left out
    // of the count; other files count on GET.
    const qint64 sent = _serveFileWithRange(request, response, path);
    if (request.method == "GET" && !fileName.endsWith(u".m3u8"))
        _mediumBytesServed[sessionId] += sent;
}

void LocalHttpServer::_serveHlsSegment(const HttpRequest& request, HttpResponse& response,
    const QString& sessionId, HlsSegmentSource& source, const QString& fileName)
{
    // The source decides among four outcomes; here they are only translated into HTTP. It may name
    // a file outside the session's directory, as its path is used as given.
    const HlsSegmentSource::Answer answer = source.segment(fileName, request.heldFor);
    switch (answer.kind) {
    case HlsSegmentSource::Answer::Kind::file:
        if (QFileInfo(answer.path).isFile()) {
            const qint64 sent = _serveFileWithRange(request, response, answer.path);
            if (request.method == "GET")
                _mediumBytesServed[sessionId] += sent;
            return;
        }
        // The source named a file that is not there, which ends in the same 404 as an unknown
        // segment.
        break;
    case HlsSegmentSource::Answer::Kind::wait:
        // No status is set: the answer is postponed, with the source's wake and retry delay handed
        // to the response.
        response.setDeferred(answer.wake, answer.retryIn);
        return;
    case HlsSegmentSource::Answer::Kind::unavailable:
        // Unlike 404, this tells the player that the segment may come later, and to ask again
        // after one second.
        response.setStatus(503);
        response.setHeader("Retry-After", "1");
        response.setEmptyBody();
        return;
    case HlsSegmentSource::Answer::Kind::notFound:
        break;
    }
    _sendNotFound(response);
}

void LocalHttpServer::_handleLiveStreamRequest(
    const HttpRequest& request, HttpResponse& response, const QString& sessionId)
{
    LiveStreamSource* source = _liveStreams.value(sessionId, nullptr);
    // A closed source may still be registered until its owner removes it; to clients it is already
    // gone.
    if (!source || source->isClosed()) {
        _sendNotFound(response);
        return;
    }
    // A renderer may ask for the stream from a time of its own, when the stream can be made
    // again from any time of its file; otherwise the header is not ours to answer and the
    // stream is served as it is.
    const std::optional<std::chrono::milliseconds> length = source->timeSeekLength();
    std::optional<DlnaTimeSeekRange> timeRange;
    if (const auto asked = request.header("timeseekrange.dlna.org"); asked && length) {
        timeRange = DlnaTimeSeekRange::parse(*asked);
        if (!timeRange) {
            response.setStatus(400);
            response.setEmptyBody();
            return;
        }
        // A start equal to the length leaves nothing to play. Both time checks come before a
        // client stream is opened, so a refused request never opens one.
        if (timeRange->start >= *length) {
            response.setStatus(416);
            response.setEmptyBody();
            return;
        }
    }
    std::unique_ptr<LiveChunkQueue> stream;
    // HEAD gets the same headers with a null stream, so asking about the stream does not add a
    // client to the source.
    if (request.method != "HEAD") {
        stream
            = timeRange ? source->openClientStreamAt(timeRange->start) : source->openClientStream();
        if (!stream) {
            _sendNotFound(response);
            return;
        }
    }
    response.setStatus(200);
    response.setHeader("Content-Type", source->contentType());
    response.setHeader("Cache-Control", "no-cache, no-store");
    response.setHeader("transferMode.dlna.org", "Streaming");
    response.setHeader(
        "contentFeatures.dlna.org", length ? timeSeekableLiveContentFeatures : liveContentFeatures);
    // timeRange is set only when length is, so the length can be dereferenced here.
    if (timeRange)
        response.setHeader("TimeSeekRange.dlna.org",
            DlnaTimeSeekRange::answer(timeRange->start, timeRange->end, *length));
    _applyCaptionInfo(request, response, sessionId);
    response.setStreamBody(std::move(stream));
}

void LocalHttpServer::_handleSubtitleRequest(
    const HttpRequest&, HttpResponse& response, const QString& segment)
{
    QString id = segment;
    // Only one extension is removed: "ab12.srt" looks up "ab12" and gives SubRip. A name without
    // either extension is looked up whole and served as WebVTT.
    const bool asSrt = id.endsWith(u".srt");
    if (asSrt || id.endsWith(u".vtt"))
        id.chop(4);
    const auto entry = _subtitles.constFind(id);
    if (entry == _subtitles.cend()) {
        _sendNotFound(response);
        return;
    }
    response.setStatus(200);
    if (asSrt) {
        response.setHeader("Content-Type", "text/srt");
        // Converted anew at each request from the stored WebVTT, so replacing the track changes
        // both forms together.
        response.setBody(WebVttToSrtConverter::convert(*entry).toUtf8());
        return;
    }
    response.setHeader("Content-Type", webVttContentType);
    response.setBody(entry->toUtf8());
}

void LocalHttpServer::_applyCaptionInfo(
    const HttpRequest& request, HttpResponse& response, const QString& mediaOrSessionId)
{
    const auto asked = request.header("getcaptionInfo.sec");
    // The header is answered only when the value is exactly 1 after trimming. The listener is
    // needed for the port in the URL, and a handler can also be driven while none is running.
    if (!asked || asked->trimmed() != "1" || !_server)
        return;
    const auto link = _captionLinks.constFind(mediaOrSessionId);
    // Unregistering a subtitle does not remove the links to it, so a link may point at a track
    // that is gone; no URL is announced then.
    if (link == _captionLinks.cend() || !_subtitles.contains(*link))
        return;
    // The address the renderer reached us on is one it can reach again, whichever of the
    // computer's addresses the server advertises.
    const QByteArray host = request.localAddress.isEmpty() ? _host.value_or(QString()).toLatin1()
                                                           : request.localAddress;
    // Must keep the path shape that registerWebVttSubtitle() gives to srtUrl, since _route()
    // resolves both.
    const QByteArray url = "http://" + host + ':' + QByteArray::number(_server->serverPort())
        + "/subtitles/" + encodeSegment(*link).toLatin1() + ".srt";
    response.setHeader("CaptionInfo.sec", url);
}

void LocalHttpServer::_handleHealth(const HttpRequest&, HttpResponse& response)
{
    // The ordered type writes the keys in the order they are set here. The counts are of
    // registered entries, not of clients being served; live streams and subtitles are not
    // included.
    nlohmann::ordered_json health;
    health["status"] = "ok";
    health["app"] = "Lumivane";
    health["mediaCount"] = _mediaFiles.size();
    health["hlsSessions"] = _hlsSessions.size();
    response.setStatus(200);
    response.setHeader("Content-Type", "application/json; charset=utf-8");
    response.setBody(QByteArray::fromStdString(health.dump()));
}

void LocalHttpServer::_onClientInterrupted(const QString& path)
{
    // Logged as information, since players commonly drop a connection in mid-answer, for instance
    // to seek.
    logger.info(QStringLiteral("Connexion client interrompue (%1)").arg(path));
}

void LocalHttpServer::_onResponseFailed(const QString& uri, const QString& reason)
{
    // Same split as in _handleRequest(): the request goes to the error log, the technical reason
    // to the debug log.
    logger.error(QStringLiteral("Erreur lors du traitement de %1").arg(uri));
    logger.debug(reason);
}

} // namespace lumivane
