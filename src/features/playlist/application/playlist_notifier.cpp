/*
 * Holds the playlist as one published state: operations copy the list, change the copy and hand it
 * back through setState, then ask for a save where the change belongs in the playlist file. The
 * constructor schedules the restore, and additions wait for its completer, because the restore
 * replaces the whole list. New or incomplete items go through a bounded probe queue, whose results
 * are merged by id into the list as it is by then. Work may suspend while the notifier is
 * destroyed, so coroutines that touch members after a co_await keep a QPointer to it and check it
 * first.
 */
#include "features/playlist/application/playlist_notifier.h"

#include "core/utils/logger.h"
#include "features/media_server/application/local_http_server.h"
#include "features/playlist/data/playlist_repository.h"
#include "features/playlist/data/video_folder_scan.h"
#include "features/streaming_engine/domain/media_backend.h"
#include "features/streaming_engine/domain/streaming_mode_decider.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "PlaylistNotifier" };

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A folder gives false too, since isFile accepts only regular files or links to them.
bool isExistingFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Only what follows the last dot counts: "Film.FR.MKV" gives "mkv". A name without a dot gives an
// empty string, which neither extension list contains.
QString lowerSuffix(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

// The track lies outside the video file, so it has a path and no stream index. Each call makes a
// new id, so the same file attached twice gives two distinct tracks.
MediaTrack externalSubtitleTrack(const QString& path, const QString& extension, bool isDefault)
{
    return MediaTrack { .id = newUuid(),
        .type = MediaTrackType::subtitle,
        .label = QFileInfo(path).fileName(),
        .language = std::nullopt,
        .codec = extension,
        .streamIndex = std::nullopt,
        .externalFilePath = path,
        .isDefault = isDefault };
}

// An exception_ptr cannot be inspected directly, so it is thrown again here to reach its message.
// The pointer must not be null: rethrowing a null one is undefined behaviour.
QString describeFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"erreur inconnue"_s;
    }
}
} // namespace

const QStringList& PlaylistNotifier::videoExtensions()
{
    static const QStringList extensions { u"mp4"_s, u"m4v"_s, u"mkv"_s, u"avi"_s, u"mov"_s,
        u"webm"_s, u"ts"_s, u"m2ts"_s, u"wmv"_s, u"flv"_s, u"mpg"_s, u"mpeg"_s, u"3gp"_s,
        u"ogv"_s };
    return extensions;
}

const QStringList& PlaylistNotifier::subtitleExtensions()
{
    // The order decides the preselection: with both "film.srt" and "film.vtt" beside a video, the
    // srt track comes first and becomes the default one.
    static const QStringList extensions { u"srt"_s, u"vtt"_s, u"ass"_s, u"ssa"_s };
    return extensions;
}

// A count of zero or below falls back to the number of cores, and std::max keeps at least one
// slot, without which the queue would never move.
PlaylistNotifier::PlaylistNotifier(PlaylistRepository& repository, LocalHttpServer& server,
    MediaBackend& backend, int maxConcurrentProbes, QObject* parent)
    : Notifier<PlaylistState>(build(), parent)
    , _repository(repository)
    , _server(server)
    , _backend(backend)
    , _maxConcurrentProbes(
          maxConcurrentProbes > 0 ? maxConcurrentProbes : std::max(1, QThread::idealThreadCount()))
{
    _saveTimer.setSingleShot(true);
    QObject::connect(&_saveTimer, &QTimer::timeout, this, [this] { flushPendingSave(); });
    // The restore starts from the event loop, once the constructor has returned. With this as the
    // context object, the call is dropped if the notifier is destroyed before then.
    QTimer::singleShot(0, this, [this] { _runRestore(); });
}

PlaylistNotifier::~PlaylistNotifier()
{
    // The registry disposes of the notifier at the orderly exit: no change is left unwritten.
    // The completer goes with this object uncompleted, so the operations waiting for the write
    // resume on a later turn, once this object is gone (their guards then stop them), never
    // from inside this destructor.
    _saveTimer.stop();
    if (std::exchange(_pendingSave, nullptr))
        _repository.write(state().items);
}

// Runs while the base class is being initialised, before the members declared here exist, so it
// must stay static and read none of them.
PlaylistState PlaylistNotifier::build()
{
    return PlaylistState {
        .items = {}, .activeItemId = std::nullopt, .autoplay = true, .isLoading = true
    };
}

