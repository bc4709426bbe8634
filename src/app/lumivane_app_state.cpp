/*
 * Connects the program to the desktop and runs its orderly stop. initState sets up the termination
 * signals, the desktop shell and the opening of external files; dispose undoes this. A signal, a
 * quit request, the shell's quit callback and the detached state all lead to _cleanupBeforeExit,
 * which runs the four exit steps in sequence: session, pipeline, temporary storage, server. A
 * count of running stops lets _onAboutToQuit wait for one still under way after the event loop has
 * ended. The work is asynchronous, so coroutines that touch the object after a wait first check
 * that it still exists.
 */
#include "app/lumivane_app_state.h"

#include "core/lifecycle/desktop_shell_providers.h"
#include "core/lifecycle/desktop_shell_service.h"
#include "core/lifecycle/external_file_open_service.h"
#include "core/registry/service_registry.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/termination_signal.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "features/media_server/application/server_providers.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "features/streaming_engine/application/hls_pipeline_manager_providers.h"
#include "features/streaming_engine/application/streaming_engine_providers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "LumivaneAppState" };

// A step of the orderly stop on an entry that may not exist yet: what was never built has
// nothing to stop, and building it now (the session would start discovery) would do harm.
template <class T, class Step>
std::function<QCoro::Task<>()> onBuiltEntry(
    ServiceRegistry& registry, const Provider<T>& provider, Step step)
{
    // Captures the registry and the provider by reference, so both must outlive the step. Whether
    // the entry exists is tested when the step runs, not when it is made, so a session built later
    // is still stopped.
    return [&registry, &provider, step]() -> QCoro::Task<> {
        if (!registry.contains(provider))
            return []() -> QCoro::Task<> { co_return; }();
        return step(registry.read(provider));
    };
}

// The pipeline's FFmpeg first, then the capability detections started with the program: their
// test encodes end by themselves within their time limits.
QCoro::Task<> stopPipelineAndDetections(ServiceRegistry* registry)
{
    if (registry->contains(hlsPipelineManagerProvider))
        co_await registry->read(hlsPipelineManagerProvider).stopAndPurge();
    co_await finishMediaCapabilityDetection(*registry);
}
} // namespace

LumivaneAppState::ExitSteps LumivaneAppState::exitStepsOf(ServiceRegistry& registry)
{
    // The session and server steps are skipped when their entry was never built; the temporary
    // storage step always reads its manager and purges.
    return {
        .stopSession = onBuiltEntry(registry, playbackSessionProvider,
            [](PlaybackSessionNotifier& session) { return session.stop(); }),
        .stopAndPurgePipeline = [&registry] { return stopPipelineAndDetections(&registry); },
        .purgeTemporaryStorage
        = [&registry] { return registry.read(tempStorageManagerProvider).purgeAll(); },
        .stopServer = onBuiltEntry(registry, localHttpServerProvider,
            [](LocalHttpServer& server) { return server.stop(); }),
    };
}

// Steps passed in replace the registry's as a whole; without them the stop acts on the registry's
// own services.
LumivaneAppState::LumivaneAppState(ServiceRegistry& registry, QStringList launchArguments,
    Platform platform, std::optional<ExitSteps> exitSteps, QObject* parent)
    : QObject(parent)
    , _registry(registry)
    , _launchArguments(std::move(launchArguments))
    , _platform(std::move(platform))
    , _exitSteps(exitSteps ? std::move(*exitSteps) : exitStepsOf(registry))
{ }

LumivaneAppState::~LumivaneAppState()
{
    // Harmless after an explicit dispose(), which clears _observing and makes a second call return
    // at once.
    dispose();
}

void LumivaneAppState::initState()
{
    // The lifecycle: termination signals and the end of the event loop.
    _observing = true;
    if (_platform.watchTerminationSignals) {
        _termination = std::make_unique<TerminationSignal>();
        connect(_termination.get(), &TerminationSignal::received, this, [this](int number) {
            runDetachedTask(
                _cleanupThenQuit(u"signal %1"_s.arg(number)), u"Arrêt sur signal"_s, logger);
        });
    }
    // The connection is kept so that dispose() can remove it; after that the end of the event loop
    // no longer starts a stop from here.
    if (QCoreApplication* application = QCoreApplication::instance())
        _aboutToQuit = connect(
            application, &QCoreApplication::aboutToQuit, this, &LumivaneAppState::_onAboutToQuit);

    // The callbacks look the session up when they are used, so attaching the shell does not build
    // it. onQuit runs the stop without calling _platform.quit.
    DesktopShellService::Callbacks callbacks {
        .onTogglePlayPause
        = [this] { return _registry.read(playbackSessionProvider).togglePlayPause(); },
        .onStop = [this] { return _registry.read(playbackSessionProvider).stop(); },
        .onToggleCompactMode = [this] { return _toggleCompactMode(); },
        .onQuit = [this] { return _cleanupBeforeExit(); },
        .isCastingActive = [this] { return _isCastingActive(); },
    };
    _desktopShell = std::make_unique<DesktopShellService>(
        _platform.window, _platform.tray, std::move(callbacks), _platform.trayIconPath);
    runDetachedTask(_desktopShell->attach(), u"Attache du bureau"_s, logger);

    _externalFileOpen = std::make_unique<ExternalFileOpenService>(_launchArguments,
        _platform.channel, [this](QStringList paths) { return _handleExternalFilesOpened(paths); });
    runDetachedTask(_externalFileOpen->start(), u"Fichiers ouverts"_s, logger);
}

