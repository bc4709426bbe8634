#pragma once

#include "core/network/http_request.h"
#include "core/utils/completer.h"
#include "features/media_server/domain/local_server_status.h"
#include "features/media_server/domain/served_resource.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace lumivane {

class HlsSegmentSource;
class HttpListener;
class HttpResponse;
class LiveStreamSource;
class LocalIpResolver;

// A fresh id for a resource whose URL alone gives access to it (an HLS or live session, a
// subtitle): 32 lowercase hexadecimal digits, 128 bits from the system's random source, as
// hard to guess as a version-4 UUID. The server serves whatever is registered to anyone on
// the network who knows its URL, so no id that reaches it may be derived from something
// guessable (an index, a path, a counter).
QString randomResourceId();

// The HTTP server through which televisions fetch media: registered media files (with byte
// ranges and DLNA headers), HLS session directories, live MPEG-TS streams, WebVTT subtitles
// and a small health document. Other code never builds, parses or rewrites its URLs: it
// registers a resource and gets it back as a ServedResource (nothing while the server is
// stopped).
class LocalHttpServer : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 8089;

    // `preferredPort` is tried first; when it cannot be bound the system picks a free port.
    explicit LocalHttpServer(const LocalIpResolver* ipResolver, quint16 preferredPort = defaultPort,
        QObject* parent = nullptr);
    ~LocalHttpServer() override;

    // Listens (idempotent while listening). Never throws: failures land in the status.
    QCoro::Task<LocalServerStatus> start();
    // Stops listening and cuts every open connection. The work is done before the returned
    // task is first suspended, so calling it without awaiting is safe.
    QCoro::Task<> stop();

    bool isRunning() const;
    std::optional<QString> baseUrl() const;
    // The bound port while listening.
    std::optional<quint16> port() const;

    // Each registration stores the entry (replacing one with the same id), then returns the
    // served resource (its URL, type and kind), or nothing while the server is stopped (the
    // entry stays stored).
    std::optional<ServedResource> registerMediaFile(
        const QString& mediaId, const QString& filePath);
    // With a segment source, the session's ".ts" files are whatever the source answers
    // (made on demand); its other files are served from the directory. The source is not
    // owned; its owner unregisters the session before destroying it.
    std::optional<ServedResource> registerHlsSession(
        const QString& sessionId, const QString& directory, HlsSegmentSource* segments = nullptr);
    // The source is not owned; its owner unregisters it before destroying it.
    std::optional<ServedResource> registerLiveStream(
        const QString& sessionId, LiveStreamSource* source);
    // The subtitle's resource carries the SubRip form's URL beside the WebVTT one.
    std::optional<ServedResource> registerWebVttSubtitle(
        const QString& trackId, const QString& webVtt);
    void unregisterMediaFile(const QString& mediaId);
    // Serves a registered medium under another MIME type than its extension's (the alias a
    // renderer declared for that container); none goes back to the extension's.
    void setMediaContentType(const QString& mediaId, const std::optional<QString>& contentType);
    void unregisterHlsSession(const QString& sessionId);
    // The session's segments are served from its directory from now on (what is written),
    // without asking its source, which is about to go.
    void detachHlsSegmentSource(const QString& sessionId);
    void unregisterLiveStream(const QString& sessionId);
    // For the subtitles made for one stream only (shifted for a stream that starts later in
    // the film); the others live as long as the process.
    void unregisterWebVttSubtitle(const QString& trackId);

    // Every registered subtitle is also served as SubRip under "/subtitles/{id}.srt", for the
    // DLNA renderers that read nothing else. A renderer that asks for caption information
    // when it fetches a media file or live stream ("getcaptionInfo.sec: 1", Samsung) is told
    // that SRT URL in "CaptionInfo.sec" once the medium's id (media id or live session id) is
    // linked to the track here. Unregistering the medium drops the link.
    void linkCaptionSubtitle(const QString& mediaOrSessionId, const QString& trackId);
    void unlinkCaptionSubtitle(const QString& mediaOrSessionId);
    // Only while the medium is still linked to that subtitle (a newer cast may have linked its
    // own since).
    void unlinkCaptionSubtitle(const QString& mediaOrSessionId, const QString& trackId);

    // Body bytes of the medium that GET answers have carried since the medium was registered
    // (the file of a media id; the segments, not the playlists, of an HLS session): zero
    // while the receiver has fetched nothing of it, or only empty answers. Counted when an
    // answer starts, so a client that hangs up early still counts what was sent to it. Nothing
    // for an id that is not registered, and for live streams, whose bytes are not counted.
    std::optional<qint64> mediumBytesServed(const QString& mediaOrSessionId) const;

    // The router, for the listener and for in-process drivers of the connection layer.
    std::function<void(const HttpRequest&, HttpResponse&)> requestHandler();

    // Largest number of response bytes ever queued in one connection's socket (diagnostics:
    // shows that slow clients do not make the server buffer whole files).
    qint64 peakQueuedBytes() const;
    int openConnectionCount() const;

    // Inclusive byte range (start, end) of a Range header value for a resource of `size`
    // bytes, or nothing when the value is unusable.
    static std::optional<std::pair<qint64, qint64>> _parseByteRange(
        const QString& header, qint64 size);

