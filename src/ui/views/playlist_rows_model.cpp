/*
 * Turns the playlist's items into list rows and tells the attached view about the smallest change
 * it can recognise. An update first builds the complete new row vector, borrowing texts from the
 * old rows by id, and then compares the two id orders. Rows added at the end, one removed row and
 * one moved row get their own signals, while other differences in order reset the model. Unless it
 * was reset, the contents are then swapped in and compared row by row.
 */
#include "ui/views/playlist_rows_model.h"

#include "core/utils/formatters.h"
#include "ui/views/playlist_panel_model.h"

#include <QHash>

#include <algorithm>

namespace lumivane {

// Compares what a view can show and leaves out the fields the texts were computed from. A source
// field that changes without altering the text therefore signals nothing.
bool PlaylistRowsModel::Row::operator==(const Row& other) const
{
    return id == other.id && title == other.title && details == other.details
        && chipLook == other.chipLook && isSelected == other.isSelected
        && isActive == other.isActive && thumbnailUrl == other.thumbnailUrl
        && watched == other.watched && unavailable == other.unavailable;
}

double PlaylistRowsModel::watchedOf(const MediaItem& item)
{
    // A missing or zero length gives 0, which also keeps the division below from dividing by zero.
    if (!item.resumePosition || !item.duration || item.duration->count() <= 0)
        return 0;
    // The raw counts are divided, so both must be in the same unit: 30000 of 120000 gives 0.25. A
    // position past the end is held at 1.
    return std::clamp(
        double(item.resumePosition->count()) / double(item.duration->count()), 0.0, 1.0);
}

PlaylistRowsModel::PlaylistRowsModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

int PlaylistRowsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant PlaylistRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(_rows.size()))
        return {};
    const Row& row = _rows[std::size_t(index.row())];
    switch (role) {
    case idRole:
        return row.id;
    case titleRole:
    case Qt::DisplayRole:
        return row.title;
    case detailsRole:
        return row.details;
    case chipLookRole:
        return row.chipLook;
    case isSelectedRole:
        return row.isSelected;
    case isActiveRole:
        return row.isActive;
    case thumbnailUrlRole:
        return row.thumbnailUrl;
    case watchedRole:
        return row.watched;
    case unavailableRole:
        return row.unavailable;
    default:
        return {};
    }
}

// These are the names by which QML delegates reach the roles, so renaming one here breaks the
// bindings that use it.
QHash<int, QByteArray> PlaylistRowsModel::roleNames() const
{
    return {
        { idRole, "id" },
        { titleRole, "title" },
        { detailsRole, "details" },
        { chipLookRole, "chipLook" },
        { isSelectedRole, "isSelected" },
        { isActiveRole, "isActive" },
        { thumbnailUrlRole, "thumbnailUrl" },
        { watchedRole, "watched" },
        { unavailableRole, "unavailable" },
    };
}

// Builds one row, without its picture, which update() adds afterwards. `previous` is the item's
// old row, or null when there is none or its texts may not be reused.
PlaylistRowsModel::Row PlaylistRowsModel::_rowOf(const MediaItem& item,
    const std::optional<QString>& selectedId, const std::optional<QString>& activeId,
    const Row* previous, const FileSizeUnits& units,
    const std::function<QString(MediaItemProblem)>& problemText) const
{
    Row row;
    row.id = item.id;
    row.sourceTitle = item.title;
    row.duration = item.duration;
    row.width = item.width;
    row.height = item.height;
    row.fileSizeBytes = item.fileSizeBytes;
    row.problem = item.problem;
    row.unavailable = !item.isCastable();
    // Cleaning a title and formatting a details line cost far more than comparing the fields
    // they come from: a list of a thousand rows changes one row at a time.
    if (previous && previous->sourceTitle == item.title && previous->duration == item.duration
        && previous->width == item.width && previous->height == item.height
        && previous->fileSizeBytes == item.fileSizeBytes && previous->problem == item.problem) {
        row.title = previous->title;
        row.details = previous->details;
    } else {
        row.title = Formatters::cleanVideoTitle(item.title);
        row.details = PlaylistPanelModel::detailsOf(
            item, units, item.problem && problemText ? problemText(*item.problem) : QString());
    }
    row.chipLook = int(PlaylistPanelModel::chipLookOf(item));
    // An empty optional equals no id, so without a selection this is false for the row; the same
    // holds for the active item.
    row.isSelected = selectedId == item.id;
    row.isActive = activeId == item.id;
    row.watched = watchedOf(item);
    return row;
}

