#pragma once

#include <QString>

#include <optional>

namespace lumivane {

// How a file reaches the television. `unknown` only comes from reading a playlist file whose
// mode is missing or unrecognised.
enum class StreamingMode { directPlay, remux, transcode, unknown };

QString streamingModeName(StreamingMode mode);
// The member named exactly `name` (case-sensitive); `unknown` otherwise.
StreamingMode streamingModeFromName(const std::optional<QString>& name);

} // namespace lumivane
