/*
 * Gives each view model its registry, its texts and one changed() signal: the constructor loads
 * the catalogue of the language in effect, and locale changes and watched notifiers are all passed
 * on through changed().
 */
#include "ui/views/ui_view_model.h"

#include "core/registry/service_registry.h"
#include "core/utils/notifier.h"
#include "ui/theme/app_locales.h"
#include "ui/theme/theme_providers.h"

#include <QLocale>

namespace lumivane {

namespace {
ServiceRegistry* windowRegistry = nullptr;

QString languageInEffect(ServiceRegistry& registry)
{
    const std::optional<QString>& chosen = registry.read(appLocaleProvider).state();
    return resolveAppLocale(chosen ? QLocale(*chosen) : QLocale::system());
}
} // namespace

void UiViewModel::setRegistry(ServiceRegistry* registry)
{
    windowRegistry = registry;
}

ServiceRegistry& UiViewModel::registry()
{
    Q_ASSERT_X(windowRegistry, "UiViewModel::registry", "no registry set for the window");
    return *windowRegistry;
}

UiViewModel::UiViewModel(ServiceRegistry& registry, QObject* parent)
    : QObject(parent)
    , _registry(registry)
    , _texts(AppLocalizations::load(languageInEffect(registry)))
{
    // The texts are reloaded before changed() goes out, so whoever reads texts() in answer to the
    // signal gets the new language.
    connect(&_registry.read(appLocaleProvider), &NotifierBase::changed, this, [this] {
        _reloadTexts();
        Q_EMIT changed();
    });
}

void UiViewModel::watch(NotifierBase& notifier)
{
    connect(&notifier, &NotifierBase::changed, this, &UiViewModel::changed);
}

// A locale change that resolves to the same code, such as choosing the language the system already
// has, keeps the loaded catalogue.
void UiViewModel::_reloadTexts()
{
    const QString code = languageInEffect(_registry);
    if (code != _texts.languageCode())
        _texts = AppLocalizations::load(code);
}

} // namespace lumivane
