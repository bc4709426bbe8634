#include "features/streaming_engine/application/hls_pipeline_manager.h"

#include "core/network/live_stream_source.h"
#include "core/storage/temp_storage_manager.h"
#include "core/utils/completer.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "domain/cast_exception.h"
#include "features/media_server/application/live_ts_stream_bridge.h"
#include "features/media_server/application/local_http_server.h"
#include "features/streaming_engine/data/keyframe_index_reader.h"
#include "features/streaming_engine/domain/media_backend.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QStorageInfo>
#include <QUuid>

#include <utility>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "HlsPipelineManager" };

const QString playlistName = u"index.m3u8"_s;

QString readTextFile(const QString& path, bool* ok)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *ok = false;
        return {};
    }
    *ok = true;
    return QString::fromUtf8(file.readAll());
}

// Deletes the playlist and segments of an HLS job, keeping the other files of the session
// (the prepared burn-in subtitle).
void removeHlsOutput(const QString& directory)
{
    QDir dir(directory);
    QFile::remove(dir.filePath(playlistName));
    const QStringList segments = dir.entryList({ u"*.ts"_s }, QDir::Files);
    for (const QString& name : segments)
        QFile::remove(dir.filePath(name));
}
} // namespace

class HlsPipelineManager::LiveSession : public LiveStreamSource
{
public:
    QPointer<HlsPipelineManager> manager;
    QString inputPath;
    // The plan of the job that became ready (its encoder may be the fallback one).
    StreamingPlan plan;
    std::optional<QString> burnInSubtitle;
    QString ingestDirectory;
    std::optional<std::chrono::milliseconds> sourceDuration;
    // Set once the session is stopped: nothing is served or restarted any more.
    bool ended = false;
    // Counts the restarts; a restart whose number is no longer the latest gives up.
    quint64 restarts = 0;
    // Where on the timeline the current bridge's stream starts.
    std::chrono::milliseconds bridgeStart { 0 };

    LiveTsStreamBridge* bridge() const
    {
        return (ended || !manager) ? nullptr : manager->_liveBridge.get();
    }
    bool isClosed() const override
    {
        const LiveTsStreamBridge* current = bridge();
        return !current || current->isClosed();
    }
    std::unique_ptr<LiveChunkQueue> openClientStream() override
    {
        LiveTsStreamBridge* current = bridge();
        return current ? current->openClientStream() : nullptr;
    }
    QByteArray contentType() const override
    {
        const LiveTsStreamBridge* current = bridge();
        return current ? current->contentType() : QByteArray("video/mp2t");
    }
    std::chrono::milliseconds start() const
    {
        return std::max(plan.startPosition.value_or(std::chrono::milliseconds(0)),
            std::chrono::milliseconds(0));
    }
    std::optional<std::chrono::milliseconds> timeSeekLength() const override
    {
        if (!sourceDuration || *sourceDuration <= start())
            return std::nullopt;
        return *sourceDuration - start();
    }
    std::unique_ptr<LiveChunkQueue> openClientStreamAt(std::chrono::milliseconds at) override
    {
        LiveTsStreamBridge* current = bridge();
        if (!current || !timeSeekLength())
            return nullptr;
        // Where the current stream starts, while it still holds all it has sent (renderers
        // that ask for "npt=0-" on every request): no new job.
        if (at >= bridgeStart && at - bridgeStart < std::chrono::seconds(1)
            && current->totalBytes() <= current->headBytes())
            return current->openClientStream();
        return manager->_restartLiveSessionAt(*this, at);
    }
};

HlsPipelineManager::HlsPipelineManager(MediaBackend& backend, LocalHttpServer& server,
    const TempStorageManager& storage, QObject* parent)
    : QObject(parent)
    , _backend(backend)
    , _server(server)
    , _storage(storage)
{ }

HlsPipelineManager::~HlsPipelineManager()
{
    // The server only borrows the bridge and the segment source: never leave it a dangling
    // one, also for a session whose stopAndPurge is still under way.
    if (_currentSessionId) {
        _server.unregisterLiveStream(*_currentSessionId);
        _server.detachHlsSegmentSource(*_currentSessionId);
    }
    for (const QString& id : _endingSessionIds)
        _server.unregisterLiveStream(id);
}

