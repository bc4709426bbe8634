/*
 * Mirrors one shared compact-mode cell from the registry: the constructor watches it, the getters
 * read it afresh and the toggle writes back its opposite, so no local copy can drift from it.
 */
#include "ui/views/home_screen_model.h"

#include "core/lifecycle/desktop_shell_providers.h"
#include "core/registry/service_registry.h"
#include "features/media_server/application/server_providers.h"

namespace lumivane {

HomeScreenModel::HomeScreenModel(QObject* parent)
    : HomeScreenModel(UiViewModel::registry(), parent)
{ }

HomeScreenModel::HomeScreenModel(ServiceRegistry& registry, QObject* parent)
    : UiViewModel(registry, parent)
{
    watch(registry.read(compactModeProvider));
    // Read for its effect alone and left unwatched, since no property here depends on it.
    registry.read(localServerStatusProvider);
}

bool HomeScreenModel::compact() const
{
    return services().read(compactModeProvider).value();
}

QString HomeScreenModel::compactToggleTip() const
{
    return compact() ? texts().expandWindow() : texts().miniWindowMode();
}

void HomeScreenModel::toggleCompactMode()
{
    StateCell<bool>& flag = services().read(compactModeProvider);
    flag.set(!flag.value());
}

} // namespace lumivane
