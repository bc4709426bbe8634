#pragma once

#include "ui/theme/preference_notifier.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace lumivane {

// The interface language the user chose: a language code of appLanguages(), or nothing to
// follow the system. Nothing at first, then the saved choice from "app_locale.txt".
class AppLocaleNotifier : public PreferenceNotifier<std::optional<QString>>
{
public:
    static constexpr const char* fileName = "app_locale.txt";

    // `directory` holds the preference file; empty means the per-user application data folder.
    explicit AppLocaleNotifier(QString directory = {}, QObject* parent = nullptr);

    static std::optional<QString> build() { return std::nullopt; }

    // A code outside the list (or nothing) follows the system. Saves the code, or "system";
    // the language already in effect writes nothing.
    QCoro::Task<> select(std::optional<QString> code);

private:
    void _apply(const QString& text) override;
};

} // namespace lumivane
