#include "ui/theme/app_locale_notifier.h"

#include "l10n/app_localizations.h"
#include "ui/theme/app_locales.h"
#include "ui/theme/preference_file.h"

#include <QTimer>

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
    : Notifier<std::optional<QString>>(build(), parent)
    , _directory(std::move(directory))
{
    QTimer::singleShot(0, this, [this] { _load(); });
}

std::optional<QString> AppLocaleNotifier::_prefsFile() const
{
    return preferenceFilePath(_directory, QString::fromLatin1(fileName));
}

void AppLocaleNotifier::_load()
{
    const std::optional<QString> path = _prefsFile();
    const std::optional<QString> text = path ? readPreferenceFile(*path) : std::nullopt;
    _loaded = true;
    if (!text)
        return;
    if (text->isEmpty() || *text == followSystem)
        setState(std::nullopt);
    else if (isValidAppLanguageCode(*text))
        setState(*text);
}

QCoro::Task<> AppLocaleNotifier::select(std::optional<QString> code)
{
    if (code && !isValidAppLanguageCode(*code))
        code.reset();
    if (sameLanguage(code, state()))
        co_return;
    setState(code);
    if (const std::optional<QString> path = _prefsFile())
        writePreferenceFile(*path, code.value_or(followSystem));
}

} // namespace lumivane
