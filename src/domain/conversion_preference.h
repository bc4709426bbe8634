#pragma once

#include <QString>

#include <optional>

namespace lumivane {

// The user's word on how files reach one television: the plan decides ("Automatic", the
// default), every file is converted ("Always convert"), or files go as they are ("Send files
// as they are").
enum class ConversionPreference { automatic, alwaysConvert, neverConvert };

// "auto", "always", "never": the command line's words and the preference file's.
QString conversionPreferenceName(ConversionPreference preference);
std::optional<ConversionPreference> conversionPreferenceFromName(const QString& name);

} // namespace lumivane
