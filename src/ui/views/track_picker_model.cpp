/*
 * Shows the audio and subtitle tracks of one playlist item and passes the user's choices on. The
 * model keeps nothing but the item's id: each getter looks the item up again in the playlist
 * state, so an item that has gone yields empty answers. Choices are sent to the playlist
 * controller as detached tasks and are not recorded here.
 */
#include "ui/views/track_picker_model.h"

#include "core/registry/service_registry.h"
#include "core/utils/detached_task.h"
#include "features/playlist/application/playlist_notifier.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "features/streaming_engine/application/streaming_engine_providers.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "TrackPicker" };

// Kept in lower case; subtitleNameFilters() derives the capital forms from it.
const QStringList subtitleExtensions { u"srt"_s, u"vtt"_s, u"ass"_s, u"ssa"_s };

// Returns a copy, so callers may keep using the item whatever happens to the list, but changing
// the copy does not change the playlist.
std::optional<MediaItem> findItem(ServiceRegistry& registry, const QString& id)
{
    for (const MediaItem& item : registry.read(playlistProvider).state().items) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}
} // namespace

TrackPickerModel::TrackPickerModel(QObject* parent)
    : TrackPickerModel(UiViewModel::registry(), parent)
{ }

TrackPickerModel::TrackPickerModel(ServiceRegistry& registry, QObject* parent)
    : UiViewModel(registry, parent)
{
    watch(registry.read(playlistProvider));
    // Watched as well because its value may be absent at first, which burnInSupported() treats as
    // no support.
    watch(registry.read(subtitleBurnInSupportedProvider));
}

void TrackPickerModel::setItemId(const QString& id)
{
    // Setting the same id again emits nothing, so bindings are not evaluated for no reason.
    if (id == _itemId)
        return;
    _itemId = id;
    Q_EMIT changed();
}

bool TrackPickerModel::exists() const
{
    return findItem(services(), _itemId).has_value();
}

QString TrackPickerModel::rawTitle() const
{
    const std::optional<MediaItem> item = findItem(services(), _itemId);
    return item ? item->title : QString();
}

// Unlike the subtitle chips, this list has no "none" entry, so an item without audio tracks gives
// an empty list.
QVariantList TrackPickerModel::audioChips() const
{
    QVariantList chips;
    if (const std::optional<MediaItem> item = findItem(services(), _itemId)) {
        for (const MediaTrack& track : item->audioTracks)
            chips.append(QVariantMap { { u"id"_s, track.id }, { u"label"_s, track.label },
                { u"selected"_s, item->selectedAudioTrackId == track.id } });
    }
    return chips;
}

QVariantList TrackPickerModel::subtitleChips() const
{
    const std::optional<MediaItem> item = findItem(services(), _itemId);
    if (!item)
        return {};
    // The first chip stands for no subtitles. Its empty id is what selectSubtitle() turns back
    // into an empty optional, so the two must stay in step.
    QVariantList chips { QVariantMap { { u"id"_s, QString() }, { u"label"_s, texts().none() },
        { u"selected"_s, !item->selectedSubtitleTrackId.has_value() } } };
    for (const MediaTrack& track : item->subtitleTracks)
        chips.append(QVariantMap { { u"id"_s, track.id }, { u"label"_s, track.label },
            { u"selected"_s, item->selectedSubtitleTrackId == track.id } });
    return chips;
}

bool TrackPickerModel::burnInSupported() const
{
    const std::optional<bool>& supported = services().read(subtitleBurnInSupportedProvider).value();
    return supported.value_or(false);
}

bool TrackPickerModel::burnInChecked() const
{
    const std::optional<MediaItem> item = findItem(services(), _itemId);
    // Does not look at the subtitle selection, so the box can be checked while burnInEnabled() is
    // false. Without support it shows unchecked, though the item's own flag is left as it was.
    return burnInSupported() && item && item->burnInSubtitles;
}

bool TrackPickerModel::burnInEnabled() const
{
    const std::optional<MediaItem> item = findItem(services(), _itemId);
    // Burning in needs a chosen subtitle track, so the "none" chip disables the switch.
    return burnInSupported() && item && item->selectedSubtitleTrackId.has_value();
}

QString TrackPickerModel::burnInSubtitle() const
{
    return burnInSupported() ? texts().burnInSubtitlesSubtitle()
                             : texts().burnInSubtitlesUnavailable();
}

// Builds a single filter, "Subtitles (*.srt *.vtt *.ass *.ssa *.SRT *.VTT *.ASS *.SSA)". Both
// cases are listed for platforms that match patterns case-sensitively; a mixed form such as
// "*.Srt" is not covered.
QStringList TrackPickerModel::subtitleNameFilters()
{
    QStringList patterns;
    for (const QString& extension : subtitleExtensions)
        patterns.append(u"*."_s + extension);
    for (const QString& extension : subtitleExtensions)
        patterns.append(u"*."_s + extension.toUpper());
    return { u"Subtitles ("_s + patterns.join(u' ') + u')' };
}

void TrackPickerModel::selectAudio(const QString& trackId)
{
    runDetachedTask(services().read(playlistProvider).selectAudioTrack(_itemId, trackId),
        u"Piste audio"_s, logger);
}

void TrackPickerModel::selectSubtitle(const QString& trackId)
{
    // Stays empty for the "none" chip, which asks the controller to clear the selection.
    std::optional<QString> track;
    if (!trackId.isEmpty())
        track = trackId;
    runDetachedTask(services().read(playlistProvider).selectSubtitleTrack(_itemId, track),
        u"Sous-titres"_s, logger);
}

void TrackPickerModel::setBurnIn(bool value)
{
    // Applies the same condition as the view, so a call that arrives while the switch is disabled
    // changes nothing, whether it turns burning in on or off.
    if (!burnInEnabled())
        return;
    runDetachedTask(services().read(playlistProvider).setBurnInSubtitles(_itemId, value),
        u"Incrustation"_s, logger);
}

void TrackPickerModel::attachSubtitle(const QUrl& file)
{
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    if (path.isEmpty())
        return;
    runDetachedTask(services().read(playlistProvider).attachExternalSubtitle(_itemId, path),
        u"Sous-titres externes"_s, logger);
}

} // namespace lumivane
