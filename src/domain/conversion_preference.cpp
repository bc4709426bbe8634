/*
 * Converts the conversion preference to its stored word and back.
 */
#include "domain/conversion_preference.h"

using namespace Qt::StringLiterals;

namespace lumivane {

QString conversionPreferenceName(ConversionPreference preference)
{
    switch (preference) {
    case ConversionPreference::automatic:
        return u"auto"_s;
    case ConversionPreference::alwaysConvert:
        return u"always"_s;
    case ConversionPreference::neverConvert:
        return u"never"_s;
    }
    // A value outside the enum falls back to the automatic word.
    return u"auto"_s;
}

std::optional<ConversionPreference> conversionPreferenceFromName(const QString& name)
{
    // Searching through the naming function keeps both directions in step, but a new enumerator
    // must be added to this list. The match is exact, so "Auto" gives nothing.
    for (const auto preference : { ConversionPreference::automatic,
             ConversionPreference::alwaysConvert, ConversionPreference::neverConvert }) {
        if (conversionPreferenceName(preference) == name)
            return preference;
    }
    return std::nullopt;
}

} // namespace lumivane