void PlaylistRowsModel::update(const QList<MediaItem>& items,
    const std::optional<QString>& selectedId, const std::optional<QString>& activeId,
    const FileSizeUnits& units, const std::function<QUrl(const QString& itemId)>& thumbnailOf,
    const std::function<QString(MediaItemProblem)>& problemText)
{
    // Other units (another language) make every details line anew.
    const bool sameUnits = units.bytes == _units.bytes && units.kilobytes == _units.kilobytes
        && units.megabytes == _units.megabytes && units.gigabytes == _units.gigabytes
        && units.decimalSeparator == _units.decimalSeparator;
    // Stored only after the comparison above, which needs the units of the previous update.
    _units = units;
    QHash<QString, std::size_t> previousById;
    previousById.reserve(qsizetype(_rows.size()));
    for (std::size_t i = 0; i < _rows.size(); ++i)
        previousById.insert(_rows[i].id, i);
    std::vector<Row> next;
    next.reserve(std::size_t(items.size()));
    for (const MediaItem& item : items) {
        const auto found = previousById.constFind(item.id);
        // Points into _rows, so _rows must stay untouched until the loop has built the last new
        // row.
        const Row* previous = !sameUnits || found == previousById.cend() ? nullptr : &_rows[*found];
        next.push_back(_rowOf(item, selectedId, activeId, previous, units, problemText));
        if (thumbnailOf)
            next.back().thumbnailUrl = thumbnailOf(item.id);
    }

    // Compares `count` ids from two starting points without checking bounds; the caller must keep
    // both ranges inside their vectors.
    const auto idsMatch = [](const std::vector<Row>& a, std::size_t aFrom,
                              const std::vector<Row>& b, std::size_t bFrom, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (a[aFrom + i].id != b[bFrom + i].id)
                return false;
        }
        return true;
    };
    const std::size_t oldSize = _rows.size();
    const std::size_t newSize = next.size();
    // Becomes the length of the common beginning: for A B C D and A C D it is 1.
    std::size_t firstDiff = 0;
    while (firstDiff < std::min(oldSize, newSize) && _rows[firstDiff].id == next[firstDiff].id)
        ++firstDiff;

    if (oldSize == newSize && firstDiff == oldSize) {
        // Same rows in the same order: only their contents may have changed.
    } else if (newSize > oldSize && firstDiff == oldSize) {
        // Qt wants the first and last new row, both included: growing from 3 to 5 rows announces 3
        // to 4.
        beginInsertRows({}, int(oldSize), int(newSize) - 1);
        _rows.insert(_rows.end(), next.begin() + std::ptrdiff_t(oldSize), next.end());
        endInsertRows();
    } else if (newSize + 1 == oldSize
        && idsMatch(_rows, firstDiff + 1, next, firstDiff, newSize - firstDiff)) {
        beginRemoveRows({}, int(firstDiff), int(firstDiff));
        _rows.erase(_rows.begin() + std::ptrdiff_t(firstDiff));
        endRemoveRows();
    } else if (newSize == oldSize && !_moveOne(next, firstDiff)) {
        beginResetModel();
        _rows = std::move(next);
        endResetModel();
        return;
    } else if (newSize != oldSize) {
        // Covers several removals at once and insertions before the end. The reset makes views
        // read everything again, and `next` has been moved from, hence the early return.
        beginResetModel();
        _rows = std::move(next);
        endResetModel();
        return;
    }
    _changeContents(std::move(next));
}

// Needs lists of equal size whose ids differ at `firstDiff`, so neither is empty and the
// subtraction below cannot wrap. Changes _rows only when it returns true.
bool PlaylistRowsModel::_moveOne(const std::vector<Row>& next, std::size_t firstDiff)
{
    std::size_t lastDiff = next.size() - 1;
    while (lastDiff > firstDiff && _rows[lastDiff].id == next[lastDiff].id)
        --lastDiff;
    // Just one position differs, so an item was replaced by another and nothing moved.
    if (lastDiff == firstDiff)
        return false;
    const auto same = [&](std::size_t oldFrom, std::size_t newFrom, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (_rows[oldFrom + i].id != next[newFrom + i].id)
                return false;
        }
        return true;
    };
    // The number of rows shifted by one place. For A B C D becoming A C D B, the differences run
    // from 1 to 3 and span is 2: B went from 1 to 3, and C and D each moved up one. Swapped
    // neighbours also match this first case.
    const std::size_t span = lastDiff - firstDiff;
    if (_rows[firstDiff].id == next[lastDiff].id && same(firstDiff + 1, firstDiff, span)) {
        // Moved down: Qt's destination is the row before which it lands, counted before the
        // move.
        beginMoveRows({}, int(firstDiff), int(firstDiff), {}, int(lastDiff) + 1);
        std::rotate(_rows.begin() + std::ptrdiff_t(firstDiff),
            _rows.begin() + std::ptrdiff_t(firstDiff) + 1,
            _rows.begin() + std::ptrdiff_t(lastDiff) + 1);
        endMoveRows();
        return true;
    }
    if (_rows[lastDiff].id == next[firstDiff].id && same(firstDiff, firstDiff + 1, span)) {
        // Moved up: the row lands before `firstDiff`, so the destination needs no added one here.
        // The rotation brings the last row of the range to its front and shifts the others down.
        beginMoveRows({}, int(lastDiff), int(lastDiff), {}, int(firstDiff));
        std::rotate(_rows.begin() + std::ptrdiff_t(firstDiff),
            _rows.begin() + std::ptrdiff_t(lastDiff), _rows.begin() + std::ptrdiff_t(lastDiff) + 1);
        endMoveRows();
        return true;
    }
    return false;
}

void PlaylistRowsModel::_changeContents(std::vector<Row> next)
{
    // The rows now stand in the new order: what is left is telling the view which of them
    // show something new, in runs of neighbours.
    std::vector<Row> previous = std::exchange(_rows, std::move(next));
    int runStart = -1;
    // Runs one step past the end so that a run reaching the last row is closed too. If rows 2, 3
    // and 5 differ, the signals cover 2 to 3 and then 5 alone.
    for (std::size_t i = 0; i <= _rows.size(); ++i) {
        const bool differs = i < _rows.size() && !(previous[i] == _rows[i]);
        if (differs && runStart < 0)
            runStart = int(i);
        if (!differs && runStart >= 0) {
            Q_EMIT dataChanged(index(runStart), index(int(i) - 1));
            runStart = -1;
        }
    }
}

} // namespace lumivane
