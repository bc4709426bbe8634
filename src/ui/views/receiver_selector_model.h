#pragma once

#include "ui/views/ui_view_model.h"

#include <QCoroTask>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace lumivane {

// The receiver pill of the app bar, the selector sheet, the manual receiver dialog and the
// removal confirmation: what they show of the discovery state and the changes they make
// through the discovery controller.
class ReceiverSelectorModel : public UiViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(QString pillLabel READ pillLabel NOTIFY changed)
    Q_PROPERTY(QString pillMark READ pillMark NOTIFY changed)
    Q_PROPERTY(bool scanEnabled READ scanEnabled NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QVariantList receivers READ receivers NOTIFY changed)
    Q_PROPERTY(QStringList protocolChoices READ protocolChoices NOTIFY changed)
    // "Automatic", "Always convert", "Send files as they are", in the index order of a row's
    // "conversion" value.
    Q_PROPERTY(QStringList conversionChoices READ conversionChoices NOTIFY changed)
public:
    explicit ReceiverSelectorModel(QObject* parent = nullptr);
    explicit ReceiverSelectorModel(ServiceRegistry& registry, QObject* parent = nullptr);

    bool hasSelection() const;
    bool scanning() const;
    QString pillLabel() const;
    // "dot" with a receiver selected, else "spinner" while scanning, else "tv".
    QString pillMark() const;
    bool scanEnabled() const { return !scanning(); }
    QString emptyText() const;
    // One map per receiver in state order: id, name, protocolName, isSelected, isManual.
    QVariantList receivers() const;
    // The dialog's protocol choices: Google Cast, AirPlay, DLNA.
    QStringList protocolChoices() const;
    QStringList conversionChoices() const;

    Q_INVOKABLE void refreshScan();
    Q_INVOKABLE void selectReceiver(const QString& id);
    // The user's conversion choice for that television, kept across runs.
    Q_INVOKABLE void setConversion(const QString& id, int choiceIndex);
    // The dialog's Add: false (the dialog stays open) when the trimmed address is empty;
    // otherwise the probe runs and its answer comes as a snack bar.
    Q_INVOKABLE bool submitManual(const QString& ip, const QString& name, int protocolIndex);
    Q_INVOKABLE bool isManual(const QString& id) const;
    Q_INVOKABLE QString removeConfirmText(const QString& id) const;
    // The user confirmed: the receiver goes, and a cast to it ends.
    Q_INVOKABLE void removeManual(const QString& id);

private:
    QCoro::Task<> _addManual(QString ip, QString name, int protocolIndex);
};

} // namespace lumivane
