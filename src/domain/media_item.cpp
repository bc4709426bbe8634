#include "domain/media_item.h"

namespace lumivane {

namespace {
template <class T> void take(T& field, const std::optional<T>& value)
{
    if (value)
        field = *value;
}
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
    if (c.clearSelectedSubtitleTrack)
        next.selectedSubtitleTrackId.reset();
    return next;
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
    return items[index];
}

} // namespace lumivane