private:
    QCoro::Task<LocalServerStatus> _startListening();
    void _stopNow();
    void _handleRequest(const HttpRequest& request, HttpResponse& response);
    void _route(const HttpRequest& request, HttpResponse& response);
    static void _applyCommonHeaders(HttpResponse& response);
    static void _sendNotFound(HttpResponse& response);
    // The number of body bytes the answer carries.
    qint64 _serveFileWithRange(
        const HttpRequest& request, HttpResponse& response, const QString& path);
    // The bytes of `body` (whose type follows `path`) with the same headers and ranges as
    // the file itself.
    void _serveBytesWithRange(const HttpRequest& request, HttpResponse& response,
        const QString& path, const QByteArray& body);
    void _handleHlsRequest(const HttpRequest& request, HttpResponse& response,
        const QString& sessionId, const QString& fileName);
    void _serveHlsSegment(const HttpRequest& request, HttpResponse& response,
        const QString& sessionId, HlsSegmentSource& source, const QString& fileName);
    void _handleLiveStreamRequest(
        const HttpRequest& request, HttpResponse& response, const QString& sessionId);
    void _handleSubtitleRequest(
        const HttpRequest& request, HttpResponse& response, const QString& segment);
    void _handleHealth(const HttpRequest& request, HttpResponse& response);
    void _applyCaptionInfo(
        const HttpRequest& request, HttpResponse& response, const QString& mediaOrSessionId);
    void _onClientInterrupted(const QString& path);
    void _onResponseFailed(const QString& uri, const QString& reason);

    const LocalIpResolver* _ipResolver;
    quint16 _preferredPort;
    QPointer<HttpListener> _server;
    // Set while a start is binding, so that a second start shares its outcome.
    QPointer<Completer<LocalServerStatus>> _starting;
    // Bumped by stop, so that a start still resolving the address gives up.
    unsigned _generation = 0;
    std::optional<QString> _host;
    QHash<QString, QString> _mediaFiles;
    QHash<QString, qint64> _mediumBytesServed;
    QHash<QString, QString> _mediaContentTypes;
    QHash<QString, QString> _hlsSessions;
    QHash<QString, HlsSegmentSource*> _hlsSegmentSources;
    QHash<QString, LiveStreamSource*> _liveStreams;
    QHash<QString, QString> _subtitles;
    // Media or live session id → subtitle track id, for CaptionInfo.sec.
    QHash<QString, QString> _captionLinks;
    qint64 _peakQueuedBytes = 0;
};

} // namespace lumivane