void LumivaneAppState::dispose()
{
    if (!_observing)
        return;
    _observing = false;
    _termination.reset();
    disconnect(_aboutToQuit);
    if (_externalFileOpen)
        runDetachedTask(_externalFileOpen->dispose(), u"Fichiers ouverts"_s, logger);
    if (_desktopShell)
        runDetachedTask(_desktopShell->dispose(), u"Bureau"_s, logger);
}

void LumivaneAppState::didChangeAppLifecycleState(AppLifecycleState state)
{
    // The other states need no action; hiding or leaving the window must not end a cast.
    if (state == AppLifecycleState::detached)
        runDetachedTask(_cleanupBeforeExit(), u"Arrêt ordonné"_s, logger);
}

void LumivaneAppState::requestQuit(QString reason)
{
    runDetachedTask(_cleanupThenQuit(std::move(reason)), u"Arrêt demandé"_s, logger);
}

bool LumivaneAppState::_isCastingActive() const
{
    // A session that was never built has never cast.
    if (!_registry.contains(playbackSessionProvider))
        return false;
    // A paused cast still counts as active. With no default label, a compiler that checks enum
    // switches can point here when a status is added.
    switch (_registry.read(playbackSessionProvider).state().status) {
    case CastPlaybackStatus::connecting:
    case CastPlaybackStatus::buffering:
    case CastPlaybackStatus::playing:
    case CastPlaybackStatus::paused:
        return true;
    case CastPlaybackStatus::idle:
    case CastPlaybackStatus::finished:
    case CastPlaybackStatus::error:
        break;
    }
    return false;
}

QCoro::Task<> LumivaneAppState::_cleanupBeforeExit()
{
    // Counted, so the end of the event loop knows a stop is still under way.
    _cleanupStarted = true;
    // A count and not a flag, since a second stop can begin while the first is waiting. With two
    // running, the first to end brings it from 2 to 1 and stays silent; the second reaches 0 and
    // emits cleanupFinished.
    ++_cleanupsRunning;
    struct Finish
    {
        LumivaneAppState* state;
        QPointer<LumivaneAppState> guard;
        ~Finish()
        {
            // Being in a destructor, this also runs when a step throws. The guard is tested first
            // because the object may have been destroyed during a wait.
            if (guard && --state->_cleanupsRunning == 0)
                Q_EMIT state->cleanupFinished();
        }
    } finish { this, this };
    // A copy in the coroutine frame, so the remaining steps can still be called if the object goes
    // away in the middle.
    const ExitSteps steps = _exitSteps;
    logger.info(u"Arrêt ordonné : session, pipeline, stockage temporaire, serveur"_s);
    // Each step is awaited before the next: the session and the pipeline end before the files they
    // may use are purged, and the server closes last.
    co_await steps.stopSession();
    co_await steps.stopAndPurgePipeline();
    co_await steps.purgeTemporaryStorage();
    co_await steps.stopServer();
    logger.info(u"Arrêt ordonné terminé"_s);
}

QCoro::Task<> LumivaneAppState::_cleanupThenQuit(QString reason)
{
    logger.info(u"Arrêt demandé (%1)"_s.arg(reason));
    QPointer<LumivaneAppState> guard(this);
    try {
        co_await _cleanupBeforeExit();
    } catch (const std::exception& error) {
        // A failed step is logged and goes no further, so the program still quits.
        logger.warning(u"Arrêt ordonné interrompu : %1"_s.arg(QString::fromUtf8(error.what())));
    }
    if (guard && _platform.quit)
        _platform.quit();
}

void LumivaneAppState::_onAboutToQuit()
{
    // Ended without any of our roads (the session manager, say): the platform is tearing the
    // program down, which starts the stop as the detached state does.
    if (!_cleanupStarted)
        didChangeAppLifecycleState(AppLifecycleState::detached);
    // Nothing to wait for: the stop had already finished, or the one just started ended without
    // suspending.
    if (_cleanupsRunning == 0)
        return;
    // The event loop has already stopped: give a stop under way a last, bounded chance.
    QEventLoop loop;
    // Whichever comes first ends the loop, the last running stop or the time limit, so a blocked
    // step cannot hold the exit for ever.
    connect(this, &LumivaneAppState::cleanupFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(lastResortWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
}

QCoro::Task<> LumivaneAppState::_handleExternalFilesOpened(QStringList paths)
{
    QPointer<LumivaneAppState> guard(this);
    logger.info(u"Fichiers ouverts : %1"_s.arg(paths.join(u", "_s)));
    co_await _registry.read(playlistProvider).addFilesFromPaths(paths, true);
    // The window is raised after the files are in the playlist, and only if this object outlived
    // the wait.
    if (guard && _desktopShell)
        co_await _desktopShell->bringToFront();
}

QCoro::Task<> LumivaneAppState::_toggleCompactMode()
{
    StateCell<bool>& compact = _registry.read(compactModeProvider);
    const bool newValue = !compact.value();
    // Stored before the window is changed, so a second toggle during the wait starts from the new
    // value.
    compact.set(newValue);
    if (_desktopShell)
        co_await _desktopShell->setCompactMode(newValue);
}

} // namespace lumivane
