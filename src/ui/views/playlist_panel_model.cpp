/*
 * Builds the playlist panel's rows from the playlist, the casting session and the thumbnails, and
 * turns taps, moves, drops and picked files into calls on the playlist or the session. Source
 * changes arrive through the model's own changed signal, which refreshes the rows and checks for a
 * pending repair notice. Files enter in two ways: a drop is added straight away, while picking
 * goes from beginPicking through markImporting to finishPicking and stays busy until _resetBusy.
 */
#include "ui/views/playlist_panel_model.h"

#include "core/registry/service_registry.h"
#include "core/utils/detached_task.h"
#include "core/utils/formatters.h"
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/playlist/application/playlist_notifier.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "features/playlist/application/thumbnail_service_providers.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "PlaylistPanel" };

// Keeps the order of the local files and silently leaves out other URLs, such as a link dragged
// from a web page; the result may be empty.
QStringList localPaths(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}
} // namespace

PlaylistPanelModel::PlaylistPanelModel(QObject* parent)
    : PlaylistPanelModel(UiViewModel::registry(), parent)
{ }

PlaylistPanelModel::PlaylistPanelModel(ServiceRegistry& registry, QObject* parent)
    : UiViewModel(registry, parent)
{
    watch(registry.read(playlistProvider));
    watch(registry.read(playbackSessionProvider));
    watch(registry.read(discoveryProvider));
    // A picture that appears redraws its row.
    QObject::connect(&registry.read(thumbnailServiceProvider), &ThumbnailService::thumbnailChanged,
        this, &UiViewModel::changed);
    // On every change of the playlist, the session, the pictures or the language (the details
    // line's units); rows that show nothing new are left alone.
    connect(this, &UiViewModel::changed, this, &PlaylistPanelModel::_refreshRows);
    // The connection above reacts only to later changes, so the rows are filled once by hand.
    _refreshRows();
    // Once, whichever panel sees it first, when the restored list had to be repaired.
    QObject::connect(this, &UiViewModel::changed, this, &PlaylistPanelModel::_announceRepair);
    // Waits for the event loop, because a message emitted inside the constructor would come before
    // the view could connect to it.
    QTimer::singleShot(0, this, &PlaylistPanelModel::_announceRepair);
}

void PlaylistPanelModel::_refreshRows()
{
    const PlaylistState& playlist = services().read(playlistProvider).state();
    const CastSessionState& session = services().read(playbackSessionProvider).state();
    // The four states in which a cast is under way. In the others no active media id is passed on,
    // so a finished or failed cast does not leave its row marked as playing.
    const bool sessionActive = session.status == CastPlaybackStatus::connecting
        || session.status == CastPlaybackStatus::buffering
        || session.status == CastPlaybackStatus::playing
        || session.status == CastPlaybackStatus::paused;
    const ThumbnailService& thumbnails = services().read(thumbnailServiceProvider);
    _rows.update(
        playlist.items, playlist.activeItemId, sessionActive ? session.activeMediaId : std::nullopt,
        texts().fileSizeUnits(),
        [&thumbnails](const QString& id) { return thumbnails.thumbnailUrlFor(id); },
        [this](MediaItemProblem problem) { return texts().itemProblem(problem); });
}

void PlaylistPanelModel::_announceRepair()
{
    PlaylistNotifier& playlist = services().read(playlistProvider);
    if (!playlist.isRepairNoticePending())
        return;
    // Acknowledged before the message goes out, so a change raised while the message is handled
    // does not announce the repair again.
    playlist.acknowledgeRepairNotice();
    Q_EMIT message(texts().playlistRepaired());
}

int PlaylistPanelModel::count() const
{
    return int(services().read(playlistProvider).state().items.size());
}

bool PlaylistPanelModel::loading() const
{
    return services().read(playlistProvider).state().isLoading;
}

bool PlaylistPanelModel::autoplay() const
{
    return services().read(playlistProvider).state().autoplay;
}

