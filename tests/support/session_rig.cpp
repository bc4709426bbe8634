/*
 * Builds the parts a playback session runs on in order of dependence: resolver, server, storage,
 * backend, then the pipeline that is given the last three. Sessions are assembled from these
 * parts, with any replacement the setup names, and record the states they publish. Teardown runs
 * the other way and waits for the asynchronous stops.
 */
#include "support/session_rig.h"

#include "support/await.h"

using namespace std::chrono_literals;

namespace lumivane::test {

SessionRig::SessionRig()
    : SessionRig(Options {})
{ }

SessionRig::SessionRig(Options options)
{
    _resolver = std::make_unique<LocalIpResolver>(
        [interfaces = std::move(options.interfaces)] { return interfaces; });
    _server = std::make_unique<LocalHttpServer>(_resolver.get(), quint16(0));
    _storage = std::make_unique<TempStorageManager>(_scratch.path());
    _ffmpeg = std::make_unique<DesktopFfmpegBackend>();
    // The wrapper has to exist before the pipeline is made, because backend() picks it only when
    // _held is set.
    if (options.heldBackend)
        _held = std::make_unique<HeldMediaBackend>(*_ffmpeg);
    _pipeline = std::make_unique<HlsPipelineManager>(backend(), *_server, *_storage);
}

SessionRig::~SessionRig()
{
    // The purge runs while backend and server still exist. The pipeline then goes before the
    // backends it refers to, and the wrapper before the FFmpeg backend it wraps.
    test::await(_pipeline->stopAndPurge());
    _pipeline.reset();
    _held.reset();
    _ffmpeg.reset();
    if (_server->isRunning())
        test::await(_server->stop());
}

bool SessionRig::start(QString* error)
{
    const LocalServerStatus status = test::await(_server->start());
    if (!status.isRunning && error)
        *error = status.error.value_or(QStringLiteral("the media server did not start"));
    return status.isRunning;
}

MediaBackend& SessionRig::backend()
{
    if (_held)
        return *_held;
    return *_ffmpeg;
}

std::optional<MediaItem> SessionRig::probedItem(
    const QString& id, const QString& path, const QString& title)
{
    MediaItem item;
    item.id = id;
    item.filePath = path;
    item.title = title;
    // Waits for the probe to end; what it found is then applied on top of the id, path and title
    // set above.
    const auto probe = test::await(_pipeline->probeFile(path));
    if (!probe)
        return std::nullopt;
    return probe->applyTo(item);
}

void SessionRig::purge()
{
    test::await(_pipeline->stopAndPurge());
}

std::unique_ptr<RiggedSession> SessionRig::session(SessionSetup setup)
{
    auto rigged = std::make_unique<RiggedSession>();
    startSession(*rigged, std::move(setup));
    return rigged;
}

void SessionRig::startSession(RiggedSession& into, SessionSetup setup)
{
    into.playlist.setItems(std::move(setup.items));
    into.receiver = std::move(setup.receiver);
    auto dependencies = sessionDependencies(setup.server ? *setup.server : *_server,
        setup.pipeline ? *setup.pipeline : *_pipeline, setup.backend ? *setup.backend : backend(),
        into.playlist, &into.receiver);
    // Runs after the defaults and replacements are in place, so its changes have the last word.
    if (setup.adjust)
        setup.adjust(dependencies);
    into.session = std::make_unique<PlaybackSessionNotifier>(std::move(dependencies), setup.timing);
    // The lambda keeps this pointer, so `into` must stay at the same address for as long as its
    // session lives.
    RiggedSession* raw = &into;
    // The session is also the context object, so the connection ends with it. It is made after
    // construction, so the list starts with the first change signalled from here on.
    QObject::connect(raw->session.get(), &NotifierBase::changed, raw->session.get(),
        [raw] { raw->published.append(raw->session->state()); });
}

} // namespace lumivane::test
