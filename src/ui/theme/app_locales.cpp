/*
 * Holds the same eight languages twice, in the order of choice and in the order of matching, and
 * resolves a requested locale against the second list. The lists are separate literals: a language
 * added only to the first would pass validation but resolve to English.
 */
#include "ui/theme/app_locales.h"

namespace lumivane {

const QList<AppLanguage>& appLanguages()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<AppLanguage> languages {
        { QStringLiteral("en"), QStringLiteral("English") },
        { QStringLiteral("fr"), QStringLiteral("Français") },
        { QStringLiteral("es"), QStringLiteral("Español") },
        { QStringLiteral("zh"), QStringLiteral("简体中文") },
        { QStringLiteral("hi"), QStringLiteral("हिन्दी") },
        { QStringLiteral("ar"), QStringLiteral("العربية") },
        { QStringLiteral("pt"), QStringLiteral("Português") },
        { QStringLiteral("de"), QStringLiteral("Deutsch") },
    };
    return languages;
}

bool isValidAppLanguageCode(QStringView code)
{
    for (const AppLanguage& language : appLanguages()) {
        // "fr" passes, while "FR" and "fr_CA" do not.
        if (language.code == code)
            return true;
    }
    return false;
}

const QList<QString>& supportedAppLocaleCodes()
{
    static const QList<QString> codes {
        QStringLiteral("ar"),
        QStringLiteral("de"),
        QStringLiteral("en"),
        QStringLiteral("es"),
        QStringLiteral("fr"),
        QStringLiteral("hi"),
        QStringLiteral("pt"),
        QStringLiteral("zh"),
    };
    return codes;
}

QString resolveAppLocale(const std::optional<QLocale>& requested)
{
    const QString english = QStringLiteral("en");
    // QLocale already maps deprecated codes to their current language, and the C locale
    // (what an unknown code becomes) matches no catalogue.
    if (!requested || requested->language() == QLocale::C)
        return english;
    for (const QString& code : supportedAppLocaleCodes()) {
        // Only the language is compared: pt_BR gives "pt", and nl_NL matches nothing and falls
        // through to English.
        if (QLocale(code).language() == requested->language())
            return code;
    }
    return english;
}

} // namespace lumivane
