#pragma once

#include "domain/media_item.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>

#include <optional>
#include <utility>

namespace lumivane {

// The JSON text of the playlist file: one object per item, every key always written, absent
// values as null, two-space indentation, non-ASCII characters unescaped. Reading is strict
// about types item by item: an element of the list with a value of the wrong type or a
// missing required key is dropped (and counted) while the other items are kept; a syntax
// error or a top level that is not a list makes the whole document unreadable. Pure
// functions, shared by the repository and the fuzz target.
class PlaylistJsonCodec
{
public:
    // Documents above this size are refused unread: a real playlist is a few hundred bytes
    // per item, so anything larger is not a file this program wrote.
    static constexpr qsizetype maxDocumentBytes = 64 * 1024 * 1024;
    // A valid document nests four levels (list, item, track list, track); unknown keys may
    // add some, but nothing legitimate comes near this.
    static constexpr int maxNestingDepth = 64;

    // Per item id, the members of an item object whose keys this version does not know (a
    // newer version wrote them), in document order, each value as compact JSON text.
    using UnknownItemKeys = QHash<QString, QList<std::pair<QByteArray, QByteArray>>>;

    // The valid items of `document`, in file order; `droppedItems`, when given, receives how
    // many elements of the list were not valid items. An empty or blank document is an empty
    // list; nullopt means the document is unreadable. Never throws, whatever the bytes. With
    // `unknownKeys`, the members of the kept items that it does not know are kept there.
    static std::optional<QList<MediaItem>> decode(QByteArrayView document,
        int* droppedItems = nullptr, UnknownItemKeys* unknownKeys = nullptr);

    // The text written to the playlist file for `items` (UTF-8, no trailing line end), with
    // the kept unknown members of each item written back after its own.
    static QByteArray encode(
        const QList<MediaItem>& items, const UnknownItemKeys* unknownKeys = nullptr);
};

} // namespace lumivane
