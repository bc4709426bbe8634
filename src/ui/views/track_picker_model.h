#pragma once

#include "ui/views/ui_view_model.h"

#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumivane {

// The audio and subtitle picker of one playlist item, always read from the item's current
// version; when the item leaves the playlist the picker has nothing to show.
class TrackPickerModel : public UiViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY changed)
    Q_PROPERTY(bool exists READ exists NOTIFY changed)
    Q_PROPERTY(QString rawTitle READ rawTitle NOTIFY changed)
    Q_PROPERTY(QVariantList audioChips READ audioChips NOTIFY changed)
    Q_PROPERTY(QVariantList subtitleChips READ subtitleChips NOTIFY changed)
    Q_PROPERTY(bool burnInSupported READ burnInSupported NOTIFY changed)
    Q_PROPERTY(bool burnInChecked READ burnInChecked NOTIFY changed)
    Q_PROPERTY(bool burnInEnabled READ burnInEnabled NOTIFY changed)
    Q_PROPERTY(QString burnInSubtitle READ burnInSubtitle NOTIFY changed)
    Q_PROPERTY(QStringList subtitleNameFilters READ subtitleNameFilters CONSTANT)
public:
    explicit TrackPickerModel(QObject* parent = nullptr);
    explicit TrackPickerModel(ServiceRegistry& registry, QObject* parent = nullptr);

    QString itemId() const { return _itemId; }
    void setItemId(const QString& id);
    bool exists() const;
    QString rawTitle() const;
    // One map per audio track: id, label, selected.
    QVariantList audioChips() const;
    // "None" (an empty id) first, then one map per subtitle track.
    QVariantList subtitleChips() const;
    bool burnInSupported() const;
    bool burnInChecked() const;
    bool burnInEnabled() const;
    QString burnInSubtitle() const;
    static QStringList subtitleNameFilters();

    Q_INVOKABLE void selectAudio(const QString& trackId);
    // An empty id chooses no subtitles.
    Q_INVOKABLE void selectSubtitle(const QString& trackId);
    Q_INVOKABLE void setBurnIn(bool value);
    Q_INVOKABLE void attachSubtitle(const QUrl& file);

private:
    QString _itemId;
};

} // namespace lumivane
