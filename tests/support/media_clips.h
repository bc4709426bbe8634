#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumivane::test {

// Small media files made with the real ffmpeg (`-f lavfi` sources), generated once per test
// process into a temporary directory that lives until the process ends. Every clip is a few
// seconds of 320x240 at 25 fps, so tests that remux or transcode them stay fast.
struct MediaClips
{
    // Empty when every clip was made; otherwise what went wrong (ffmpeg missing or failing).
    QString error;
    QString directory;

    // H.264 + AAC stereo in MP4, 5 s.
    QString h264AacMp4;
    // H.264 in MKV, 5 s, with two AAC audio tracks (stream 1: English stereo, default;
    // stream 2: French 5.1 titled "Commentaire") and an SRT subtitle track (stream 3: French).
    QString twoAudioSrtMkv;
    // HEVC + AC-3 stereo in MKV, 5 s.
    QString hevcAc3Mkv;
    // Audio-only M4A (AAC) carrying a JPEG cover picture (stream 1, attached_pic).
    QString coverArtM4a;
    // The SRT text muxed into twoAudioSrtMkv (also on disk as subtitles.srt in `directory`).
    QString srtText;

    bool ready() const { return error.isEmpty(); }
};

// The shared clips, generated on first use. Check ready() before using them.
const MediaClips& mediaClips();

// Runs ffmpeg with "-hide_banner -loglevel error -y", then `arguments`, then the output
// path `directory/fileName` (in the clips' directory). Returns the output path, or nothing
// (with ffmpeg's error output in *error when given) when ffmpeg failed or wrote nothing.
// For clips a test needs beyond the shared ones.
std::optional<QString> makeClip(
    const QString& fileName, const QStringList& arguments, QString* error = nullptr);

// makeClip arguments for `seconds` of 320x240 H.264 (ultrafast) and AAC from lavfi sources, the
// kind of clip a renderer plays in real time; the container follows the output file's name.
QStringList h264AacClipArguments(int seconds);

} // namespace lumivane::test
