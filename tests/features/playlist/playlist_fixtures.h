/*
 * Turns a list of media items into text that can be compared, and supplies a fixed two-item
 * playlist to feed the code under test. A test can take its input from samplePlaylist, pass it
 * through whatever it checks, and compare describeItems of the result with the expected lines.
 * Both functions are inline, so more than one source may include the header, and neither keeps
 * state between calls.
 */
#pragma once

#include "domain/media_item.h"

#include <QStringList>

namespace lumivane::test {

// Every field of a list of items as one line per item, so a table row can state a whole
// expected playlist and a mismatch shows which field differs. Absent values are "~".
// Item:  id|filePath|title|size|durationMs|width|height|videoCodec|audioCodec|mode
//        |A[tracks]|S[tracks]|selectedAudio|selectedSubtitle|burnIn|profile|level|pixelFormat
//        then "|@" and the resume position in milliseconds, only when there is one
// Track: id,type,label,language,codec,streamIndex,externalFilePath,isDefault (";" between)
inline QString describeItems(const QList<MediaItem>& items)
{
    // The mark depends on presence, not on content: an absent text prints "~" while a present
    // empty one prints nothing between its separators.
    const auto text
        = [](const std::optional<QString>& value) { return value ? *value : QStringLiteral("~"); };
    // Generic, so one lambda serves optionals of different number types. A present 0 prints "0",
    // since the optional is tested and not its value.
    const auto number
        = [](const auto& value) { return value ? QString::number(*value) : QStringLiteral("~"); };
    const auto flag = [](bool value) { return value ? QStringLiteral("T") : QStringLiteral("F"); };
    // An empty list gives "[]". Text goes in unescaped, so a label holding a comma or semicolon is
    // not split off cleanly: the result is for comparing, not for parsing back.
    const auto tracks = [&](const QList<MediaTrack>& list) -> QString {
        QStringList parts;
        for (const MediaTrack& t : list) {
            parts << QStringList { t.id, mediaTrackTypeName(t.type), t.label, text(t.language),
                text(t.codec), number(t.streamIndex), text(t.externalFilePath), flag(t.isDefault) }
                         .join(u',');
        }
        return u'[' + parts.join(u';') + u']';
    };
    QStringList lines;
    for (const MediaItem& item : items) {
        // Unwrapped to a plain count so that the number lambda can print it: 5025999 ms becomes
        // "5025999", and an absent duration still becomes "~".
        const std::optional<qint64> durationMs
            = item.duration ? std::optional<qint64>(item.duration->count()) : std::nullopt;
        // The order here is the format that expected strings rely on. The A and S prefixes keep
        // two empty track lists apart, as "A[]|S[]".
        lines << QStringList { item.id, item.filePath, item.title,
            QString::number(item.fileSizeBytes), number(durationMs), number(item.width),
            number(item.height), text(item.videoCodec), text(item.audioCodec),
            streamingModeName(item.streamingMode), u'A' + tracks(item.audioTracks),
            u'S' + tracks(item.subtitleTracks), text(item.selectedAudioTrackId),
            text(item.selectedSubtitleTrackId), flag(item.burnInSubtitles), text(item.videoProfile),
            number(item.videoLevel), text(item.videoPixelFormat) }
                     .join(u'|');
        // Added after the join, so an item without a resume position gets no extra field. With
        // 2712345 ms the line ends in "|@2712345".
        if (item.resumePosition)
            lines.last() += QStringLiteral("|@") + QString::number(item.resumePosition->count());
    }
    return lines.join(u'\n');
}

// Two items covering every kind of value: tracks of both kinds with selections, a non-Latin
// title and path, text that needs escaping, and an item whose optional fields are all absent.
inline QList<MediaItem> samplePlaylist()
{
    // Designated initialisers must follow the declaration order of the struct, so fields reordered
    // there must be reordered here too.
    MediaTrack audio { .id = QStringLiteral("a1"),
        .type = MediaTrackType::audio,
        .label = QStringLiteral("Français"),
        .language = QStringLiteral("fra"),
        .codec = QStringLiteral("aac"),
        .streamIndex = 1,
        .externalFilePath = std::nullopt,
        .isDefault = true };
    MediaTrack embedded { .id = QStringLiteral("s2"),
        .type = MediaTrackType::subtitle,
        .label = QStringLiteral("العربية"),
        .language = QStringLiteral("ara"),
        .codec = QStringLiteral("subrip"),
        .streamIndex = 2,
        .externalFilePath = std::nullopt,
        .isDefault = false };
    // The reverse of the embedded track: a file path and no stream index. The quotes and
    // backslashes are the text that a serializer has to escape.
    MediaTrack external { .id = QStringLiteral("0b6c3c1e-4d0f-4c8e-9a57-2f6d1c7e9b10"),
        .type = MediaTrackType::subtitle,
        .label = QStringLiteral("Film \"VO\".srt"),
        .language = std::nullopt,
        .codec = QStringLiteral("srt"),
        .streamIndex = std::nullopt,
        .externalFilePath = QStringLiteral("C:\\Films\\Film \"VO\".srt"),
        .isDefault = true };
    // The size is 2^53 + 1, which a double cannot hold: passed through one it comes back as
    // 9007199254740992. The duration is not a whole number of seconds, so rounding to seconds
    // would show as well.
    MediaItem first { .id = QStringLiteral("9d3c2b1a-0f4e-4d6c-8b7a-5e4f3d2c1b0a"),
        .filePath = QStringLiteral("/home/ana/Vidéos/東京 夜.mkv"),
        .title = QStringLiteral("東京 夜"),
        .fileSizeBytes = 9007199254740993LL,
        .duration = std::chrono::milliseconds(5025999),
        .width = 1920,
        .height = 1080,
        .videoCodec = QStringLiteral("hevc"),
        .audioCodec = QStringLiteral("aac"),
        .streamingMode = StreamingMode::transcode,
        .audioTracks = { audio },
        .subtitleTracks = { embedded, external },
        .selectedAudioTrackId = QStringLiteral("a1"),
        .selectedSubtitleTrackId = external.id,
        .burnInSubtitles = true,
        .videoProfile = QStringLiteral("Main 10"),
        .videoLevel = 153,
        .videoPixelFormat = QStringLiteral("yuv420p10le"),
        .resumePosition = std::chrono::milliseconds(2712345) };
    // The fields not named here, from videoProfile to resumePosition, keep their default values.
    // The size of 0 is a present value and the title holds a tab and a control character.
    MediaItem second { .id = QStringLiteral("b"),
        .filePath = QStringLiteral("/b.avi"),
        .title = QStringLiteral("tab\there\x01"),
        .fileSizeBytes = 0,
        .duration = std::nullopt,
        .width = std::nullopt,
        .height = std::nullopt,
        .videoCodec = std::nullopt,
        .audioCodec = std::nullopt,
        .streamingMode = StreamingMode::remux,
        .audioTracks = {},
        .subtitleTracks = {},
        .selectedAudioTrackId = std::nullopt,
        .selectedSubtitleTrackId = std::nullopt,
        .burnInSubtitles = false };
    return { first, second };
}

} // namespace lumivane::test
