#pragma once

#include "domain/media_item.h"
#include "features/playlist/data/playlist_json_codec.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace lumivane {

// Keeps the playlist between runs in "playlist.json" in the per-user application data
// directory. Neither operation ever fails towards its caller. The only state it keeps is what
// the last load found, so that a write never reads the file it replaces: whether the file was
// unreadable (it is then set aside by the next write, once), and the item members it did not
// know (written by a newer version), which are written back with their items.
class PlaylistRepository
{
public:
    static constexpr const char* fileName = "playlist.json";

    // Uses the platform's per-user application data directory.
    PlaylistRepository();
    // Uses `directory` instead (tests point it at a scratch directory).
    explicit PlaylistRepository(QString directory);

    struct Restored
    {
        QList<MediaItem> items;
        // Elements of the file that were not valid items and were left out.
        int droppedItems = 0;
    };

    // The saved items in file order; an empty list when there is no file or it cannot be
    // read. Elements that break the reading rules are left out one by one, the others kept.
    // The file itself is left where it is until the next write.
    QCoro::Task<QList<MediaItem>> load();
    // load(), also telling how many elements were left out (logged when any).
    QCoro::Task<Restored> restore();

    // Replaces the file's content with `items`, atomically: a failed or interrupted save
    // leaves the previous file whole. A file that the last load could not read, or not whole,
    // is first moved aside to "playlist.json.corrupt-<timestamp>" so that its content can
    // still be recovered.
    QCoro::Task<> save(QList<MediaItem> items);
    // The same, done before returning.
    void write(const QList<MediaItem>& items);

    // The items of the playlist file in `directory` (the per-user one when empty), read
    // without touching anything: no folder is made, no right narrowed, nothing kept for a
    // later write. For another program that only looks (the command line); an empty list
    // when there is no readable file.
    static QList<MediaItem> peek(const QString& directory = {});

private:
    // The path of the playlist file, its directory created if missing; nothing when the
    // directory cannot be obtained or made.
    std::optional<QString> _storageFile() const;
    void _setAside(const QString& path) const;

    QString _directory;
    bool _setAsideAtNextWrite = false;
    PlaylistJsonCodec::UnknownItemKeys _unknownItemKeys;
};

} // namespace lumivane
