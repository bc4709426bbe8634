/*
 * Keeps a playlist state in memory, replaces it through copyWith() on each change, and wires it to
 * a playback session. sessionDependencies() wraps the playlist's methods in lambdas, so what the
 * session selects or stores shows up at once in the playlist's public state.
 */
#include "support/memory_playlist.h"

namespace lumivane::test {

void MemoryPlaylist::setItems(QList<MediaItem> items)
{
    // The id is copied out here because items is moved away just below.
    const std::optional<QString> first
        = items.isEmpty() ? std::nullopt : std::optional(items.first().id);
    state = state.copyWith({ .items = std::move(items), .isLoading = false });
    // With items, the first becomes active; an empty list clears the selection, so no id of the
    // old list stays active.
    if (first)
        state = state.copyWith({ .activeItemId = first });
    else
        state = state.copyWith({ .clearActiveItem = true });
}

void MemoryPlaylist::selectItem(const QString& id)
{
    for (const MediaItem& item : state.items) {
        if (item.id == id)
            state = state.copyWith({ .activeItemId = id });
    }
}

std::optional<MediaItem> MemoryPlaylist::selectNext()
{
    ++selectNextCalls;
    const int index = state.activeIndex();
    // With three items and index 2, 2 + 1 >= 3 stops here: the selection stays, though the call
    // was counted. A negative index stops here too.
    if (index < 0 || index + 1 >= state.items.size())
        return std::nullopt;
    const MediaItem next = state.items[index + 1];
    state = state.copyWith({ .activeItemId = next.id });
    return next;
}

std::optional<MediaItem> MemoryPlaylist::selectPrevious()
{
    const int index = state.activeIndex();
    if (index <= 0)
        return std::nullopt;
    const MediaItem previous = state.items[index - 1];
    state = state.copyWith({ .activeItemId = previous.id });
    return previous;
}

void MemoryPlaylist::setResumePosition(
    const QString& id, std::optional<std::chrono::milliseconds> position)
{
    // Counts every call, even one whose id matches no item.
    ++keptResumePositions;
    QList<MediaItem> items = state.items;
    for (MediaItem& item : items) {
        if (item.id == id)
            item = position ? item.copyWith({ .resumePosition = *position })
                            : item.copyWith({ .clearResumePosition = true });
    }
    state = state.copyWith({ .items = items });
}

PlaybackSessionNotifier::Dependencies sessionDependencies(LocalHttpServer& server,
    HlsPipelineManager& pipeline, MediaBackend& backend, MemoryPlaylist& playlist,
    std::optional<TvReceiver>* receiver)
{
    // The receiver pointer is dereferenced on each selectedReceiver call, so it must not be null.
    return PlaybackSessionNotifier::Dependencies {
        .server = server,
        .pipeline = pipeline,
        .backend = backend,
        .playlistState = [&playlist] { return playlist.state; },
        .selectItem = [&playlist](const QString& id) { playlist.selectItem(id); },
        .selectNext = [&playlist] { return playlist.selectNext(); },
        .selectPrevious = [&playlist] { return playlist.selectPrevious(); },
        .selectedReceiver = [receiver] { return *receiver; },
        .keepResumePosition =
            [&playlist](const QString& id, std::optional<std::chrono::milliseconds> position) {
                playlist.setResumePosition(id, position);
            },
    };
}

} // namespace lumivane::test
