#pragma once

#include "domain/media_item.h"
#include "features/cast_protocols/application/playback_session_notifier.h"

#include <QList>

#include <optional>

namespace lumivane::test {

// A playlist held in memory with the selection rules of the playlist controller (selectNext /
// selectPrevious without wrap-around), for driving the playback session without a
// playlist.json. Also records how often each operation was asked.
class MemoryPlaylist
{
public:
    PlaylistState state;
    int selectNextCalls = 0;
    // How often the session kept a resume position.
    int keptResumePositions = 0;

    void setItems(QList<MediaItem> items);
    void selectItem(const QString& id);
    std::optional<MediaItem> selectNext();
    std::optional<MediaItem> selectPrevious();
    void setResumePosition(const QString& id, std::optional<std::chrono::milliseconds> position);
};

// The session's dependencies on `playlist` and a fixed receiver choice (`*receiver`, read at
// every cast, so a test can change it between casts). Both must outlive the session.
PlaybackSessionNotifier::Dependencies sessionDependencies(LocalHttpServer& server,
    HlsPipelineManager& pipeline, MediaBackend& backend, MemoryPlaylist& playlist,
    std::optional<TvReceiver>* receiver);

} // namespace lumivane::test
