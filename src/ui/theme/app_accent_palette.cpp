/*
 * Keeps the identifier, colours and label key of each accent palette in one table and answers the
 * lookups from it. An enumerator finds its row by position, while an identifier is found by
 * walking the enumerators and comparing their rows.
 */
#include "ui/theme/app_accent_palette.h"

namespace lumivane {

namespace {
struct PaletteEntry
{
    const char* id;
    quint32 accent;
    quint32 onAccent;
    const char* labelKey;
};

// Indexed by the enumeration's order.
constexpr std::array<PaletteEntry, 6> palettes { {
    { "amber", 0xFFF59E0B, 0xFF140B00, "colorAmber" },
    { "coral", 0xFFFF6B4A, 0xFF180503, "colorCoral" },
    { "mint", 0xFF2DD4BF, 0xFF031614, "colorMint" },
    { "violet", 0xFFA78BFA, 0xFF100720, "colorViolet" },
    { "copper", 0xFFFB923C, 0xFF1A0902, "colorCopper" },
    { "cyan", 0xFF38BDF8, 0xFF04131C, "colorCyan" },
} };

const PaletteEntry& entryOf(AppAccentPalette palette)
{
    // Coral has the value 1 and gets the second row. at() throws std::out_of_range for a value
    // beyond the table.
    return palettes.at(static_cast<std::size_t>(palette));
}
} // namespace

QString appAccentPaletteId(AppAccentPalette palette)
{
    return QString::fromLatin1(entryOf(palette).id);
}

quint32 appAccentPaletteAccentColor(AppAccentPalette palette)
{
    return entryOf(palette).accent;
}

quint32 appAccentPaletteOnAccentColor(AppAccentPalette palette)
{
    return entryOf(palette).onAccent;
}

QString appAccentPaletteLabelKey(AppAccentPalette palette)
{
    return QString::fromLatin1(entryOf(palette).labelKey);
}

AppAccentPalette appAccentPaletteFromId(QStringView id)
{
    // A palette left out of this list could be saved but would be read back as the default.
    for (const AppAccentPalette palette : allAppAccentPalettes) {
        if (id == QLatin1StringView(entryOf(palette).id))
            return palette;
    }
    return defaultAppAccentPalette;
}

} // namespace lumivane