QString HlsPipelineManager::newSessionId()
{
    return randomResourceId();
}

void HlsPipelineManager::_throwIfSuperseded(quint64 generation) const
{
    if (generation != _generation)
        throw CastException(
            CastErrorCode::videoPreparationFailed, u"Session superseded before it was ready"_s);
}

QCoro::Task<HlsPipelineManager::PreparedSession> HlsPipelineManager::_prepareSession(
    QString inputPath, StreamingPlan plan)
{
    QPointer<HlsPipelineManager> guard(this);
    // stopAndPurge bumps the generation before its first suspension: a start or stop that
    // comes while the old FFmpeg is still exiting changes it again, and the newer call wins.
    QCoro::Task<> stopping = stopAndPurge();
    const quint64 replaced = _generation;
    co_await std::move(stopping);
    if (!guard)
        throw CastException(CastErrorCode::videoPreparationFailed, u"Pipeline disposed"_s);
    _throwIfSuperseded(replaced);
    const quint64 generation = ++_generation;

    PreparedSession session;
    session.generation = generation;
    session.id = newSessionId();
    session.directory = co_await _storage.createSessionDirectory(session.id);
    if (!guard)
        throw CastException(CastErrorCode::videoPreparationFailed, u"Pipeline disposed"_s);
    _throwIfSuperseded(generation);
    _currentSessionId = session.id;

    if (plan.burnInSubtitlePath) {
        const QFileInfo source(*plan.burnInSubtitlePath);
        if (source.exists()) {
            const QString copy
                = QDir(session.directory).filePath(u"burn."_s + source.suffix().toLower());
            if (QFile::copy(source.filePath(), copy))
                session.burnInSubtitle = copy;
        }
    } else if (plan.burnInSubtitleStreamIndex) {
        const QString target = QDir(session.directory).filePath(u"burn.srt"_s);
        const bool extracted = co_await _backend.extractEmbeddedSubtitle(
            inputPath, target, *plan.burnInSubtitleStreamIndex);
        if (!guard)
            throw CastException(CastErrorCode::videoPreparationFailed, u"Pipeline disposed"_s);
        _throwIfSuperseded(generation);
        if (extracted)
            session.burnInSubtitle = target;
    }
    co_return session;
}

QCoro::Task<std::optional<ProbeResult>> HlsPipelineManager::_requireVideoStream(
    QString inputPath, StreamingPlan plan)
{
    QPointer<HlsPipelineManager> guard(this);
    // Counted before the probe: of two starts whose probes overlap, the later call wins
    // whichever probe ends first, and a stop meanwhile cancels both.
    const quint64 generation = ++_generation;
    // The plan was decided from a probe that found the video stream: FFprobe is not asked
    // the same question again while the cast waits.
    if (plan.hasVideoStream)
        co_return std::nullopt;
    const std::optional<ProbeResult> probe = co_await _backend.probe(inputPath);
    if (!guard)
        throw CastException(CastErrorCode::videoPreparationFailed, u"Pipeline disposed"_s);
    _throwIfSuperseded(generation);
    // A file that cannot be probed keeps its chance: FFmpeg may still read it.
    if (probe && !probe->videoCodec) {
        logger.warning(u"Aucun flux vidéo dans %1 : pas de session"_s.arg(inputPath));
        throw CastException(CastErrorCode::videoPreparationFailed,
            u"The file has no video stream: %1"_s.arg(QFileInfo(inputPath).fileName()));
    }
    co_return probe;
}

