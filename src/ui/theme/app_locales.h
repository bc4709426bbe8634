#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

namespace lumivane {

// One interface language the user can choose: its language code (never with a country)
// and its name in that language.
struct AppLanguage
{
    QString code;
    QString nativeLabel;
};

// The interface languages in the order of the settings screen: en, fr, es, zh, hi, ar,
// pt, de.
const QList<AppLanguage>& appLanguages();

// Whether `code` is the code of one of appLanguages() (exact text).
bool isValidAppLanguageCode(QStringView code);

// The catalogue languages in the order they are matched against a requested locale:
// ar, de, en, es, fr, hi, pt, zh.
const QList<QString>& supportedAppLocaleCodes();

// The catalogue language for `requested`: the first supported language whose language
// equals the requested one (deprecated codes such as "iw" or "in" taken in their current
// form, country and script ignored); English when nothing is requested or nothing matches.
QString resolveAppLocale(const std::optional<QLocale>& requested);

} // namespace lumivane