bool PlaylistPanelModel::hasReceiver() const
{
    return services().read(discoveryProvider).state().selectedReceiver().has_value();
}

// A repeated value stops here, since changed also rebuilds the rows.
void PlaylistPanelModel::setDragging(bool dragging)
{
    if (dragging == _isDragging)
        return;
    _isDragging = dragging;
    Q_EMIT changed();
}

// A chosen subtitle track outranks the number of tracks. Without one, two audio tracks or a single
// subtitle track give outlined, and one audio track with no subtitles gives plain.
PlaylistPanelModel::ChipLook PlaylistPanelModel::chipLookOf(const MediaItem& item)
{
    if (item.selectedSubtitleTrackId)
        return ChipLook::accent;
    if (item.audioTracks.size() >= 2 || !item.subtitleTracks.isEmpty())
        return ChipLook::outlined;
    return ChipLook::plain;
}

// The problem comes first and the file size last; the size is the only part that is always
// present. Duration is left out when unknown, and resolution unless both width and height are set.
QString PlaylistPanelModel::detailsOf(
    const MediaItem& item, const FileSizeUnits& units, const QString& problemText)
{
    QStringList parts;
    if (!problemText.isEmpty())
        parts.append(problemText);
    if (item.duration)
        parts.append(Formatters::duration(std::chrono::microseconds(*item.duration)));
    if (item.width && item.height)
        parts.append(Formatters::resolution(item.width, item.height));
    parts.append(Formatters::fileSize(item.fileSizeBytes, units));
    return parts.join(u" • "_s);
}

// Lists each extension in lower and upper case, for file dialogs that match case. Extensions mp4
// and mkv would give the single filter "Videos (*.mp4 *.mkv *.MP4 *.MKV)".
QStringList PlaylistPanelModel::videoNameFilters()
{
    QStringList patterns;
    for (const QString& extension : PlaylistNotifier::videoExtensions())
        patterns.append(u"*."_s + extension.toLower());
    for (const QString& extension : PlaylistNotifier::videoExtensions())
        patterns.append(u"*."_s + extension.toUpper());
    return { u"Videos ("_s + patterns.join(u' ') + u')' };
}

QVariantList PlaylistPanelModel::rows() const
{
    QVariantList rows;
    rows.reserve(qsizetype(_rows.rows().size()));
    for (const PlaylistRowsModel::Row& row : _rows.rows()) {
        rows.append(QVariantMap {
            { u"id"_s, row.id },
            { u"title"_s, row.title },
            { u"details"_s, row.details },
            { u"chipLook"_s, row.chipLook },
            { u"isSelected"_s, row.isSelected },
            { u"isActive"_s, row.isActive },
            { u"thumbnailUrl"_s, row.thumbnailUrl },
            { u"watched"_s, row.watched },
            { u"unavailable"_s, row.unavailable },
        });
    }
    return rows;
}

// With a receiver selected a tap casts the item, otherwise it only selects it. An id no longer in
// the playlist is ignored.
void PlaylistPanelModel::tapRow(const QString& id)
{
    const PlaylistState& playlist = services().read(playlistProvider).state();
    const auto found = std::find_if(playlist.items.cbegin(), playlist.items.cend(),
        [&id](const MediaItem& item) { return item.id == id; });
    if (found == playlist.items.cend())
        return;
    if (hasReceiver())
        runDetachedTask(
            services().read(playbackSessionProvider).castItem(*found), u"Diffusion"_s, logger);
    else
        services().read(playlistProvider).selectItem(id);
}

void PlaylistPanelModel::recheckFiles()
{
    runDetachedTask(
        services().read(playlistProvider).recheckFiles(), u"Vérification des fichiers"_s, logger);
}

void PlaylistPanelModel::removeItem(const QString& id)
{
    runDetachedTask(services().read(playlistProvider).removeItem(id), u"Retrait"_s, logger);
}

void PlaylistPanelModel::clear()
{
    runDetachedTask(services().read(playlistProvider).clear(), u"Vidage"_s, logger);
}

