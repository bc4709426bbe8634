#pragma once

#include "l10n/app_localizations.h"

#include <QObject>
#include <QString>

#include <optional>

namespace lumivane {

class NotifierBase;
class ServiceRegistry;

// The common ground of the screens' view models: the registry they read from, one changed()
// signal that any observed state (and the interface language) raises, the catalogue of the
// language in effect, and snack-bar messages for the view to show.
class UiViewModel : public QObject
{
    Q_OBJECT
public:
    // The registry of the running window; QML-created view models read from it.
    static void setRegistry(ServiceRegistry* registry);
    static ServiceRegistry& registry();

    explicit UiViewModel(ServiceRegistry& registry, QObject* parent = nullptr);

    // The catalogue of the language the interface speaks now.
    const AppLocalizations& texts() const { return _texts; }
    ServiceRegistry& services() const { return _registry; }

Q_SIGNALS:
    void changed();
    // A message for a 4-second snack bar.
    void message(const QString& text);

protected:
    // Raises changed() whenever `notifier` changes.
    void watch(NotifierBase& notifier);

private:
    void _reloadTexts();

    ServiceRegistry& _registry;
    AppLocalizations _texts;
};

} // namespace lumivane
