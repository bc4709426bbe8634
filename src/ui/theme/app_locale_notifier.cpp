#include "ui/theme/app_locale_notifier.h"

#include "l10n/app_localizations.h"
#include "ui/theme/app_locales.h"

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const QString followSystem = u"system"_s;

// Codes are compared in their current form (a retired code equals its successor).
bool sameLanguage(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b)
        return !a && !b;
    return AppLocalizations::languageCodeOf(*a) == AppLocalizations::languageCodeOf(*b);
}
} // namespace

AppLocaleNotifier::AppLocaleNotifier(QString directory, QObject* parent)
    : PreferenceNotifier<std::optional<QString>>(build(), std::move(directory), fileName, parent)
{ }

void AppLocaleNotifier::_apply(const QString& text)
{
    // Any other text (an unknown code) leaves the state as it is.
    if (text.isEmpty() || text == followSystem)
        setState(std::nullopt);
    else if (isValidAppLanguageCode(text))
        setState(text);
}

QCoro::Task<> AppLocaleNotifier::select(std::optional<QString> code)
{
    if (code && !isValidAppLanguageCode(*code))
        code.reset();
    if (sameLanguage(code, state()))
        co_return;
    setState(code);
    _save(code.value_or(followSystem));
}

} // namespace lumivane
