/*
 * Builds a fixed set of clips by running ffmpeg once per job and hands out their paths.
 * mediaClips() calls generate() on first use and keeps the result, even a failed one. generate()
 * writes the subtitles, then sends each job through makeClip(), which adds the common options and
 * calls runFfmpeg(). The files share one directory, so makeClip() overwrites a file whose name is
 * already taken there.
 */
#include "support/media_clips.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace lumivane::test {

namespace {

QTemporaryDir& clipsDirectory()
{
    // Removed with everything in it when the test process exits.
    static QTemporaryDir dir(QDir::tempPath() + u"/lumivane-clips-XXXXXX"_s);
    return dir;
}

// The last cue ends at 4.5 s, inside the 5 s of video it is muxed with.
const QString kSrt = u"1\n00:00:00,500 --> 00:00:02,000\nBonjour tout le monde\n\n"
                     "2\n00:00:02,500 --> 00:00:04,500\nDeuxième réplique\n"_s;

bool runFfmpeg(const QStringList& arguments, QString* error)
{
    const QString ffmpeg = QStandardPaths::findExecutable(u"ffmpeg"_s);
    if (ffmpeg.isEmpty()) {
        if (error)
            *error = u"ffmpeg introuvable dans PATH"_s;
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(ffmpeg, arguments);
    // ffmpeg gets 10 s to start and 120 s to finish. Past either limit it is killed and given up
    // to 2 s to go before the QProcess is destroyed.
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(2000);
        if (error)
            *error = u"ffmpeg n'a pas pu tourner : "_s + process.errorString();
        return false;
    }
    // A crash leaves no meaningful exit code, so the exit status is tested as well.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = u"ffmpeg code %1 : %2"_s.arg(process.exitCode())
                         .arg(QString::fromUtf8(process.readAllStandardError()));
        return false;
    }
    return true;
}

