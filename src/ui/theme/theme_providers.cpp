/*
 * Defines both entries with notifiers that get no directory, so their files go to the per-user
 * application data folder.
 */
#include "ui/theme/theme_providers.h"

namespace lumivane {

const Provider<AppLocaleNotifier> appLocaleProvider { "appLocale",
    [](ServiceRegistry&) { return std::make_unique<AppLocaleNotifier>(); } };

const Provider<AccentPaletteNotifier> accentPaletteProvider { "accentPalette",
    [](ServiceRegistry&) { return std::make_unique<AccentPaletteNotifier>(); } };

} // namespace lumivane
