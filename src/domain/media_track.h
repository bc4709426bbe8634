#pragma once

#include <QString>

#include <optional>

namespace lumivane {

enum class MediaTrackType { audio, subtitle };

QString mediaTrackTypeName(MediaTrackType type);
// The member named exactly `name` (case-sensitive); `subtitle` otherwise.
MediaTrackType mediaTrackTypeFromName(const std::optional<QString>& name);

// One audio or subtitle track of a playlist item: embedded in the file (with a stream index)
// or an external subtitle file (with its path).
struct MediaTrack
{
    QString id;
    MediaTrackType type = MediaTrackType::subtitle;
    QString label;
    std::optional<QString> language;
    std::optional<QString> codec;
    std::optional<int> streamIndex;
    std::optional<QString> externalFilePath;
    bool isDefault = false;

    bool isExternal() const { return externalFilePath.has_value(); }
};

} // namespace lumivane
