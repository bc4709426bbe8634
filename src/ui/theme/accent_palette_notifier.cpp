#include "ui/theme/accent_palette_notifier.h"

#include "ui/theme/preference_file.h"

#include <QTimer>

namespace lumivane {

AccentPaletteNotifier::AccentPaletteNotifier(QString directory, QObject* parent)
    : Notifier<AppAccentPalette>(build(), parent)
    , _directory(std::move(directory))
{
    QTimer::singleShot(0, this, [this] { _load(); });
}

std::optional<QString> AccentPaletteNotifier::_prefsFile() const
{
    return preferenceFilePath(_directory, QString::fromLatin1(fileName));
}

void AccentPaletteNotifier::_load()
{
    // Every failure is silent: the palette in memory stays as it is.
    const std::optional<QString> path = _prefsFile();
    const std::optional<QString> text = path ? readPreferenceFile(*path) : std::nullopt;
    _loaded = true;
    if (text && !text->isEmpty())
        setState(appAccentPaletteFromId(*text));
}

QCoro::Task<> AccentPaletteNotifier::select(AppAccentPalette palette)
{
    if (palette == state())
        co_return;
    setState(palette);
    if (const std::optional<QString> path = _prefsFile())
        writePreferenceFile(*path, appAccentPaletteId(palette));
}

} // namespace lumivane
