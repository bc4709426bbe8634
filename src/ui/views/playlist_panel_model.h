#pragma once

#include "ui/views/playlist_rows_model.h"
#include "ui/views/ui_view_model.h"

#include <QAbstractItemModel>
#include <QCoroTask>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumivane {

struct MediaItem;

// The playlist card of the home screen: its header (count, autoplay chip, add button), the
// busy flags of the file picker and of an import, the drag-over flag, and one row description
// per playlist item (cleaned title, details line, "ST" chip look, emphasis). Taps, removal,
// reordering, drops and picked files go to the playlist controller or the playback session.
class PlaylistPanelModel : public UiViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool countBadgeShown READ countBadgeShown NOTIFY changed)
    Q_PROPERTY(bool autoplayChipShown READ autoplayChipShown NOTIFY changed)
    Q_PROPERTY(bool autoplay READ autoplay NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging WRITE setDragging NOTIFY changed)
    Q_PROPERTY(bool picking READ picking NOTIFY changed)
    Q_PROPERTY(bool importing READ importing NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasReceiver READ hasReceiver NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel* rowModel READ rowModel CONSTANT)
    Q_PROPERTY(QStringList videoNameFilters READ videoNameFilters CONSTANT)
public:
    // How the "ST" chip of a row is drawn.
    enum class ChipLook { plain, outlined, accent };
    Q_ENUM(ChipLook)

    explicit PlaylistPanelModel(QObject* parent = nullptr);
    explicit PlaylistPanelModel(ServiceRegistry& registry, QObject* parent = nullptr);

    int count() const;
    bool loading() const;
    bool countBadgeShown() const { return count() >= 1; }
    bool autoplayChipShown() const { return count() >= 2; }
    bool autoplay() const;
    bool dragging() const { return _isDragging; }
    void setDragging(bool dragging);
    bool picking() const { return _isPicking; }
    bool importing() const { return _isImporting; }
    bool busy() const { return _isPicking || _isImporting; }
    bool hasReceiver() const;
    // The list's rows, updated by index as the playlist, the session and the pictures change.
    QAbstractItemModel* rowModel() { return &_rows; }
    // The same rows as maps: id, title, details, chipLook, isSelected, isActive, thumbnailUrl
    // (the item's picture as a file URL, empty while it has none), unavailable.
    QVariantList rows() const;

    static ChipLook chipLookOf(const MediaItem& item);
    // Duration, resolution (when known) and size in the interface language's units, joined
    // by " • ", after why the item cannot be cast (`problemText`) when it cannot.
    static QString detailsOf(
        const MediaItem& item, const FileSizeUnits& units, const QString& problemText = {});
    // The file dialog's filter: the video extensions in both cases, since its patterns match
    // case-sensitively on Linux.
    static QStringList videoNameFilters();

    Q_INVOKABLE void tapRow(const QString& id);
    // The playlist is on screen again (the window shown or brought back): its files are
    // looked for again, so that a disk plugged back in makes its rows castable.
    Q_INVOKABLE void recheckFiles();
    Q_INVOKABLE void removeItem(const QString& id);
    Q_INVOKABLE void clear();
    Q_INVOKABLE void toggleAutoplay();
    Q_INVOKABLE void moveRow(int oldIndex, int newIndex);
    // Files dropped from the desktop, in the order delivered.
    Q_INVOKABLE void dropFiles(const QList<QUrl>& urls);
    // The file picker is about to open; false (and nothing changes) while the panel is busy.
    Q_INVOKABLE bool beginPicking();
    // The picker is reading the chosen files.
    Q_INVOKABLE void markImporting();
    // The picker closed: the chosen files, or none when it was cancelled.
    Q_INVOKABLE void finishPicking(const QList<QUrl>& urls);

private:
    void _announceRepair();
    QCoro::Task<> _addDropped(QStringList paths);
    QCoro::Task<> _addPicked(QStringList paths);
    void _resetBusy();
    void _refreshRows();

    bool _isDragging = false;
    bool _isPicking = false;
    bool _isImporting = false;
    PlaylistRowsModel _rows;
};

} // namespace lumivane