void PlaylistPanelModel::toggleAutoplay()
{
    services().read(playlistProvider).toggleAutoplay();
}

// Both positions must lie in the current list: with three items, 0 to 2 is passed on and 0 to 3 is
// ignored.
void PlaylistPanelModel::moveRow(int oldIndex, int newIndex)
{
    if (oldIndex == newIndex || oldIndex < 0 || newIndex < 0 || oldIndex >= count()
        || newIndex >= count())
        return;
    runDetachedTask(services().read(playlistProvider).reorder(oldIndex, newIndex),
        u"Réordonnancement"_s, logger);
}

void PlaylistPanelModel::dropFiles(const QList<QUrl>& urls)
{
    setDragging(false);
    runDetachedTask(_addDropped(localPaths(urls)), u"Dépôt de fichiers"_s, logger);
}

QCoro::Task<> PlaylistPanelModel::_addDropped(QStringList paths)
{
    // The panel may be destroyed while the files are being added, so the guard is checked before
    // anything of this object is used again. The paths are taken by value so that they live in the
    // coroutine across the wait.
    QPointer<PlaylistPanelModel> guard(this);
    PlaylistNotifier& playlist = services().read(playlistProvider);
    const int added = co_await playlist.addFilesFromPaths(paths);
    if (!guard)
        co_return;
    if (added < 1)
        Q_EMIT message(texts().noVideoRecognized());
    else if (added == 1)
        Q_EMIT message(texts().videoAddedOne());
    else
        Q_EMIT message(texts().videosAddedMany(added));
}

// False tells the caller that a pick or import is already under way, so a second one should not be
// started.
bool PlaylistPanelModel::beginPicking()
{
    if (busy())
        return false;
    _isPicking = true;
    Q_EMIT changed();
    return true;
}

// Counts only after beginPicking, so importing implies picking. Repeating it is harmless: the view
// may call it early and finishPicking still calls it.
void PlaylistPanelModel::markImporting()
{
    if (!_isPicking || _isImporting)
        return;
    _isImporting = true;
    Q_EMIT changed();
}

void PlaylistPanelModel::finishPicking(const QList<QUrl>& urls)
{
    const QStringList paths = localPaths(urls);
    // A cancelled dialog or a choice without local files ends the busy state here, since no task
    // will run to end it.
    if (!_isPicking || paths.isEmpty()) {
        _resetBusy();
        return;
    }
    markImporting();
    runDetachedTask(_addPicked(paths), u"Ajout de vidéos"_s, logger);
}

QCoro::Task<> PlaylistPanelModel::_addPicked(QStringList paths)
{
    QPointer<PlaylistPanelModel> guard(this);
    int added = 0;
    // Caught here rather than left to the detached task, because an exception leaving the
    // coroutine would skip _resetBusy and keep the panel busy. After a failure the count stays 0.
    try {
        PlaylistNotifier& playlist = services().read(playlistProvider);
        added = co_await playlist.addFilesFromPaths(paths);
    } catch (const std::exception& failure) {
        logger.warning(u"Ajout de vidéos impossible : %1"_s.arg(QString::fromUtf8(failure.what())));
    }
    if (!guard)
        co_return;
    // A chosen folder without any new video is said; chosen files are videos already.
    const bool folder = std::any_of(
        paths.cbegin(), paths.cend(), [](const QString& path) { return QFileInfo(path).isDir(); });
    // Unlike a drop, picked files that add nothing end without a message unless a folder was among
    // them.
    if (added == 1)
        Q_EMIT message(texts().videoAddedOne());
    else if (added > 1)
        Q_EMIT message(texts().videosAddedMany(added));
    else if (folder)
        Q_EMIT message(texts().noVideoRecognized());
    _resetBusy();
}

// Clears both flags together with one notification, and stays silent when neither was set.
void PlaylistPanelModel::_resetBusy()
{
    if (!_isPicking && !_isImporting)
        return;
    _isPicking = false;
    _isImporting = false;
    Q_EMIT changed();
}

} // namespace lumivane