// Started from a timer with nobody awaiting it, so an exception has to end here to be reported.
// Nothing after the co_await touches the notifier, hence no guard.
QCoro::Task<> PlaylistNotifier::_runRestore()
{
    try {
        co_await _restorePersistedPlaylist();
    } catch (const std::exception& e) {
        logger.warning(
            u"Échec de la restauration de la playlist : %1"_s.arg(QString::fromUtf8(e.what())));
    } catch (...) {
        logger.warning(u"Échec de la restauration de la playlist"_s);
    }
}

QCoro::Task<> PlaylistNotifier::_restorePersistedPlaylist()
{
    QPointer<PlaylistNotifier> guard(this);
    // Kept aside rather than thrown on at once, so that the completer below is completed on the
    // failure path too.
    std::exception_ptr failure;
    try {
        const PlaylistRepository::Restored restored = co_await _repository.restore();
        if (!guard)
            co_return;
        const QList<MediaItem>& loaded = restored.items;
        QStringList paths;
        for (const MediaItem& item : loaded)
            paths.append(item.filePath);
        // The answers come back in the order of the paths, so present and loaded share their
        // indexes in the loop below.
        const QList<bool> present = co_await _existingFiles(paths);
        if (!guard)
            co_return;
        // A file that is not there now (a network disk asleep, a USB disk unplugged) keeps
        // its place, marked: the user added it, and only the user removes it.
        QList<MediaItem> restoredItems;
        for (qsizetype i = 0; i < loaded.size(); ++i) {
            const MediaItem& item = loaded.at(i);
            _server.registerMediaFile(item.id, item.filePath);
            restoredItems.append(
                present.value(i) ? item : item.withProblem(MediaItemProblem::fileNotFound));
        }
        // Told together with the list it is about.
        _repairNoticePending = restored.droppedItems > 0;
        // Fields left unset keep their current value, which is why emptying the active item takes
        // a flag of its own. The first item becomes active, as the selection is not part of what
        // the repository writes.
        PlaylistState::Changes changes { .items = restoredItems, .isLoading = false };
        if (restoredItems.isEmpty())
            changes.clearActiveItem = true;
        else
            changes.activeItemId = restoredItems.first().id;
        setState(state().copyWith(changes));
        // Only after setState: _startQueuedProbes drops ids that are not in the published list, so
        // probes queued earlier would be lost.
        for (const MediaItem& item : restoredItems) {
            // Items saved before the probe recorded the pixel format are probed again: the
            // plan for a receiver may depend on it.
            if (item.isCastable() && _needsProbe(item))
                _enqueueProbe(item.id, item.filePath);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Completed after a failure as well, and before the exception goes on: additions waiting for
    // the restore would otherwise stay suspended.
    if (guard)
        _restoreCompleter.complete(true);
    if (failure)
        std::rethrow_exception(failure);
}

// Files that are missing or have another extension are skipped silently and do not count in the
// result. The list is read only after the restore and the folder scans, since it may change during
// both.
QCoro::Task<int> PlaylistNotifier::addFilesFromPaths(QStringList paths, bool selectOpened)
{
    QPointer<PlaylistNotifier> guard(this);
    if (!_restoreCompleter.isCompleted()) {
        co_await _restoreCompleter.wait(std::chrono::milliseconds(-1));
        if (!guard)
            co_return 0;
    }
    paths = co_await _withFoldersExpanded(std::move(paths));
    if (!guard)
        co_return 0;

    // Paths are compared as text, so two spellings of the same file count as two files. Paths
    // added below join the set, which catches repeats within one call.
    QSet<QString> knownPaths;
    for (const MediaItem& item : state().items)
        knownPaths.insert(item.filePath);
    QList<MediaItem> newItems;
    std::optional<QString> openedId;

    for (const QString& path : paths) {
        if (!isExistingFile(path))
            continue;
        const QString extension = lowerSuffix(path);
        if (!videoExtensions().contains(extension))
            continue;
        if (knownPaths.contains(path)) {
            // A path repeated within this call already gave the opened id when it was added.
            if (!openedId) {
                for (const MediaItem& item : state().items) {
                    if (item.filePath == path) {
                        openedId = item.id;
                        break;
                    }
                }
            }
            continue;
        }

        const qint64 size = QFileInfo(path).size();
        const QString id = newUuid();
        const QList<MediaTrack> sidecars = co_await _findSidecarSubtitles(path);
        if (!guard)
            co_return 0;
        // The streaming mode is a first guess from the extension, replaced once a probe succeeds.
        // The title drops only the last suffix: "Film.2020.mkv" becomes "Film.2020".
        MediaItem item { .id = id,
            .filePath = path,
            .title = QFileInfo(path).completeBaseName(),
            .fileSizeBytes = size,
            .duration = std::nullopt,
            .width = std::nullopt,
            .height = std::nullopt,
            .videoCodec = std::nullopt,
            .audioCodec = std::nullopt,
            .streamingMode = (extension == u"mp4"_s || extension == u"m4v"_s)
                ? StreamingMode::directPlay
                : StreamingMode::remux,
            .audioTracks = {},
            .subtitleTracks = sidecars,
            .selectedAudioTrackId = std::nullopt,
            .selectedSubtitleTrackId
            = sidecars.isEmpty() ? std::nullopt : std::optional<QString>(sidecars.first().id),
            .burnInSubtitles = false };

        // Registered before the item is published, so whoever reacts to the new state finds the id
        // already known to the server.
        _server.registerMediaFile(id, path);
        newItems.append(item);
        knownPaths.insert(path);
        if (!openedId)
            openedId = id;
    }

    const PlaylistState current = state();
    if (!newItems.isEmpty()) {
        const QList<MediaItem> items = current.items + newItems;
        // The opened file wins, then the item already active, then the first of the list. Adding B
        // to a list where A is active keeps A active, unless selectOpened is set.
        QString activeId;
        if (selectOpened && openedId)
            activeId = *openedId;
        else if (current.activeItemId)
            activeId = *current.activeItemId;
        else
            activeId = items.first().id;
        setState(current.copyWith({ .items = items, .activeItemId = activeId }));
        // The probes need not wait for the file: each result is saved in its turn.
        for (const MediaItem& item : newItems)
            _enqueueProbe(item.id, item.filePath);
        co_await _save();
        if (!guard)
            co_return 0;
        co_return static_cast<int>(newItems.size());
    }

    // Nothing was added, but an opened file that was already listed can still become active. No
    // save is needed: the repository is given only the items.
    if (selectOpened && openedId && openedId != current.activeItemId)
        setState(current.copyWith({ .activeItemId = *openedId }));
    co_return 0;
}

// Order is kept: for "a.mkv", a folder and "b.mkv", the folder's videos land between the two
// files. Paths that are not folders, missing ones included, pass through for the caller to filter.
QCoro::Task<QStringList> PlaylistNotifier::_withFoldersExpanded(QStringList paths)
{
    QStringList expanded;
    for (const QString& path : std::as_const(paths)) {
        if (!QFileInfo(path).isDir()) {
            expanded.append(path);
            continue;
        }
        // Off the event loop: a large folder, or one on a slow disk, takes a while to read.
        QFuture<QStringList> scan = QtConcurrent::run(
            [path, extensions = videoExtensions()] { return scanVideoFolder(path, extensions); });
        const QStringList videos = co_await scan;
        expanded += videos;
    }
    co_return expanded;
}

QCoro::Task<QList<bool>> PlaylistNotifier::_existingFiles(QStringList paths)
{
    if (paths.isEmpty())
        co_return QList<bool> {};
    // The paths are copied into the lambda because it runs on a pool thread, where it must not
    // touch the notifier or its state.
    QFuture<QList<bool>> check = QtConcurrent::run([paths] {
        QList<bool> present;
        present.reserve(paths.size());
        for (const QString& path : paths)
            present.append(isExistingFile(path));
        return present;
    });
    co_return co_await check;
}

QCoro::Task<> PlaylistNotifier::recheckFiles()
{
    QPointer<PlaylistNotifier> guard(this);
    if (!_restoreCompleter.isCompleted())
        co_return;
    QStringList ids;
    QStringList paths;
    for (const MediaItem& item : state().items) {
        if (item.problem == MediaItemProblem::fileNotFound) {
            ids.append(item.id);
            paths.append(item.filePath);
        }
    }
    if (ids.isEmpty())
        co_return;
    const QList<bool> present = co_await _existingFiles(paths);
    if (!guard)
        co_return;
    // The list may have changed during the check, so the answers are turned into a set of ids and
    // matched against the current list, not applied by position.
    QSet<QString> back;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (present.value(i))
            back.insert(ids.at(i));
    }
    QList<MediaItem> items = state().items;
    QList<MediaItem> returned;
    for (MediaItem& item : items) {
        if (item.problem == MediaItemProblem::fileNotFound && back.contains(item.id)) {
            item = item.withProblem(std::nullopt);
            returned.append(item);
        }
    }
    if (returned.isEmpty())
        co_return;
    setState(state().copyWith({ .items = items }));
    // After setState, because the queue accepts only listed ids.
    for (const MediaItem& item : std::as_const(returned)) {
        _server.registerMediaFile(item.id, item.filePath);
        if (_needsProbe(item))
            _enqueueProbe(item.id, item.filePath);
    }
}

QCoro::Task<std::optional<MediaItem>> PlaylistNotifier::recheckItem(QString id)
{
    QPointer<PlaylistNotifier> guard(this);
    std::optional<MediaItem> item = itemById(id);
    if (!item)
        co_return std::nullopt;
    const QString path = item->filePath;
    const QStringList paths { path };
    const QList<bool> present = co_await _existingFiles(paths);
    if (!guard)
        co_return std::nullopt;
    // Looked up again after the wait. If the item is gone or now has another path, the answer
    // about the old path says nothing about it and the item is returned as it stands.
    item = itemById(id);
    if (!item || item->filePath != path)
        co_return item;
    if (!present.value(0)) {
        // Already marked means no change, so no new state is published.
        if (item->problem != MediaItemProblem::fileNotFound)
            setState(state().copyWith({ .items = _mapItem(id, [](const MediaItem& listed) {
                return listed.withProblem(MediaItemProblem::fileNotFound);
            }) }));
        co_return itemById(id);
    }
    // Back, or unreadable when last probed: FFprobe decides again, now.
    if (item->problem || _needsProbe(*item)) {
        // The mark is cleared before the probe, because a probe that cannot run for lack of
        // FFprobe leaves the item untouched, and it would go on being shown as missing.
        if (item->problem == MediaItemProblem::fileNotFound) {
            _server.registerMediaFile(id, path);
            setState(state().copyWith({ .items = _mapItem(id, [](const MediaItem& listed) {
                return listed.withProblem(std::nullopt);
            }) }));
        }
        // Awaited directly and not queued: a cast is waiting for the answer, so it neither waits
        // for a slot nor counts in _runningProbes.
        const bool applied = co_await _probeAndApply(id, path);
        if (!guard)
            co_return std::nullopt;
        // The write is only scheduled, so the caller gets the item without waiting for the file.
        if (applied)
            _requestSave();
    }
    co_return itemById(id);
}

std::optional<MediaItem> PlaylistNotifier::itemById(const QString& id) const
{
    for (const MediaItem& item : state().items) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

bool PlaylistNotifier::_needsProbe(const MediaItem& item)
{
    return !item.duration || !item.videoCodec || !item.videoPixelFormat;
}

// Looks for the exact stem only: "Film.2020.mkv" matches "Film.2020.srt" but not
// "Film.2020.fr.srt". The first file found is the default track, as the list is still empty when
// its flag is worked out.
QCoro::Task<QList<MediaTrack>> PlaylistNotifier::_findSidecarSubtitles(QString videoPath)
{
    const QFileInfo video(videoPath);
    const QDir directory = video.dir();
    const QString stem = video.completeBaseName();
    QList<MediaTrack> tracks;
    for (const QString& extension : subtitleExtensions()) {
        const QString candidate = directory.filePath(stem + u'.' + extension);
        if (isExistingFile(candidate))
            tracks.append(externalSubtitleTrack(candidate, extension, tracks.isEmpty()));
    }
    co_return tracks;
}

void PlaylistNotifier::_enqueueProbe(const QString& id, const QString& path)
{
    _probeQueue.emplace_back(id, path);
    _startQueuedProbes();
}

// Called when a probe is queued and when one ends. With two slots and five probes waiting, two
// start and three stay until a slot is given back.
void PlaylistNotifier::_startQueuedProbes()
{
    while (_runningProbes < _maxConcurrentProbes && !_probeQueue.empty()) {
        // A copy, not a reference: pop_front destroys the queue's own pair, while the strings are
        // still needed below.
        const auto [id, path] = _probeQueue.front();
        _probeQueue.pop_front();
        // An item removed while its probe waited is not worth an ffprobe run.
        if (!_isListed(id))
            continue;
        // Counted before the call, since the coroutine runs at once up to its first suspension and
        // gives the slot back itself when it ends.
        ++_runningProbes;
        _runQueuedProbe(id, path);
    }
}

// Any exception is caught, because one that escaped would skip the decrement and lose the slot for
// good. The strings are taken by value so that they live as long as the suspended coroutine.
QCoro::Task<> PlaylistNotifier::_runQueuedProbe(QString id, QString path)
{
    QPointer<PlaylistNotifier> guard(this);
    std::exception_ptr failure;
    bool applied = false;
    try {
        applied = co_await _probeAndApply(id, path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    if (failure)
        logger.warning(u"Échec de l'analyse de %1 : %2"_s.arg(path, describeFailure(failure)));
    // The slot is free as soon as FFprobe is done: the save goes with the next write.
    --_runningProbes;
    _startQueuedProbes();
    if (applied)
        _requestSave();
    Q_EMIT _probeActivity.changed();
}

// Unlike a queued probe, this one takes no slot, and it ends only after the updated list has been
// written.
QCoro::Task<> PlaylistNotifier::_probeAndUpdateItem(QString id, QString path)
{
    QPointer<PlaylistNotifier> guard(this);
    const bool applied = co_await _probeAndApply(id, path);
    if (guard && applied)
        co_await _save();
}

// True means there is probe data to save, even for a file without a video stream. False covers a
// destroyed notifier, missing tools and an unreadable or vanished file, whose marks are not
// stored.
QCoro::Task<bool> PlaylistNotifier::_probeAndApply(QString id, QString path)
{
    QPointer<PlaylistNotifier> guard(this);
    const std::optional<ProbeResult> probe = co_await _backend.probe(path);
    if (!guard)
        co_return false;
    if (!probe) {
        // Not the file's fault when FFprobe itself is missing; a file gone meanwhile is
        // missing rather than unreadable.
        const bool toolsAvailable = co_await _backend.isAvailable();
        if (!guard || !toolsAvailable)
            co_return false;
        const QStringList paths { path };
        const QList<bool> present = co_await _existingFiles(paths);
        if (!guard)
            co_return false;
        const MediaItemProblem problem
            = present.value(0) ? MediaItemProblem::notMediaFile : MediaItemProblem::fileNotFound;
        logger.warning(u"%1 n'est pas un fichier média lisible"_s.arg(path));
        setState(state().copyWith({ .items = _mapItem(id, [problem](const MediaItem& item) {
            return item.withProblem(problem);
        }) }));
        co_return false;
    }
    const std::optional<MediaItemProblem> problem
        = probe->videoCodec ? std::nullopt : std::optional(MediaItemProblem::noVideoStream);
    if (problem)
        logger.warning(u"Aucun flux vidéo dans %1"_s.arg(path));
    // The probe data goes in first because the mode is decided from the item that carries it. An
    // empty problem clears an earlier mark. An item removed during the probe matches nothing and
    // is not brought back.
    const QList<MediaItem> items = _mapItem(id, [&probe, problem](const MediaItem& item) {
        return _withDecidedMode(probe->applyTo(item)).withProblem(problem);
    });
    setState(state().copyWith({ .items = items }));
    co_return true;
}

bool PlaylistNotifier::_isListed(const QString& id) const
{
    return std::any_of(state().items.cbegin(), state().items.cend(),
        [&id](const MediaItem& item) { return item.id == id; });
}

void PlaylistNotifier::selectItem(const QString& id)
{
    if (_isListed(id))
        setState(state().copyWith({ .activeItemId = id }));
}

std::optional<MediaItem> PlaylistNotifier::selectNext()
{
    const PlaylistState& current = state();
    const int index = current.activeIndex();
    if (current.items.isEmpty() || index == -1 || index == current.items.size() - 1)
        return std::nullopt;
    // Copied before setState, which replaces the list this item comes from.
    const MediaItem next = current.items.at(index + 1);
    setState(current.copyWith({ .activeItemId = next.id }));
    return next;
}

std::optional<MediaItem> PlaylistNotifier::selectPrevious()
{
    const PlaylistState& current = state();
    const int index = current.activeIndex();
    // Covers both the first item (0) and no active item (-1).
    if (current.items.isEmpty() || index <= 0)
        return std::nullopt;
    const MediaItem previous = current.items.at(index - 1);
    setState(current.copyWith({ .activeItemId = previous.id }));
    return previous;
}

void PlaylistNotifier::toggleAutoplay()
{
    setState(state().copyWith({ .autoplay = !state().autoplay }));
}

QCoro::Task<> PlaylistNotifier::reorder(int oldIndex, int newIndex)
{
    QList<MediaItem> items = state().items;
    const int count = static_cast<int>(items.size());
    if (oldIndex < 0 || oldIndex >= count || newIndex < 0 || newIndex >= count
        || oldIndex == newIndex)
        co_return;
    // The target index applies to the list after the removal: moving 0 to 2 in A B C D leaves B C
    // D, then gives B C A D. Moving to the last index inserts at the end of the shortened list,
    // which is valid.
    const MediaItem moved = items.takeAt(oldIndex);
    items.insert(newIndex, moved);
    co_await _publishAndSave(items);
}

// Probes for the item need no cancelling: a queued one is dropped when its turn comes, and the
// result of a running one finds no item to change.
QCoro::Task<> PlaylistNotifier::removeItem(QString id)
{
    // A copy, which keeps the iterator found below valid whatever happens to the published state.
    const PlaylistState current = state();
    const auto found = std::find_if(current.items.cbegin(), current.items.cend(),
        [&id](const MediaItem& item) { return item.id == id; });
    if (found == current.items.cend())
        co_return;
    const int position = static_cast<int>(found - current.items.cbegin());
    _server.unregisterMediaFile(id);
    QList<MediaItem> items = current.items;
    items.removeAt(position);

    PlaylistState::Changes changes { .items = items };
    // The item that slides into the gap becomes active, or the new last one. In A B C, removing
    // active B gives C (index 1), and removing active C gives min(2, 1), so B.
    if (current.activeItemId == id) {
        if (items.isEmpty())
            changes.clearActiveItem = true;
        else
            changes.activeItemId
                = items.at(std::min(position, static_cast<int>(items.size()) - 1)).id;
    }
    setState(current.copyWith(changes));
    co_await _save();
}

QCoro::Task<> PlaylistNotifier::clear()
{
    for (const MediaItem& item : state().items)
        _server.unregisterMediaFile(item.id);
    // Running probes are left to finish and give their slots back; only the waiting ones are
    // dropped.
    _probeQueue.clear();
    setState(state().copyWith({ .items = QList<MediaItem> {}, .clearActiveItem = true }));
    co_await _save();
}

// The track id is stored without being checked against the item's tracks. The mode is decided
// again on the changed item, so that the decision sees the new choice.
QCoro::Task<> PlaylistNotifier::selectAudioTrack(QString itemId, QString trackId)
{
    const QList<MediaItem> items = _mapItem(itemId, [&trackId](const MediaItem& item) {
        return _withDecidedMode(item.copyWith({ .selectedAudioTrackId = trackId }));
    });
    co_await _publishAndSave(items);
}

QCoro::Task<> PlaylistNotifier::selectSubtitleTrack(QString itemId, std::optional<QString> trackId)
{
    const QList<MediaItem> items = _mapItem(itemId, [&trackId](const MediaItem& item) {
        // Choosing a track leaves burn-in as it was; only turning subtitles off resets it.
        MediaItem::Changes changes;
        if (trackId) {
            changes.selectedSubtitleTrackId = trackId;
        } else {
            changes.clearSelectedSubtitleTrack = true;
            changes.burnInSubtitles = false;
        }
        return _withDecidedMode(item.copyWith(changes));
    });
    co_await _publishAndSave(items);
}

QCoro::Task<> PlaylistNotifier::setBurnInSubtitles(QString itemId, bool value)
{
    const QList<MediaItem> items = _mapItem(itemId, [value](const MediaItem& item) {
        return _withDecidedMode(item.copyWith({ .burnInSubtitles = value }));
    });
    co_await _publishAndSave(items);
}

QCoro::Task<> PlaylistNotifier::attachExternalSubtitle(QString itemId, QString path)
{
    if (!isExistingFile(path))
        co_return;
    const QString extension = lowerSuffix(path);
    if (!subtitleExtensions().contains(extension))
        co_return;
    // Built once, outside the change, so that the id in the track list and the selected id are the
    // same. A file of another type, or a missing one, has already been ignored above.
    const MediaTrack track = externalSubtitleTrack(path, extension, false);
    const QList<MediaItem> items = _mapItem(itemId, [&track](const MediaItem& item) {
        QList<MediaTrack> subtitles = item.subtitleTracks;
        subtitles.append(track);
        return item.copyWith({ .subtitleTracks = subtitles, .selectedSubtitleTrackId = track.id });
    });
    co_await _publishAndSave(items);
}

QCoro::Task<> PlaylistNotifier::setResumePosition(
    QString itemId, std::optional<std::chrono::milliseconds> position)
{
    // Without this check, an unknown id would still publish and write an unchanged list.
    if (!_isListed(itemId))
        co_return;
    const QList<MediaItem> items = _mapItem(itemId, [&position](const MediaItem& item) {
        // Only an absent position clears the stored one; a position of 0 ms is present and is
        // stored as such.
        return position ? item.copyWith({ .resumePosition = *position })
                        : item.copyWith({ .clearResumePosition = true });
    });
    co_await _publishAndSave(items);
}

// The items must come from the current state with no co_await in between, or a change made
// meanwhile would be overwritten.
QCoro::Task<> PlaylistNotifier::_publishAndSave(QList<MediaItem> items)
{
    setState(state().copyWith({ .items = std::move(items) }));
    co_await _save();
}

QCoro::Task<> PlaylistNotifier::_save()
{
    // The wait holds the completer's shared state, not the completer: a notifier destroyed
    // meanwhile writes the list and drops the completer, which ends the wait on a later turn.
    QCoro::Task<std::optional<bool>> written = _requestSave()->wait(std::chrono::milliseconds(-1));
    // Awaited in a statement of its own, once the temporary shared_ptr from _requestSave is gone.
    // In a single expression it would live in the suspended coroutine and keep the completer alive
    // after the notifier dropped it, so the wait would not end.
    co_await std::move(written);
}

std::shared_ptr<Completer<bool>> PlaylistNotifier::_requestSave()
{
    // While a save is pending, further calls share its completer and leave the timer alone, so a
    // steady stream of changes cannot keep pushing the write back.
    if (!_pendingSave) {
        _pendingSave = std::make_shared<Completer<bool>>();
        // The first change after a quiet spell is written on the next turn of the event
        // loop (so that the changes of one turn make one write); later ones wait for the
        // end of the delay that follows the last write, and go out together.
        const qint64 sinceLastWrite
            = _lastWrite.isValid() ? _lastWrite.elapsed() : qint64(saveDelay.count());
        // With a delay of 250 ms, a write 100 ms ago leaves 150 ms to wait; one 400 ms ago would
        // give -150, raised to 0. Before the first write, the elapsed time is taken as the full
        // delay, which also gives 0.
        _saveTimer.start(int(std::max<qint64>(0, saveDelay.count() - sinceLastWrite)));
    }
    return _pendingSave;
}

void PlaylistNotifier::flushPendingSave()
{
    _saveTimer.stop();
    // Taken out of the member first, so that a change requested from here on gets a completer and
    // a write of its own. The local pointer keeps this one alive until it is completed.
    const std::shared_ptr<Completer<bool>> pending = std::exchange(_pendingSave, nullptr);
    if (!pending)
        return;
    // Written in one go on the event loop: at most one write is ever under way, and it
    // always carries the list as it is now, every change made so far included.
    _repository.write(state().items);
    // Started after the write, so the delay is counted from its end and a slow write does not use
    // it up.
    _lastWrite.start();
    pending->complete(true);
}

// Works on a copy, so nothing is visible until the caller publishes the result. An unknown id
// gives back an equal list. The change is run before this returns, which lets callers capture
// their locals by reference.
template <class Change>
QList<MediaItem> PlaylistNotifier::_mapItem(const QString& itemId, Change change) const
{
    QList<MediaItem> items = state().items;
    for (MediaItem& item : items) {
        if (item.id == itemId)
            item = change(item);
    }
    return items;
}

// The decision reads the item as passed, so callers apply their change first and call this on the
// result.
MediaItem PlaylistNotifier::_withDecidedMode(const MediaItem& item)
{
    return item.copyWith({ .streamingMode = StreamingModeDecider::decide(item).mode });
}

} // namespace lumivane
