#pragma once

#include "core/utils/completer.h"
#include "core/utils/notifier.h"
#include "domain/media_item.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace lumivane {

class LocalHttpServer;
class MediaBackend;
class PlaylistRepository;

// Owns the playlist: restores it from the playlist file at start, adds video files with the
// subtitle files lying beside them, probes new files and fills in what the probe learned,
// keeps the active item, and saves the whole list after changes. Every item in the list is
// registered with the local server under its id.
//
// Saves are coalesced: a change is written on the next turn of the event loop, or, when the
// file was written less than saveDelay ago, at the end of that delay together with every
// change made meanwhile; a thousand probe results make a handful of writes, not a thousand.
// The file is replaced atomically, so a crash at any moment leaves the previous or a newer
// complete list; flushPendingSave writes at once (the orderly exit, before a cast).
class PlaylistNotifier : public Notifier<PlaylistState>
{
public:
    // Compared in lower case, without the dot; "mp4" and "m4v" start as direct play.
    static const QStringList& videoExtensions();
    // In the order a video's sidecar files are looked for.
    static const QStringList& subtitleExtensions();

    static constexpr std::chrono::milliseconds saveDelay { 250 };

    // `maxConcurrentProbes` bounds the ffprobe runs in flight; 0 means one per core.
    PlaylistNotifier(PlaylistRepository& repository, LocalHttpServer& server, MediaBackend& backend,
        int maxConcurrentProbes = 0, QObject* parent = nullptr);
    // Writes what is still pending.
    ~PlaylistNotifier() override;

    // The initial record: empty, autoplay on, loading.
    static PlaylistState build();

    // Waits for the restore, then adds the existing, accepted and not yet listed files in
    // the order given, a folder standing for the videos under it (scanVideoFolder: accepted
    // extensions, natural name order, bounded depth and count, no link out of it); returns
    // how many were added. With `selectOpened`, the first accepted path (new or already
    // listed) becomes the active item.
    QCoro::Task<int> addFilesFromPaths(QStringList paths, bool selectOpened = false);

    void selectItem(const QString& id);
    // The newly active item; nothing (and no change) at the end of the list. No wrap-around.
    std::optional<MediaItem> selectNext();
    std::optional<MediaItem> selectPrevious();
    // The item with this id as listed now.
    std::optional<MediaItem> itemById(const QString& id) const;
    void toggleAutoplay();

    // Moves the item at `oldIndex` so that it ends up at `newIndex`.
    QCoro::Task<> reorder(int oldIndex, int newIndex);
    QCoro::Task<> removeItem(QString id);
    QCoro::Task<> clear();
    QCoro::Task<> selectAudioTrack(QString itemId, QString trackId);
    // Nothing turns subtitles off, and burn-in with them.
    QCoro::Task<> selectSubtitleTrack(QString itemId, std::optional<QString> trackId);
    QCoro::Task<> setBurnInSubtitles(QString itemId, bool value);
    QCoro::Task<> attachExternalSubtitle(QString itemId, QString path);
    // Where the next cast of the item starts (nothing: from the start). Saved like any other
    // change; an item no longer listed is left alone.
    QCoro::Task<> setResumePosition(
        QString itemId, std::optional<std::chrono::milliseconds> position);

    // Looks again for the files marked fileNotFound (off the event loop: a sleeping network
    // disk may take seconds to answer): one that is back is castable again (and probed if it
    // never was). The window asks when the playlist is shown again. Nothing is saved: the
    // marks are not part of the playlist file. A file that goes away during the run is found
    // out when it is cast (recheckItem).
    QCoro::Task<> recheckFiles();
    // The item as it can be cast now, asked before a cast: its file looked for again, and a
    // file that came back or that FFprobe could not read before probed again. Nothing when
    // the item is no longer listed.
    QCoro::Task<std::optional<MediaItem>> recheckItem(QString id);

    // Given once the persisted playlist has been restored, or the restore has failed.
    bool isRestoreCompleted() const { return _restoreCompleter.isCompleted(); }
    // The restored file had items that could not be read and were left out; the window says
    // so once, then acknowledges it.
    bool isRepairNoticePending() const { return _repairNoticePending; }
    void acknowledgeRepairNotice() { _repairNoticePending = false; }
    // Probes running now and waiting for a free slot.
    int runningProbeCount() const { return _runningProbes; }
    int queuedProbeCount() const { return static_cast<int>(_probeQueue.size()); }
    int maxConcurrentProbes() const { return _maxConcurrentProbes; }
    // Reports changed() each time a probe ends, after the counts above have followed (a
    // probe's result reaches the state before its probe counts as ended).
    NotifierBase& probeActivity() { return _probeActivity; }
    // A change not yet written to the playlist file.
    bool hasPendingSave() const { return _pendingSave != nullptr; }
    // Writes the pending change now, if any; the operations waiting for it resume.
    void flushPendingSave();

    QCoro::Task<> _restorePersistedPlaylist();
    QCoro::Task<> _probeAndUpdateItem(QString id, QString path);
    static QCoro::Task<QList<MediaTrack>> _findSidecarSubtitles(QString videoPath);
    static QCoro::Task<QStringList> _withFoldersExpanded(QStringList paths);
    // Whether each path is a regular file now, answered off the event loop.
    static QCoro::Task<QList<bool>> _existingFiles(QStringList paths);

private:
    QCoro::Task<> _runRestore();
    // Probes wait here so that adding many files never starts more ffprobe processes than
    // the machine has cores.
    void _enqueueProbe(const QString& id, const QString& path);
    void _startQueuedProbes();
    QCoro::Task<> _runQueuedProbe(QString id, QString path);

    // Probes the file and applies the result to the then-current list; false when the probe
    // gave nothing (the item is then marked as unreadable, unless FFprobe itself is missing).
    QCoro::Task<bool> _probeAndApply(QString id, QString path);
    // Publishes `items` (the active item unchanged) and saves them.
    QCoro::Task<> _publishAndSave(QList<MediaItem> items);
    // Completes once the current list has been written.
    QCoro::Task<> _save();
    // Schedules the write of the current list; the result completes when it is done.
    std::shared_ptr<Completer<bool>> _requestSave();
    // The items with `change` applied to the one whose id is `itemId`.
    template <class Change> QList<MediaItem> _mapItem(const QString& itemId, Change change) const;
    static MediaItem _withDecidedMode(const MediaItem& item);
    // Never probed, or probed before the probe recorded everything the plan reads.
    static bool _needsProbe(const MediaItem& item);
    bool _isListed(const QString& id) const;

    PlaylistRepository& _repository;
    LocalHttpServer& _server;
    MediaBackend& _backend;
    Completer<bool> _restoreCompleter;
    bool _repairNoticePending = false;
    int _maxConcurrentProbes;
    int _runningProbes = 0;
    std::deque<std::pair<QString, QString>> _probeQueue;
    NotifierBase _probeActivity;
    QTimer _saveTimer;
    QElapsedTimer _lastWrite;
    std::shared_ptr<Completer<bool>> _pendingSave;
};

} // namespace lumivane
