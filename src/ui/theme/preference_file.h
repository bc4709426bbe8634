#pragma once

#include <QString>

#include <optional>

namespace lumivane {

// The one-line preference files ("accent_palette.txt", "app_locale.txt"): plain text without
// a line end, in the per-user application data folder.

// The largest preference file that is read; anything longer is not a preference of ours.
inline constexpr qint64 maxPreferenceFileBytes = 4096;

// The file's trimmed text; nothing when it does not exist, cannot be read or is too long.
std::optional<QString> readPreferenceFile(const QString& path);
// Replaces the file's content with `text` atomically (a crash leaves the old or the new
// content), creating missing folders; false when it could not.
bool writePreferenceFile(const QString& path, const QString& text);
// `fileName` in `directory`, or in the per-user application data folder when `directory` is
// empty; nothing when no folder can be obtained.
std::optional<QString> preferenceFilePath(const QString& directory, const QString& fileName);

} // namespace lumivane
