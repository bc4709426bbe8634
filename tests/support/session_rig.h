#pragma once

#include "core/network/local_ip_resolver.h"
#include "core/storage/temp_storage_manager.h"
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/media_server/application/local_http_server.h"
#include "features/streaming_engine/application/hls_pipeline_manager.h"
#include "features/streaming_engine/data/desktop_ffmpeg_backend.h"
#include "support/held_media_backend.h"
#include "support/memory_playlist.h"

#include <QList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumivane::test {

// A playback session made on a SessionRig: its playlist in memory, the receiver it casts to
// (read at every cast, so a test may change it between casts) and every state it published,
// in order. A suite's own fixture may derive from it to keep more beside the session.
struct RiggedSession
{
    MemoryPlaylist playlist;
    std::optional<TvReceiver> receiver;
    QList<CastSessionState> published;
    std::unique_ptr<PlaybackSessionNotifier> session;
};

// What a playback session stands on, all real: the media server, temporary storage in a
// scratch folder, the FFmpeg backend (behind a HeldMediaBackend when asked, so that a test can
// hold its steps) and the pipeline. Made once per suite (initTestCase, after entering a network
// namespace if the suite uses one); sessions are made on it per test. Its destruction stops
// the pipeline and the server.
class SessionRig
{
public:
    struct Options
    {
        // The interfaces the server's address is chosen from; none: it announces loopback,
        // where the fake receivers listen.
        std::vector<NetworkInterfaceAddresses> interfaces {};
        bool heldBackend = false;
    };

    // What a session is made of: the rig's own server, backend and pipeline unless others are
    // given (they must outlive the session).
    struct SessionSetup
    {
        QList<MediaItem> items {};
        std::optional<TvReceiver> receiver {};
        PlaybackSessionTiming timing {};
        LocalHttpServer* server = nullptr;
        MediaBackend* backend = nullptr;
        HlsPipelineManager* pipeline = nullptr;
        // Changes the dependencies before the session is made (its controller factory, ...).
        std::function<void(PlaybackSessionNotifier::Dependencies&)> adjust {};
    };

    SessionRig();
    explicit SessionRig(Options options);
    ~SessionRig();
    SessionRig(const SessionRig&) = delete;
    SessionRig& operator=(const SessionRig&) = delete;

    // Starts the server; false, with the reason in `error`, when it does not run.
    bool start(QString* error);

    LocalHttpServer& server() { return *_server; }
    TempStorageManager& storage() { return *_storage; }
    const QTemporaryDir& scratch() const { return _scratch; }
    DesktopFfmpegBackend& ffmpeg() { return *_ffmpeg; }
    // Only with Options::heldBackend.
    HeldMediaBackend& held() { return *_held; }
    // What the pipeline runs on: the held backend when there is one, else FFmpeg's.
    MediaBackend& backend();
    HlsPipelineManager& pipeline() { return *_pipeline; }

    // The file at `path` as the playlist item `id` titled `title`, with what the pipeline's
    // probe found in it; nothing when the probe fails.
    std::optional<MediaItem> probedItem(
        const QString& id, const QString& path, const QString& title);

    // Stops and removes what the pipeline still runs (between tests).
    void purge();

    // A session as `setup` says: the playlist holds its items (the first one active).
    std::unique_ptr<RiggedSession> session(SessionSetup setup);
    // The same into a fixture of the suite's own.
    void startSession(RiggedSession& into, SessionSetup setup);

private:
    QTemporaryDir _scratch;
    std::unique_ptr<LocalIpResolver> _resolver;
    std::unique_ptr<LocalHttpServer> _server;
    std::unique_ptr<TempStorageManager> _storage;
    std::unique_ptr<DesktopFfmpegBackend> _ffmpeg;
    std::unique_ptr<HeldMediaBackend> _held;
    std::unique_ptr<HlsPipelineManager> _pipeline;
};

} // namespace lumivane::test