MediaClips generate()
{
    MediaClips clips;
    QTemporaryDir& dir = clipsDirectory();
    if (!dir.isValid()) {
        clips.error = u"répertoire temporaire impossible : "_s + dir.errorString();
        return clips;
    }
    clips.directory = dir.path();
    clips.srtText = kSrt;

    const QString srtPath = dir.filePath(u"subtitles.srt"_s);
    {
        // The inner scope closes the file, which flushes the text before ffmpeg reads it.
        QFile srt(srtPath);
        if (!srt.open(QIODevice::WriteOnly) || srt.write(kSrt.toUtf8()) < 0) {
            clips.error = u"écriture de subtitles.srt impossible"_s;
            return clips;
        }
    }
    const QString jpgPath = dir.filePath(u"cover.jpg"_s);

    const QString video = u"testsrc2=size=320x240:rate=25:duration=5"_s;
    const QString stereo
        = u"sine=frequency=440:sample_rate=48000:duration=5,aformat=channel_layouts=stereo"_s;
    const QString surround
        = u"sine=frequency=220:sample_rate=48000:duration=5,aformat=channel_layouts=5.1"_s;

    // One ffmpeg run. A null target marks a file that only serves as input to a later job.
    struct Job
    {
        QString fileName;
        QStringList arguments;
        QString* target;
    };
    // Order matters: cover.jpg has to exist before cover_art.m4a takes it as its second input. At
    // 25 fps, "-g 25" puts keyframes at most one second apart. In the two-audio job, inputs 0 to 3
    // are video, stereo, surround and subtitles, and the -map options write them as streams 0 to 3
    // in that order.
    const QList<Job> jobs {
        { u"h264_aac.mp4"_s,
            { u"-f"_s, u"lavfi"_s, u"-i"_s, video, u"-f"_s, u"lavfi"_s, u"-i"_s, stereo, u"-c:v"_s,
                u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-g"_s,
                u"25"_s, u"-c:a"_s, u"aac"_s, u"-ac"_s, u"2"_s, u"-movflags"_s, u"+faststart"_s },
            &clips.h264AacMp4 },
        { u"two_audio_srt.mkv"_s,
            { u"-f"_s, u"lavfi"_s, u"-i"_s, video, u"-f"_s, u"lavfi"_s, u"-i"_s, stereo, u"-f"_s,
                u"lavfi"_s, u"-i"_s, surround, u"-i"_s, srtPath, u"-map"_s, u"0:v"_s, u"-map"_s,
                u"1:a"_s, u"-map"_s, u"2:a"_s, u"-map"_s, u"3:s"_s, u"-c:v"_s, u"libx264"_s,
                u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-g"_s, u"25"_s,
                u"-c:a"_s, u"aac"_s, u"-c:s"_s, u"srt"_s, u"-metadata:s:a:0"_s, u"language=eng"_s,
                u"-metadata:s:a:1"_s, u"language=fre"_s, u"-metadata:s:a:1"_s,
                u"title=Commentaire"_s, u"-metadata:s:s:0"_s, u"language=fre"_s,
                u"-disposition:a:0"_s, u"default"_s, u"-disposition:a:1"_s, u"0"_s,
                u"-disposition:s:0"_s, u"0"_s },
            &clips.twoAudioSrtMkv },
        { u"hevc_ac3.mkv"_s,
            { u"-f"_s, u"lavfi"_s, u"-i"_s, video, u"-f"_s, u"lavfi"_s, u"-i"_s, stereo, u"-c:v"_s,
                u"libx265"_s, u"-preset"_s, u"ultrafast"_s, u"-x265-params"_s, u"log-level=error"_s,
                u"-pix_fmt"_s, u"yuv420p"_s, u"-c:a"_s, u"ac3"_s, u"-ac"_s, u"2"_s },
            &clips.hevcAc3Mkv },
        { u"cover.jpg"_s,
            { u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=c=red:size=64x64:duration=0.04"_s,
                u"-frames:v"_s, u"1"_s },
            nullptr },
        { u"cover_art.m4a"_s,
            { u"-f"_s, u"lavfi"_s, u"-i"_s, stereo, u"-i"_s, jpgPath, u"-map"_s, u"0:a"_s,
                u"-map"_s, u"1:v"_s, u"-c:a"_s, u"aac"_s, u"-c:v"_s, u"mjpeg"_s,
                u"-disposition:v:0"_s, u"attached_pic"_s },
            &clips.coverArtM4a },
    };
    for (const Job& job : jobs) {
        QString error;
        const auto path = makeClip(job.fileName, job.arguments, &error);
        // The first failure ends the run: paths of clips already made stay set, later ones stay
        // empty, and error names the file.
        if (!path) {
            clips.error = job.fileName + u" : "_s + error;
            return clips;
        }
        if (job.target)
            *job.target = *path;
    }
    return clips;
}

} // namespace

const MediaClips& mediaClips()
{
    // A function-local static is initialised once, even when several threads ask at the same time.
    static const MediaClips clips = generate();
    return clips;
}

std::optional<QString> makeClip(
    const QString& fileName, const QStringList& arguments, QString* error)
{
    QTemporaryDir& dir = clipsDirectory();
    if (!dir.isValid()) {
        if (error)
            *error = dir.errorString();
        return std::nullopt;
    }
    const QString output = dir.filePath(fileName);
    QStringList all { u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s };
    all << arguments << output;
    if (!runFfmpeg(all, error))
        return std::nullopt;
    // QFileInfo gives size 0 for a missing file, so this catches both an absent and an empty
    // output.
    if (QFileInfo(output).size() <= 0) {
        if (error)
            *error = u"ffmpeg n'a rien écrit"_s;
        return std::nullopt;
    }
    return output;
}

QStringList h264AacClipArguments(int seconds)
{
    const QString duration = QString::number(seconds);
    // With seconds = 30 both sources get "duration=30"; "-shortest" ends the file with the shorter
    // stream.
    return { u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=320x240:rate=25:duration="_s + duration,
        u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration="_s + duration, u"-c:v"_s,
        u"libx264"_s, u"-preset"_s, u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-c:a"_s,
        u"aac"_s, u"-shortest"_s };
}

} // namespace lumivane::test
