/*
 * Builds changed copies of playlist entries and playlist state, and answers questions about them.
 * Both copyWith methods copy the whole record, overwrite the fields that are present in the change
 * set, then apply the clear flags. The originals stay untouched, so a holder of an older record
 * keeps a consistent view.
 */
#include "domain/media_item.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
template <class T> void take(T& field, const std::optional<T>& value)
{
    if (value)
        field = *value;
}
// Needed for fields that are optional themselves: with the overload above, T would be deduced
// differently from the two arguments. An absent value still means "leave alone", so emptying a
// field takes a clear flag.
template <class T> void take(std::optional<T>& field, const std::optional<T>& value)
{
    if (value)
        field = *value;
}
} // namespace

MediaItem MediaItem::copyWith(const Changes& c) const
{
    MediaItem next = *this;
    take(next.duration, c.duration);
    take(next.width, c.width);
    take(next.height, c.height);
    take(next.videoCodec, c.videoCodec);
    take(next.audioCodec, c.audioCodec);
    take(next.streamingMode, c.streamingMode);
    take(next.audioTracks, c.audioTracks);
    take(next.subtitleTracks, c.subtitleTracks);
    take(next.selectedAudioTrackId, c.selectedAudioTrackId);
    take(next.selectedSubtitleTrackId, c.selectedSubtitleTrackId);
    take(next.burnInSubtitles, c.burnInSubtitles);
    take(next.videoProfile, c.videoProfile);
    take(next.videoLevel, c.videoLevel);
    take(next.videoPixelFormat, c.videoPixelFormat);
    take(next.resumePosition, c.resumePosition);
    // Runs after the assignments above, which is what lets clearing win.
    if (c.clearSelectedSubtitleTrack)
        next.selectedSubtitleTrackId.reset();
    if (c.clearResumePosition)
        next.resumePosition.reset();
    return next;
}

MediaItem MediaItem::withProblem(std::optional<MediaItemProblem> newProblem) const
{
    MediaItem next = *this;
    // Assigned directly, unlike in copyWith, so that nothing removes the problem.
    next.problem = newProblem;
    return next;
}

bool MediaItem::isHighBitDepth() const
{
    if (!videoPixelFormat)
        return false;
    // FFmpeg names deep formats by their bits per component: yuv420p10le, p010le, yuv422p12.
    static const QStringList deep { u"p10"_s, u"p12"_s, u"p14"_s, u"p16"_s, u"p010"_s, u"p016"_s,
        u"x2rgb10"_s, u"y210"_s, u"gbrp10"_s };
    // Substring search: "yuv420p10le" contains "p10", while plain "yuv420p" matches no marker.
    for (const QString& marker : deep) {
        if (videoPixelFormat->contains(marker))
            return true;
    }
    return false;
}

PlaylistState PlaylistState::copyWith(const Changes& c) const
{
    PlaylistState next = *this;
    take(next.items, c.items);
    take(next.activeItemId, c.activeItemId);
    take(next.autoplay, c.autoplay);
    take(next.isLoading, c.isLoading);
    if (c.clearActiveItem)
        next.activeItemId.reset();
    return next;
}

// With duplicate ids the first match wins; an id that is no longer in the list gives -1, like no
// id at all.
int PlaylistState::activeIndex() const
{
    if (!activeItemId)
        return -1;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].id == *activeItemId)
            return i;
    }
    return -1;
}

std::optional<MediaItem> PlaylistState::activeItem() const
{
    const int index = activeIndex();
    if (index < 0)
        return std::nullopt;
    // Returns a copy, so it does not follow later changes to the list.
    return items[index];
}

} // namespace lumivane