QCoro::Task<std::optional<HlsSegmentPlan>> HlsPipelineManager::_planSegments(
    QString inputPath, StreamingPlan plan, std::optional<ProbeResult> probed)
{
    QPointer<HlsPipelineManager> guard(this);
    const bool supported = co_await _backend.supportsHlsSegments();
    if (!guard || !supported)
        co_return std::nullopt;
    std::optional<ProbeResult> probe = std::move(probed);
    if (!probe) {
        probe = co_await _backend.probe(inputPath);
        if (!guard)
            co_return std::nullopt;
    }
    if (!probe || !probe->duration || probe->duration->count() <= 0) {
        logger.info(u"Durée inconnue pour %1 : playlist HLS progressive"_s.arg(inputPath));
        co_return std::nullopt;
    }
    const HlsSegmentPlan::Time duration = *probe->duration;
    // A re-encode puts its keyframes where it is told: every segment length.
    if (!plan.copyVideo)
        co_return HlsSegmentPlan::fixed(duration);
    // A copy can only cut where the source has keyframes, read from the container's index.
    const std::optional<std::vector<HlsSegmentPlan::Time>> keyframes
        = KeyframeIndexReader::read(inputPath, keyframeIndexBudget);
    std::optional<HlsSegmentPlan> segments;
    if (keyframes) {
        // The index has the container's own times; FFmpeg counts from the file's start.
        const HlsSegmentPlan::Time origin = probe->startTime.value_or(HlsSegmentPlan::Time {});
        std::vector<HlsSegmentPlan::Time> fromStart;
        fromStart.reserve(keyframes->size());
        for (const HlsSegmentPlan::Time keyframe : *keyframes)
            fromStart.push_back(keyframe - origin);
        segments = HlsSegmentPlan::fromKeyframes(std::move(fromStart), duration);
    }
    if (!segments)
        logger.info(u"Pas d'index des images clés lisible à temps dans %1 : playlist HLS "
                    "progressive"_s.arg(inputPath));
    co_return segments;
}

QCoro::Task<std::optional<HwAccelerator>> HlsPipelineManager::_fallbackTarget(StreamingPlan plan)
{
    // Copying the video involves no encoder, so another encoder cannot help.
    if (plan.copyVideo)
        co_return std::nullopt;
    const HwAccelerator target = co_await _backend.fallbackEncoder();
    if (plan.hwAccelerator == target)
        co_return std::nullopt;
    co_return target;
}

QCoro::Task<bool> HlsPipelineManager::_waitForManifestAndFirstSegment(QString directory)
{
    QPointer<HlsPipelineManager> guard(this);
    const QString playlist = QDir(directory).filePath(playlistName);
    const quint64 generation = _generation;
    // FFmpeg writes the playlist next to its segments, renaming a fresh copy into place or
    // rewriting it: watching the directory (and the playlist once it exists) wakes this wait
    // as soon as a segment is listed. The poll stays as a backstop, for a watch that could not
    // be set (no inotify left) and to notice an FFmpeg that died without writing anything.
    QFileSystemWatcher watcher;
    watcher.addPath(directory);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < readinessTimeout.count()) {
        if (generation != _generation)
            co_return false; // superseded; the caller notices
        // One completer per round, made before the look: a change during the look still
        // wakes the wait. A signal waited on directly could fire again while its wait is
        // already ending on the time-out, and QCoro 0.8 would then resume a finished wait
        // from the queued emission (a crash); a completer completes once, and goes with the
        // round.
        Completer<bool> changed;
        const auto wake = [&changed] { changed.complete(true); };
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &changed, wake);
        QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &changed, wake);

        const bool exists = QFileInfo::exists(playlist);
        if (exists) {
            if (!watcher.files().contains(playlist))
                watcher.addPath(playlist);
            bool ok = false;
            if (readTextFile(playlist, &ok).contains(u".ts"_s))
                co_return true;
        }
        // FFmpeg ended without a segment listed (an unreadable input, or a disk that took no
        // more), or says it cannot write: waiting longer cannot help.
        if (!_backend.isProcessRunning() || _lacksSpace(directory))
            co_return false;
        co_await changed.wait(readinessPollInterval);
        if (!guard)
            co_return false;
    }
    co_return false;
}

bool HlsPipelineManager::_lacksSpace(const QString& directory) const
{
    const std::optional<QString> error = _backend.lastProcessError();
    if (error && error->contains(u"No space left on device"_s, Qt::CaseInsensitive))
        return true;
    // FFmpeg's words vary with the muxer and the moment; a full disk does not.
    QStorageInfo volume(directory);
    return !_backend.isProcessRunning() && volume.isValid()
        && volume.bytesAvailable() < minimumFreeBytes;
}

