#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>

namespace lumivane {

// The six accent palettes the user can choose from, in the order of the settings screen.
// Each has an identifier (what the preference file stores), an accent colour and the colour
// drawn on top of the accent; colours are 32-bit ARGB.
enum class AppAccentPalette { amber, coral, mint, violet, copper, cyan };

inline constexpr AppAccentPalette defaultAppAccentPalette = AppAccentPalette::amber;

inline constexpr std::array<AppAccentPalette, 6> allAppAccentPalettes { AppAccentPalette::amber,
    AppAccentPalette::coral, AppAccentPalette::mint, AppAccentPalette::violet,
    AppAccentPalette::copper, AppAccentPalette::cyan };

// "amber", "coral", "mint", "violet", "copper", "cyan".
QString appAccentPaletteId(AppAccentPalette palette);
quint32 appAccentPaletteAccentColor(AppAccentPalette palette);
quint32 appAccentPaletteOnAccentColor(AppAccentPalette palette);
// The catalogue key of the palette's name ("colorAmber", …).
QString appAccentPaletteLabelKey(AppAccentPalette palette);
// The first palette whose identifier is exactly `id` (case-sensitive); amber otherwise.
AppAccentPalette appAccentPaletteFromId(QStringView id);

} // namespace lumivane
