#pragma once

#include "core/registry/service_registry.h"
#include "ui/theme/accent_palette_notifier.h"
#include "ui/theme/app_locale_notifier.h"

namespace lumivane {

// The user's two interface preferences; each loads its saved choice right after creation.
extern const Provider<AppLocaleNotifier> appLocaleProvider;
extern const Provider<AccentPaletteNotifier> accentPaletteProvider;

} // namespace lumivane
