#pragma once

#include "core/utils/notifier.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace lumivane {

// The interface language the user chose: a language code of appLanguages(), or nothing to
// follow the system. Starts at nothing, then takes the saved choice from "app_locale.txt"
// a moment later.
class AppLocaleNotifier : public Notifier<std::optional<QString>>
{
public:
    static constexpr const char* fileName = "app_locale.txt";

    // `directory` holds the preference file; empty means the per-user application data folder.
    explicit AppLocaleNotifier(QString directory = {}, QObject* parent = nullptr);

    static std::optional<QString> build() { return std::nullopt; }

    bool isLoaded() const { return _loaded; }

    // A code outside the list (or nothing) follows the system. Saves the code, or "system";
    // the language already in effect writes nothing.
    QCoro::Task<> select(std::optional<QString> code);

private:
    void _load();
    std::optional<QString> _prefsFile() const;

    QString _directory;
    bool _loaded = false;
};

} // namespace lumivane
