#pragma once

#include "core/utils/formatters.h"
#include "domain/media_item.h"

#include <QAbstractListModel>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace lumivane {

// The rows of the playlist list, one per item, updated in place: a probe result or a choice
// changes the rows it touches (dataChanged for those indexes only), an addition inserts, a
// removal removes and a reorder moves, so that the list view keeps its delegates and rebuilds
// nothing else. Row text is computed again only for the items whose shown fields changed.
class PlaylistRowsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        idRole = Qt::UserRole + 1,
        titleRole,
        detailsRole,
        chipLookRole,
        isSelectedRole,
        isActiveRole,
        thumbnailUrlRole,
        watchedRole,
        unavailableRole,
    };

    struct Row
    {
        QString id;
        QString title;
        QString details;
        int chipLook = 0;
        bool isSelected = false;
        bool isActive = false;
        QUrl thumbnailUrl;
        // How far the item was watched when its last cast was left off, as a part of its
        // length (0 to 1); 0 when it starts from the beginning.
        double watched = 0;
        // The item cannot be cast now (its file is not found, or not a video): drawn dimmed,
        // the reason first in the details line.
        bool unavailable = false;
        // What the texts were computed from, to know when they must be computed again.
        QString sourceTitle;
        std::optional<std::chrono::milliseconds> duration;
        std::optional<int> width;
        std::optional<int> height;
        qint64 fileSizeBytes = 0;
        std::optional<MediaItemProblem> problem;

        bool operator==(const Row& other) const;
    };

    explicit PlaylistRowsModel(QObject* parent = nullptr);

    // Brings the rows to `items`: the playlist's items, its active item, and the item being
    // cast while the session is active.
    void update(const QList<MediaItem>& items, const std::optional<QString>& selectedId,
        const std::optional<QString>& activeId, const FileSizeUnits& units = {},
        const std::function<QUrl(const QString& itemId)>& thumbnailOf = {},
        const std::function<QString(MediaItemProblem)>& problemText = {});

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<Row>& rows() const { return _rows; }

    // The watched part of `item`: its resume position over its length.
    static double watchedOf(const MediaItem& item);

private:
    Row _rowOf(const MediaItem& item, const std::optional<QString>& selectedId,
        const std::optional<QString>& activeId, const Row* previous, const FileSizeUnits& units,
        const std::function<QString(MediaItemProblem)>& problemText) const;
    // Moves the one row that changed place between the two lists, if that is all that
    // happened to their order.
    bool _moveOne(const std::vector<Row>& next, std::size_t firstDiff);
    // Takes `next` (same ids in the same order) and signals the rows that show something new.
    void _changeContents(std::vector<Row> next);

    std::vector<Row> _rows;
    FileSizeUnits _units;
};

} // namespace lumivane
