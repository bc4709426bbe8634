#pragma once

#include "ui/theme/app_accent_palette.h"
#include "ui/theme/preference_notifier.h"

#include <QCoroTask>
#include <QString>

namespace lumivane {

// The selected accent palette: amber at first, then the saved choice from
// "accent_palette.txt".
class AccentPaletteNotifier : public PreferenceNotifier<AppAccentPalette>
{
public:
    static constexpr const char* fileName = "accent_palette.txt";

    // `directory` holds the preference file; empty means the per-user application data folder.
    explicit AccentPaletteNotifier(QString directory = {}, QObject* parent = nullptr);

    static AppAccentPalette build() { return defaultAppAccentPalette; }

    // Shows `palette` at once and saves its identifier; the palette already selected writes
    // nothing.
    QCoro::Task<> select(AppAccentPalette palette);

private:
    void _apply(const QString& text) override;
};

} // namespace lumivane