QCoro::Task<> HlsPipelineManager::_failIfOutOfSpace(QString directory)
{
    if (!_lacksSpace(directory))
        co_return;
    const QString message
        = u"Not enough space in the temporary folder (%1)"_s.arg(_storage.rootPath());
    logger.warning(u"Espace insuffisant pour la session HLS dans %1"_s.arg(directory));
    co_await stopAndPurge();
    throw CastException(CastErrorCode::videoPreparationFailed, message);
}

QCoro::Task<bool> HlsPipelineManager::_waitForLiveStream(std::shared_ptr<LiveTsStreamBridge> bridge)
{
    QPointer<HlsPipelineManager> guard(this);
    const quint64 generation = _generation;
    QElapsedTimer clock;
    clock.start();
    bool exitedUnconnected = false;
    // Same verdict as the bridge's own wait, but an FFmpeg that died before connecting (an
    // unreadable input) is known to have failed now, not after the whole wait.
    while (clock.elapsed() < LiveTsStreamBridge::readinessWait.count()) {
        if (generation != _generation || bridge->isClosed())
            co_return false;
        if (bridge->isReadinessKnown()) {
            const bool ready = co_await bridge->waitForReady();
            if (!guard || !ready || !bridge->isIngestDone())
                co_return ready;
            // The feed ended before the television came: a stream that is whole is ready,
            // one whose FFmpeg died on the way is not.
            co_return co_await _feederEndedWell(generation);
        }
        // Seen on two polls in a row, so that a connection still in the accept queue when
        // the exit was noticed gets its chance.
        if (!_backend.isProcessRunning() && !bridge->hasIngest()) {
            if (exitedUnconnected)
                co_return false;
            exitedUnconnected = true;
        }
        co_await QCoro::sleepFor(readinessPollInterval);
        if (!guard)
            co_return false;
    }
    if (bridge->totalBytes() == 0)
        co_return false;
    if (!bridge->isIngestDone())
        co_return true;
    co_return co_await _feederEndedWell(generation);
}

