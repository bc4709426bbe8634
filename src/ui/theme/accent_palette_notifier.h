#pragma once

#include "core/utils/notifier.h"
#include "ui/theme/app_accent_palette.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace lumivane {

// The selected accent palette. Starts at amber so the first frame needs no disk, then takes
// the saved choice from "accent_palette.txt" a moment later.
class AccentPaletteNotifier : public Notifier<AppAccentPalette>
{
public:
    static constexpr const char* fileName = "accent_palette.txt";

    // `directory` holds the preference file; empty means the per-user application data folder.
    explicit AccentPaletteNotifier(QString directory = {}, QObject* parent = nullptr);

    static AppAccentPalette build() { return defaultAppAccentPalette; }

    // Whether the saved choice has been read (or found absent).
    bool isLoaded() const { return _loaded; }

    // Shows `palette` at once and saves its identifier; the palette already selected writes
    // nothing.
    QCoro::Task<> select(AppAccentPalette palette);

private:
    void _load();
    std::optional<QString> _prefsFile() const;

    QString _directory;
    bool _loaded = false;
};

} // namespace lumivane
