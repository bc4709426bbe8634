#pragma once

#include "ui/views/ui_view_model.h"

#include <QtQml/qqmlregistration.h>

namespace lumivane {

// The home screen's own controls: the compact-mode toggle. Creating it asks for the local
// server status, which is what starts the server when the window first shows.
class HomeScreenModel : public UiViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool compact READ compact NOTIFY changed)
    Q_PROPERTY(QString compactToggleTip READ compactToggleTip NOTIFY changed)
public:
    explicit HomeScreenModel(QObject* parent = nullptr);
    explicit HomeScreenModel(ServiceRegistry& registry, QObject* parent = nullptr);

    bool compact() const;
    QString compactToggleTip() const;

    Q_INVOKABLE void toggleCompactMode();
};

} // namespace lumivane