QCoro::Task<bool> HlsPipelineManager::_feederEndedWell(quint64 generation)
{
    QPointer<HlsPipelineManager> guard(this);
    // FFmpeg closes its output a moment before it exits with its verdict.
    QElapsedTimer clock;
    clock.start();
    while (_backend.isProcessRunning() && clock.elapsed() < feederExitWait.count()) {
        co_await QCoro::sleepFor(readinessPollInterval);
        if (!guard || generation != _generation)
            co_return false;
    }
    if (_backend.lastJobFailed()) {
        logger.warning(u"FFmpeg s'est arrêté en erreur avant la lecture du flux MPEG-TS"_s);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> HlsPipelineManager::_startWithFallback(
    StreamingPlan plan, quint64 generation, const OutputStart& output)
{
    QPointer<HlsPipelineManager> guard(this);
    const auto checkAlive = [&] {
        if (!guard)
            throw CastException(CastErrorCode::videoPreparationFailed, u"Pipeline disposed"_s);
        _throwIfSuperseded(generation);
    };

    bool ready = co_await output.startAndWait(plan);
    checkAlive();

    if (!ready) {
        const std::optional<HwAccelerator> target = co_await _fallbackTarget(plan);
        checkAlive();
        if (target) {
            logger.warning(u"%1 avec %2 (%3), repli vers %4…"_s.arg(output.failureLabel,
                hwAcceleratorDisplayName(plan.hwAccelerator),
                _backend.lastProcessError().value_or(QString()),
                hwAcceleratorDisplayName(*target)));
            co_await _backend.stopCurrentProcess();
            checkAlive();
            co_await output.discardFailedAttempt();
            checkAlive();
            StreamingPlan::Changes changes;
            changes.hwAccelerator = *target;
            ready = co_await output.startAndWait(plan.copyWith(changes));
            checkAlive();
        }
    }

    if (!ready) {
        const QString message = _backend.lastProcessError().value_or(output.timeoutMessage);
        co_await stopAndPurge();
        throw CastException(CastErrorCode::videoPreparationFailed, message);
    }
}

QCoro::Task<ServedResource> HlsPipelineManager::startHlsSession(
    QString inputPath, StreamingPlan plan, std::chrono::milliseconds startPosition)
{
    QPointer<HlsPipelineManager> guard(this);
    const std::optional<ProbeResult> probed = co_await _requireVideoStream(inputPath, plan);
    const quint64 planning = _generation;
    const std::optional<HlsSegmentPlan> segments = co_await _planSegments(inputPath, plan, probed);
    if (!guard)
        throw CastException(CastErrorCode::videoPreparationFailed, u"Pipeline disposed"_s);
    _throwIfSuperseded(planning);
    const PreparedSession session = co_await _prepareSession(inputPath, plan);
    const auto checkAlive = [&] {
        if (!guard)
            throw CastException(CastErrorCode::videoPreparationFailed, u"Pipeline disposed"_s);
        _throwIfSuperseded(session.generation);
    };

    VodHlsSession* vod = nullptr;
    int firstSegment = 0;
    if (segments) {
        _vodSession = std::make_unique<VodHlsSession>(_backend, inputPath, session.directory, plan,
            session.burnInSubtitle, *segments, _vodOptions);
        vod = _vodSession.get();
        firstSegment = segments->indexAt(startPosition);
        if (!vod->writePlaylist()) {
            co_await stopAndPurge();
            throw CastException(CastErrorCode::videoPreparationFailed,
                u"Cannot write the HLS playlist in %1"_s.arg(session.directory));
        }
    }

    // A named local, not a temporary of the co_await: GCC 12 destroys such a temporary twice
    // when the awaited task throws.
    const OutputStart output { .failureLabel = u"Échec"_s,
        .timeoutMessage = u"HLS manifest generation timed out"_s,
        .startAndWait = [&](StreamingPlan attempt) -> QCoro::Task<bool> {
            bool ready = false;
            if (vod) {
                vod->setPlan(attempt);
                co_await vod->startRunAt(firstSegment);
                checkAlive();
                ready = co_await vod->waitForSegment(firstSegment, readinessTimeout);
                checkAlive();
                if (!ready && vod->cutsMisaligned()) {
                    // The index lied about the file: the growing playlist needs none.
                    logger.warning(u"Playlist HLS progressive pour %1"_s.arg(inputPath));
                    co_await _backend.stopCurrentProcess();
                    checkAlive();
                    vod->discardOutput();
                    QFile::remove(QDir(session.directory).filePath(playlistName));
                    _vodSession.reset();
                    vod = nullptr;
                }
            }
            if (!vod) {
                co_await _backend.startHls(
                    inputPath, session.directory, attempt, session.burnInSubtitle);
                checkAlive();
                ready = co_await _waitForManifestAndFirstSegment(session.directory);
            }
            checkAlive();
            if (!ready)
                co_await _failIfOutOfSpace(session.directory);
            co_return ready;
        },
        // The failed job may still list a segment as it goes down: left in place, that
        // playlist would pass the retry off as ready before the new encoder wrote a byte.
        .discardFailedAttempt = [&]() -> QCoro::Task<> {
            if (vod)
                vod->discardOutput();
            else
                removeHlsOutput(session.directory);
            co_return;
        } };
    co_await _startWithFallback(plan, session.generation, output);

    std::optional<ServedResource> served
        = _server.registerHlsSession(session.id, session.directory, vod);
    if (served)
        served->isGrowingPlaylist = vod == nullptr;
    if (!served) {
        co_await stopAndPurge();
        throw CastException(
            CastErrorCode::localNetworkUnavailable, u"Local HTTP server unavailable for HLS"_s);
    }
    logger.info(u"Flux HLS prêt : %1"_s.arg(served->url));
    if (vod)
        logger.info(u"Playlist HLS complète : %1 segments, %2 s"_s.arg(segments->count())
                        .arg(secondsText(segments->duration())));
    co_return *served;
}

QCoro::Task<ServedResource> HlsPipelineManager::startLiveTsSession(
    QString inputPath, StreamingPlan plan, std::optional<std::chrono::milliseconds> sourceDuration)
{
    QPointer<HlsPipelineManager> guard(this);
    co_await _requireVideoStream(inputPath, plan);
    const PreparedSession session = co_await _prepareSession(inputPath, plan);
    const auto checkAlive = [&] {
        if (!guard)
            throw CastException(CastErrorCode::videoPreparationFailed, u"Pipeline disposed"_s);
        _throwIfSuperseded(session.generation);
    };

    const QString contentType = plan.contentType.value_or(u"video/mp2t"_s);
    const QString ingestDirectory = co_await _storage.getProcessDirectory();
    checkAlive();
    std::shared_ptr<LiveTsStreamBridge> bridge;
    StreamingPlan readyPlan = plan;
    const auto openBridge = [&]() -> QCoro::Task<> {
        bridge = co_await LiveTsStreamBridge::create(ingestDirectory);
        checkAlive();
        bridge->setContentType(contentType);
        _liveBridge = bridge;
    };
    co_await openBridge();
    // A named local, not a temporary of the co_await: GCC 12 destroys such a temporary twice
    // when the awaited task throws.
    const OutputStart output { .failureLabel = u"Échec MPEG-TS"_s,
        .timeoutMessage = u"MPEG-TS stream startup timed out"_s,
        .startAndWait = [&](StreamingPlan attempt) -> QCoro::Task<bool> {
            readyPlan = attempt;
            co_await _backend.startLiveTs(
                inputPath, bridge->ingestUrl(), attempt, session.burnInSubtitle);
            checkAlive();
            co_return co_await _waitForLiveStream(bridge);
        },
        // A new bridge for the retry: the failed job's head must not be replayed to the
        // television.
        .discardFailedAttempt = [&]() -> QCoro::Task<> {
            co_await bridge->close();
            checkAlive();
            co_await openBridge();
        } };
    co_await _startWithFallback(plan, session.generation, output);

    auto live = std::make_shared<LiveSession>();
    live->manager = this;
    live->inputPath = inputPath;
    live->plan = readyPlan;
    live->burnInSubtitle = session.burnInSubtitle;
    live->ingestDirectory = ingestDirectory;
    live->sourceDuration = sourceDuration;
    _liveSession = live;
    std::optional<ServedResource> served = _server.registerLiveStream(session.id, live.get());
    if (!served) {
        co_await stopAndPurge();
        throw CastException(
            CastErrorCode::localNetworkUnavailable, u"Local HTTP server unavailable for MPEG-TS"_s);
    }
    served->timeSeekable = live->timeSeekLength().has_value();
    logger.info(u"Flux MPEG-TS DLNA prêt : %1"_s.arg(served->url));
    co_return *served;
}

std::unique_ptr<LiveChunkQueue> HlsPipelineManager::_restartLiveSessionAt(
    LiveSession& live, std::chrono::milliseconds start)
{
    std::shared_ptr<LiveTsStreamBridge> fresh;
    try {
        fresh = LiveTsStreamBridge::open(live.ingestDirectory);
    } catch (const std::exception& error) {
        logger.warning(
            u"Reprise du flux MPEG-TS impossible : %1"_s.arg(QString::fromUtf8(error.what())));
        return nullptr;
    }
    fresh->setContentType(QString::fromLatin1(live.contentType()));
    std::shared_ptr<LiveTsStreamBridge> previous = std::exchange(_liveBridge, fresh);
    std::unique_ptr<LiveChunkQueue> queue = fresh->openClientStream();
    ++live.restarts;
    live.bridgeStart = std::max(start, std::chrono::milliseconds(0));
    StreamingPlan plan = live.plan;
    plan.startPosition = live.start() + live.bridgeStart;
    logger.info(u"Flux MPEG-TS DLNA repris à %1 s à la demande du téléviseur"_s.arg(
        double(plan.startPosition->count()) / 1000.0));
    runDetachedTask(_feedRestartedLiveSession(_liveSession, std::move(previous), fresh, plan),
        u"Reprise du flux MPEG-TS"_s, logger);
    return queue;
}

QCoro::Task<> HlsPipelineManager::_feedRestartedLiveSession(std::shared_ptr<LiveSession> live,
    std::shared_ptr<LiveTsStreamBridge> previous, std::shared_ptr<LiveTsStreamBridge> fresh,
    StreamingPlan plan)
{
    QPointer<HlsPipelineManager> guard(this);
    const quint64 restart = live->restarts;
    // The readers of the stream that is replaced end now; the renderer that asked reads the
    // new one.
    if (previous)
        co_await previous->close();
    // A newer restart or a stop has taken over: they close this bridge.
    const auto superseded = [&] { return !guard || live->ended || restart != live->restarts; };
    if (superseded())
        co_return;
    bool ready = false;
    try {
        co_await _backend.startLiveTs(
            live->inputPath, fresh->ingestUrl(), plan, live->burnInSubtitle);
        if (superseded())
            co_return;
        ready = co_await _waitForLiveStream(fresh);
    } catch (const std::exception& error) {
        logger.warning(
            u"Reprise du flux MPEG-TS impossible : %1"_s.arg(QString::fromUtf8(error.what())));
    }
    if (superseded())
        co_return;
    if (!ready) {
        logger.warning(u"Le flux MPEG-TS repris n'a rien produit (%1)"_s.arg(
            _backend.lastProcessError().value_or(QString())));
        // Its reader gets the end of the body rather than a wait without end.
        co_await fresh->close();
    }
}

QCoro::Task<> HlsPipelineManager::stopAndPurge()
{
    QPointer<HlsPipelineManager> guard(this);
    // A start still waiting for its output must not register a session that is gone.
    ++_generation;
    // The session to end is the one running now: taken before the first suspension, so that a
    // new session started while FFmpeg is still stopping is not closed and purged with it.
    // Kept alive until the server has forgotten it: the server only borrows the bridge.
    const std::shared_ptr<LiveTsStreamBridge> bridge = std::exchange(_liveBridge, nullptr);
    const std::shared_ptr<LiveSession> live = std::exchange(_liveSession, nullptr);
    if (live)
        live->ended = true;
    const std::optional<QString> id = std::exchange(_currentSessionId, std::nullopt);
    if (id)
        _endingSessionIds.push_back(*id);
    // No more encoder runs for a request that comes meanwhile, and the server stops asking
    // the session before it goes: what is written stays served as files until unregistered.
    std::unique_ptr<VodHlsSession> vod = std::move(_vodSession);
    if (vod) {
        vod->close();
        if (id)
            _server.detachHlsSegmentSource(*id);
    }
    // The stop is asked first (a start asked after it wins), then the ingest is closed: an
    // FFmpeg held back by a paused television fails its write and exits at once instead of
    // being killed after the stop's grace time.
    QCoro::Task<> stopping = _backend.stopCurrentProcess();
    if (bridge)
        co_await bridge->close();
    try {
        co_await std::move(stopping);
    } catch (const std::exception& error) {
        logger.warning(
            u"Arrêt du processus FFmpeg impossible : %1"_s.arg(QString::fromUtf8(error.what())));
    }
    if (vod)
        vod.release()->deleteLater();
    if (!guard)
        co_return;
    if (id) {
        _server.unregisterHlsSession(*id);
        _server.unregisterLiveStream(*id);
        std::erase(_endingSessionIds, *id);
        co_await _storage.purgeSession(*id);
    }
}

QCoro::Task<std::optional<ProbeResult>> HlsPipelineManager::probeFile(QString path)
{
    co_return co_await _backend.probe(path);
}

QCoro::Task<HwAccelerator> HlsPipelineManager::detectHwAccelerator()
{
    co_return co_await _backend.detectHardwareAccelerator();
}

QCoro::Task<std::optional<QString>> HlsPipelineManager::extractEmbeddedSubtitleToWebVtt(
    QString inputPath, int streamIndex)
{
    const QString directory = co_await _storage.getProcessDirectory();
    const QString target = QDir(directory).filePath(u"sub_"_s + newSessionId() + u".vtt"_s);
    std::optional<QString> text;
    std::exception_ptr failure;
    try {
        const bool extracted
            = co_await _backend.extractEmbeddedSubtitle(inputPath, target, streamIndex);
        if (extracted) {
            bool ok = false;
            QString content = readTextFile(target, &ok);
            if (ok)
                text = std::move(content);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Also after a failure: the file must not outlive the call.
    if (QFileInfo::exists(target))
        QFile::remove(target);
    if (failure)
        std::rethrow_exception(failure);
    co_return text;
}

} // namespace lumivane
