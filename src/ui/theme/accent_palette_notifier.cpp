#include "ui/theme/accent_palette_notifier.h"

namespace lumivane {

AccentPaletteNotifier::AccentPaletteNotifier(QString directory, QObject* parent)
    : PreferenceNotifier<AppAccentPalette>(build(), std::move(directory), fileName, parent)
{ }

void AccentPaletteNotifier::_apply(const QString& text)
{
    // An unknown identifier selects amber; an empty file changes nothing.
    if (!text.isEmpty())
        setState(appAccentPaletteFromId(text));
}

QCoro::Task<> AccentPaletteNotifier::select(AppAccentPalette palette)
{
    if (palette == state())
        co_return;
    setState(palette);
    _save(appAccentPaletteId(palette));
}

} // namespace lumivane
