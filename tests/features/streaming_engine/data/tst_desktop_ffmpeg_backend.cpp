/*
 * Exercises the FFmpeg backend at three levels: the argument lists it builds, its decisions about
 * encoders and binaries, and the jobs it starts and stops. Argument tests compare pure lists;
 * decision tests mostly put small shell scripts in a directory that the backend searches, so the
 * exit code, output and timing of each tool are scripted. Other tests run the real FFmpeg on
 * prepared clips and read back the playlist and segments. Log lines serve as evidence throughout,
 * because they show how often something ran and which branch was taken. Asynchronous calls go
 * through test::await, while the end of a job is polled, since a start returns before its job has
 * finished.
 */
#include "core/utils/transport_errors.h"
#include "features/streaming_engine/data/desktop_ffmpeg_backend.h"
#include "features/streaming_engine/data/encoder_detection_cache.h"
#include "features/streaming_engine/data/ffmpeg_arguments.h"
#include "support/await.h"
#include "support/log_capture.h"
#include "support/media_clips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// QTest keeps each data column in a QVariant, so these types must be registered before addColumn
// and QFETCH can use them. The macro specialises a Qt template and therefore has to stand outside
// the lumivane namespace.
Q_DECLARE_METATYPE(lumivane::StreamingPlan)
Q_DECLARE_METATYPE(lumivane::HwAccelerator)

namespace lumivane {

namespace {

// Log checks match on this category as well as on the text. The filter rule in
// detectionOnThisMachineIsSoftware spells the same name out by hand, so the two must change
// together.
const QString category = u"lumivane.DesktopFfmpegBackend"_s;

// Copies both streams and leaves the rest of the plan at its defaults, so no audio stream,
// subtitle or start position is chosen. Rows that need one of these set it on their own copy.
StreamingPlan remuxPlan()
{
    StreamingPlan p;
    p.mode = StreamingMode::remux;
    p.copyVideo = true;
    p.copyAudio = true;
    return p;
}

// Re-encodes both streams with the given encoder. Rows that mix copying and encoding switch one of
// the flags back on afterwards.
StreamingPlan transcodePlan(HwAccelerator hw)
{
    StreamingPlan p;
    p.mode = StreamingMode::transcode;
    p.copyVideo = false;
    p.copyAudio = false;
    p.hwAccelerator = hw;
    return p;
}

// Lets a row give its expected argument list as one readable string. It cuts at every space, so an
// argument that itself contains a space cannot be expressed this way;
// pathWithSpacesStaysOneArgument covers that case separately.
QStringList split(const QString& spaced)
{
    return spaced.split(u' ', Qt::SkipEmptyParts);
}

// A stand-in tool: a shell script in a directory of its own, so a backend whose search path is
// that directory runs it instead of the real program.
void writeTool(const QString& directory, const QString& name, const QString& body)
{
    QDir().mkpath(directory);
    QFile file(directory + u'/' + name);
    // Truncate matters because some tests write the same tool twice: without it, a shorter second
    // script would keep the tail of the first.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n" + body.toUtf8() + '\n');
    // Closed before anything runs it, since Linux refuses to execute a file that is still open for
    // writing. The execute permission is set explicitly because a newly created file does not get
    // it.
    file.close();
    QVERIFY(file.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// Points both lookup places at the same directory, so a tool missing from it counts as missing
// even when the machine has a real one installed. Everything else, time limits included, keeps its
// default until the test changes it.
DesktopFfmpegBackend::Options optionsFor(const QString& directory)
{
    DesktopFfmpegBackend::Options options;
    options.applicationDirectory = directory;
    options.searchPaths = { directory };
    return options;
}

// Signal 0 delivers nothing and only reports whether the process exists. The pid > 0 guard is
// essential: kill gives 0 and negative numbers a meaning of their own, addressing groups of
// processes, and readPid returns -1 when there is no file yet. A process that has exited but has
// not been reaped still counts as alive, which is why several callers poll.
bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// Gives -1 for a file that cannot be opened and 0 for one that is still empty or holds no number.
// Callers wait for a value above 0, so they also wait through the moment between the script
// creating the file and writing its pid.
qint64 readPid(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().trimmed().toLongLong();
}

// A file that cannot be opened reads as no text, so a missing playlist or subtitle shows up as a
// failed content check in the caller.
QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// The scratch directory is shared by the whole run and removed with the object. Tests that install
// scripts use a subdirectory of their own, often named after the data row, so that one test's
// tools, pid files and logs are not picked up by another.
class TestDesktopFfmpegBackend : public QObject
{
    Q_OBJECT

    QTemporaryDir _scratch;

private Q_SLOTS:
    // QTest runs this first and skips the test functions if it fails, so they can rely on the
    // scratch directory and the clips without checking again.
    void initTestCase()
    {
        QVERIFY(_scratch.isValid());
        QVERIFY2(test::mediaClips().ready(), qPrintable(test::mediaClips().error));
    }

    // ---- Argument builders ----

    void hlsArguments_data()
    {
        // Each row's values must follow the order of these columns. The base column holds only the
        // part shared by both outputs, up to the codecs and filters; hlsArguments() appends the
        // HLS or MPEG-TS ending itself.
        QTest::addColumn<StreamingPlan>("plan");
        QTest::addColumn<QString>("subtitleArgument"); // empty: none
        QTest::addColumn<QStringList>("base");

        // The key frame expression is true once t reaches four times the number already forced, so
        // key frames fall at 0, 4, 8 s and so on, matching the 4 s segments. The scale filter
        // rounds odd sizes down, for example 321 to 320, because yuv420p needs even dimensions.
        QTest::newRow("transcode with nvenc, no audio choice, no subtitles")
            << transcodePlan(HwAccelerator::nvenc) << QString()
            << split(u"-hide_banner -loglevel warning -y -i /v/film.mkv -map 0:v:0 -map 0:a:0? "
                     "-sn -c:v h264_nvenc -pix_fmt yuv420p -preset p4 -b:v 5000k "
                     "-force_key_frames expr:gte(t,n_forced*4) -forced-idr 1 -vf "
                     "scale=trunc(iw/2)*2:trunc(ih/2)*2 -c:a aac -b:a 192k -ac 2 -ar 48000"_s);
        // Copied packets are never decoded, so no pixel format, key frame or filter option may
        // appear here.
        QTest::newRow("remux")
            << remuxPlan() << QString()
            << split(u"-hide_banner -loglevel warning -y -i /v/film.mkv -map 0:v:0 -map 0:a:0? "
                     "-sn -c:v copy -c:a copy"_s);
        // The index counts all streams of the input, hence 0:3 and not 0:a:3. The default mapping
        // ends in a question mark, which lets a film without audio through; an explicit choice has
        // none, so FFmpeg fails if that stream is absent.
        StreamingPlan withAudio = remuxPlan();
        withAudio.audioStreamIndex = 3;
        QTest::newRow("audio stream 3")
            << withAudio << QString()
            << split(u"-hide_banner -loglevel warning -y -i /v/film.mkv -map 0:v:0 -map 0:3 "
                     "-sn -c:v copy -c:a copy"_s);
        // libx264 is driven by a quality target (crf 22), which replaces the 5000k bit rate of the
        // other encoders. Copying audio beside encoded video also shows that the two choices are
        // independent.
        StreamingPlan software = transcodePlan(HwAccelerator::softwareFallback);
        software.copyAudio = true;
        QTest::newRow("software encoder has no bit rate")
            << software << QString()
            << split(u"-hide_banner -loglevel warning -y -i /v/film.mkv -map 0:v:0 -map 0:a:0? "
                     "-sn -c:v libx264 -pix_fmt yuv420p -preset veryfast -crf 22 "
                     "-force_key_frames expr:gte(t,n_forced*4) -forced-idr 1 -vf "
                     "scale=trunc(iw/2)*2:trunc(ih/2)*2 -c:a copy"_s);
        // After C++ unescaping, the apostrophe carries three backslashes and the colon two; the
        // rows of escapeFilterPath_data show where these come from. This encoder spells its option
        // -forced_idr with an underscore, unlike the -forced-idr of the nvenc and libx264 rows, so
        // the spelling must not be unified.
        QTest::newRow("burn-in path with colon and apostrophe escaped")
            << transcodePlan(HwAccelerator::qsv) << u"/tmp/l'été:2/burn.ass"_s
            << split(u"-hide_banner -loglevel warning -y -i /v/film.mkv -map 0:v:0 -map 0:a:0? "
                     "-sn -c:v h264_qsv -pix_fmt yuv420p -b:v 5000k "
                     "-force_key_frames expr:gte(t,n_forced*4) -forced_idr 1 -vf "
                     "scale=trunc(iw/2)*2:trunc(ih/2)*2,subtitles=filename=/tmp/l\\\\\\'été\\\\:2/"
                     "burn.ass -c:a aac -b:a 192k -ac 2 -ar 48000"_s);
        // The plan carries the subtitle path and no argument is given, so the path must come from
        // the plan. This encoder gets no forced IDR option at all.
        StreamingPlan planPath = transcodePlan(HwAccelerator::openH264);
        planPath.burnInSubtitlePath = u"/s/plan.srt"_s;
        QTest::newRow("plan's subtitle path used without an argument")
            << planPath << QString()
            << split(u"-hide_banner -loglevel warning -y -i /v/film.mkv -map 0:v:0 -map 0:a:0? "
                     "-sn -c:v libopenh264 -pix_fmt yuv420p -b:v 5000k "
                     "-force_key_frames expr:gte(t,n_forced*4) -vf "
                     "scale=trunc(iw/2)*2:trunc(ih/2)*2,subtitles=filename=/s/plan.srt "
                     "-c:a aac -b:a 192k -ac 2 -ar 48000"_s);
        QTest::newRow("argument wins over the plan's path")
            << planPath << u"/s/arg.srt"_s
            << split(u"-hide_banner -loglevel warning -y -i /v/film.mkv -map 0:v:0 -map 0:a:0? "
                     "-sn -c:v libopenh264 -pix_fmt yuv420p -b:v 5000k "
                     "-force_key_frames expr:gte(t,n_forced*4) -vf "
                     "scale=trunc(iw/2)*2:trunc(ih/2)*2,subtitles=filename=/s/arg.srt "
                     "-c:a aac -b:a 192k -ac 2 -ar 48000"_s);
        // A stream that starts later in the film: an input seek, and burned-in subtitles drawn
        // on the film's clock.
        StreamingPlan later = planPath;
        // 3723500 ms is written as 3723.500 s. With -ss before -i, FFmpeg seeks in the input and
        // timestamps restart near zero, so the first setpts adds 3723.5 s for the subtitles filter
        // to find the right lines and the second takes it off again. The order of the three
        // filters is what makes this work.
        later.startPosition = std::chrono::milliseconds(3723500);
        QTest::newRow("start position")
            << later << QString()
            << split(u"-hide_banner -loglevel warning -y -ss 3723.500 -i /v/film.mkv -map 0:v:0 "
                     "-map 0:a:0? -sn -c:v libopenh264 -pix_fmt yuv420p -b:v 5000k "
                     "-force_key_frames expr:gte(t,n_forced*4) -vf "
                     "scale=trunc(iw/2)*2:trunc(ih/2)*2,setpts=PTS+3723.500/TB,"
                     "subtitles=filename=/s/plan.srt,setpts=PTS-3723.500/TB "
                     "-c:a aac -b:a 192k -ac 2 -ar 48000"_s);
        // Burning in needs decoded frames. Both sources of a subtitle are set here, the plan and
        // the argument, and neither may bring a filter into a copy.
        StreamingPlan copyWithSubtitle = remuxPlan();
        copyWithSubtitle.burnInSubtitlePath = u"/s/plan.srt"_s;
        QTest::newRow("copied video ignores any subtitle")
            << copyWithSubtitle << u"/s/arg.srt"_s
            << split(u"-hide_banner -loglevel warning -y -i /v/film.mkv -map 0:v:0 -map 0:a:0? "
                     "-sn -c:v copy -c:a copy"_s);
    }
    void hlsArguments()
    {
        QFETCH(StreamingPlan, plan);
        QFETCH(QString, subtitleArgument);
        QFETCH(QStringList, base);
        const std::optional<QString> subtitle
            = subtitleArgument.isEmpty() ? std::nullopt : std::optional(subtitleArgument);

        // The base is checked alone first, so a failure here points to the shared part and a
        // failure in the next two comparisons to the output options.
        QCOMPARE(FfmpegArguments::baseMedia(u"/v/film.mkv"_s, plan, subtitle), base);
        // A list size of 0 keeps every segment in the playlist, and the event type means that it
        // only grows. The %05d pattern starts at seg_00000.ts, the name other tests look for.
        QCOMPARE(FfmpegArguments::hls(u"/v/film.mkv"_s, u"/d"_s, plan, subtitle),
            base
                + split(u"-f hls -hls_time 4 -hls_list_size 0 -hls_playlist_type event -hls_flags "
                        "independent_segments -hls_segment_filename /d/seg_%05d.ts "
                        "/d/index.m3u8"_s));
        QCOMPARE(
            FfmpegArguments::liveTs(u"/v/film.mkv"_s, u"tcp://127.0.0.1:40123"_s, plan, subtitle),
            base + split(u"-f mpegts -mpegts_flags resend_headers tcp://127.0.0.1:40123"_s));
    }

    void pathWithSpacesStaysOneArgument()
    {
        // Arguments travel as a list, so spaces and shell characters need no quoting and must come
        // through unchanged. The input is looked up as the element right after -i, and the
        // playlist has to be the last element.
        const QStringList args = FfmpegArguments::hls(
            u"/v/My Film; rm -rf ~.mkv"_s, u"/tmp/out dir"_s, remuxPlan(), std::nullopt);
        QCOMPARE(args.at(args.indexOf(u"-i"_s) + 1), u"/v/My Film; rm -rf ~.mkv"_s);
        QCOMPARE(args.last(), u"/tmp/out dir/index.m3u8"_s);
    }

    // A relative path that begins with '-' names a file, never an option of the tool.
    void pathsStartingWithDashAreFiles()
    {
        // Only a relative path can begin with a dash, so the test has to work from inside the
        // scratch directory. The current directory belongs to the whole process; the scope guard
        // restores it even when a check returns early.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(_scratch.path()));
        const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
        // QFile::copy does not overwrite, so a leftover file would make the copy fail.
        QFile::remove(u"-film.mkv"_s);
        QVERIFY(QFile::copy(test::mediaClips().twoAudioSrtMkv, u"-film.mkv"_s));

        DesktopFfmpegBackend backend;
        const auto result = test::await(backend.probe(u"-film.mkv"_s));
        QVERIFY(result);
        QCOMPARE(result->audioTracks.size(), 2);
        // Stream 3 is the subtitle: the index counts the video and the two audio tracks before it.
        // Here the input and the output both begin with a dash.
        QVERIFY(
            test::await(backend.extractEmbeddedSubtitle(u"-film.mkv"_s, u"-sous-titres.vtt"_s, 3)));
        QVERIFY(readAll(u"-sous-titres.vtt"_s).startsWith(u"WEBVTT"_s));
        QCOMPARE(FfmpegArguments::hls(u"-film.mkv"_s, u"-out"_s, remuxPlan(), std::nullopt).last(),
            u"./-out/index.m3u8"_s);
    }

    void escapeFilterPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("windows path")
            << uR"(C:\Temp\burn.srt)"_s << uR"(C\\:\\\\Temp\\\\burn.srt)"_s;
        // The apostrophe is special at both levels: it becomes \' first, then the backslash and
        // the quote are each escaped again, which gives three backslashes. The colon matters to
        // the first level alone and gets two.
        QTest::newRow("apostrophe and colon") << u"/a/it's:x.ass"_s << uR"(/a/it\\\'s\\:x.ass)"_s;
        // Two levels: the filter's own option parser, then the filter-graph parser.
        QTest::newRow("backslash before colon") << uR"(a\:b)"_s << uR"(a\\\\\\:b)"_s;
        // Commas, brackets and semicolons mean something only to the filter-graph parser, so they
        // are escaped once.
        QTest::newRow("filter-graph separators")
            << u"/s/a,b[1];c.srt"_s << uR"(/s/a\,b\[1\]\;c.srt)"_s;
        QTest::newRow("plain") << u"/tmp/burn.srt"_s << u"/tmp/burn.srt"_s;
    }
    void escapeFilterPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, escaped);
        QCOMPARE(FfmpegArguments::escapeFilterPath(path), escaped);
    }

    // ---- Encoder detection ----

    // Debian's FFmpeg lists hardware encoders that cannot open here: only the test encode
    // tells them apart from the one that works.
    void testEncodeProvesOnlyWorkingEncoders_data()
    {
        // The hardwareDevice column names the device file whose presence would make the row's
        // answer unpredictable. On a machine that has it the row is skipped; rows without a device
        // run everywhere.
        QTest::addColumn<HwAccelerator>("accelerator");
        QTest::addColumn<bool>("works");
        QTest::addColumn<QString>("hardwareDevice");
        QTest::newRow("nvenc listed, no NVIDIA device")
            << HwAccelerator::nvenc << false << u"/dev/nvidiactl"_s;
        QTest::newRow("qsv listed, no Intel media device")
            << HwAccelerator::qsv << false << u"/dev/dri/renderD128"_s;
        QTest::newRow("vaapi listed, no VA device")
            << HwAccelerator::vaapi << false << u"/dev/dri/renderD128"_s;
        QTest::newRow("openh264 not built in") << HwAccelerator::openH264 << false << QString();
        QTest::newRow("libx264") << HwAccelerator::softwareFallback << true << QString();
    }
    void testEncodeProvesOnlyWorkingEncoders()
    {
        QFETCH(HwAccelerator, accelerator);
        QFETCH(bool, works);
        QFETCH(QString, hardwareDevice);
        if (!hardwareDevice.isEmpty() && QFileInfo::exists(hardwareDevice))
            QSKIP("this machine has the hardware, the encoder may really work");
        DesktopFfmpegBackend backend;
        // Calls the single test encode directly, without the listing or the order of preference,
        // so each encoder is judged by itself.
        QCOMPARE(test::await(backend._testEncode(accelerator)), works);
    }

    void detectionOnThisMachineIsSoftware()
    {
        if (QFileInfo::exists(u"/dev/nvidiactl"_s) || QFileInfo::exists(u"/dev/dri"_s))
            QSKIP("a GPU may make a hardware encoder work");
        // Debug lines are off by default; on here, to see at which level each one comes.
        QLoggingCategory::setFilterRules(u"lumivane.DesktopFfmpegBackend.debug=true"_s);
        // A local object with a destructor, because a failed QCOMPARE returns from the function at
        // once. Without it, the debug rule would stay on for the tests that follow.
        struct ResetRules
        {
            ~ResetRules() { QLoggingCategory::setFilterRules(QString()); }
        } resetRules;
        test::LogCapture logs;
        // The detection itself is under test: an answer kept by an earlier run would skip it.
        DesktopFfmpegBackend::Options uncached;
        uncached.encoderCacheDirectory = QString();
        DesktopFfmpegBackend backend(uncached);
        QCOMPARE(test::await(backend.detectHardwareAccelerator()), HwAccelerator::softwareFallback);
        QCOMPARE(test::await(backend.fallbackEncoder()), HwAccelerator::softwareFallback);
        QCOMPARE(test::await(backend.detectHardwareAccelerator()), HwAccelerator::softwareFallback);
        // Three questions were asked above, yet the selection is logged once: the later answers
        // come from the first detection. This message must match in full, while the loop below
        // compares only the start of the line, as the rest depends on FFmpeg's own error.
        QCOMPARE(
            logs.count(category, u"Encodeur H.264 sélectionné : CPU dev (libx264 — GPL)"_s), 1);
        // An encoder whose hardware is absent is an expected answer, not a problem to report.
        bool seen = false;
        for (const test::LogCapture::Line& line : logs.lines()) {
            if (line.category == category
                && line.message.startsWith(u"Test d'encodage NVENC (NVIDIA) échoué"_s)) {
                seen = true;
                QCOMPARE(line.type, QtDebugMsg);
            }
        }
        // Without this check the loop would also pass when no such line had been logged at all.
        QVERIFY(seen);
    }

    // A stand-in FFmpeg whose encoder list and working encoders the row chooses.
    void detectionRules_data()
    {
        // "listed" is what the script prints for -encoders, and "working" is the set of encoders
        // whose test encode exits with 0. Keeping them apart lets a row describe an encoder that
        // is advertised but broken, or one that works but is not advertised.
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("working");
        QTest::addColumn<QString>("listingBehaviour"); // "ok", "fail", "hang"
        QTest::addColumn<HwAccelerator>("detected");
        QTest::addColumn<HwAccelerator>("fallback");
        QTest::newRow("listed but none works")
            << u"h264_nvenc h264_qsv libopenh264"_s << QString() << u"ok"_s
            << HwAccelerator::softwareFallback << HwAccelerator::softwareFallback;
        QTest::newRow("nvenc preferred over qsv whatever the listing order")
            << u"h264_qsv h264_nvenc"_s << u"h264_nvenc h264_qsv"_s << u"ok"_s
            << HwAccelerator::nvenc << HwAccelerator::softwareFallback;
        QTest::newRow("failing nvenc skipped for working qsv")
            << u"h264_nvenc h264_qsv"_s << u"h264_qsv"_s << u"ok"_s << HwAccelerator::qsv
            << HwAccelerator::softwareFallback;
        QTest::newRow("amf then media foundation")
            << u"h264_amf h264_mf"_s << u"h264_mf"_s << u"ok"_s << HwAccelerator::mediaFoundation
            << HwAccelerator::softwareFallback;
        // With nvenc failing its test encode, openh264 is both the detected encoder and the
        // fallback. The next row lets nvenc work and shows that the two answers can differ.
        QTest::newRow("working openh264 is both choice and fallback")
            << u"h264_nvenc libopenh264"_s << u"libopenh264"_s << u"ok"_s << HwAccelerator::openH264
            << HwAccelerator::openH264;
        QTest::newRow("hardware works, openh264 fallback")
            << u"h264_nvenc libopenh264"_s << u"h264_nvenc libopenh264"_s << u"ok"_s
            << HwAccelerator::nvenc << HwAccelerator::openH264;
        // The script would accept an nvenc encode, so any answer other than software would reveal
        // that an unlisted encoder had been tried.
        QTest::newRow("unlisted encoder is not tried")
            << QString() << u"h264_nvenc"_s << u"ok"_s << HwAccelerator::softwareFallback
            << HwAccelerator::softwareFallback;
        QTest::newRow("encoder listing fails")
            << u"h264_nvenc"_s << u"h264_nvenc"_s << u"fail"_s << HwAccelerator::softwareFallback
            << HwAccelerator::softwareFallback;
        // Without a listing, nvenc is passed over although its test encode would succeed, while
        // openh264 is still found. It is therefore tried whether it is listed or not, unlike the
        // hardware encoders.
        QTest::newRow("encoder listing times out")
            << u"h264_nvenc"_s << u"libopenh264 h264_nvenc"_s << u"hang"_s
            << HwAccelerator::openH264 << HwAccelerator::openH264;
    }
    void detectionRules()
    {
        QFETCH(QString, listed);
        QFETCH(QString, working);
        QFETCH(QString, listingBehaviour);
        QFETCH(HwAccelerator, detected);
        QFETCH(HwAccelerator, fallback);

        const QString dir = _scratch.filePath(
            u"detect_"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        // The hanging case uses exec so that sleep takes the place of the shell. Killing the tool
        // at its time limit then ends the sleep too, and no child process lingers for 30 s.
        const QString listing = listingBehaviour == u"fail"_s ? u"exit 1"_s
            : listingBehaviour == u"hang"_s                   ? u"exec sleep 30"_s
                                                              : u"echo ' V..... %1'; exit 0"_s;
        QStringList listingLines;
        for (const QString& name : listed.split(u' ', Qt::SkipEmptyParts))
            listingLines << u"echo ' V..... %1 encoder'"_s.arg(name);
        const QString listingBody
            = listingBehaviour == u"ok"_s ? listingLines.join(u"; "_s) + u"; exit 0"_s : listing;
        QStringList encodeCases;
        // The spaces around the name, together with those around $* in the script, match whole
        // arguments only, including the first and the last one.
        for (const QString& name : working.split(u' ', Qt::SkipEmptyParts))
            encodeCases << u"*\" %1 \"*) exit 0 ;;"_s.arg(name);
        // The script tells a listing from a test encode by its arguments. An encoder with no case
        // of its own falls through to the error text and exit code 1, the way a failed encode
        // looks to the backend.
        writeTool(dir, u"ffmpeg"_s,
            u"case \" $* \" in\n*\" -encoders \"*) %1 ;;\n%2\nesac\n"
            "echo 'Error while opening encoder' >&2; exit 1"_s.arg(
                listingBody, encodeCases.join(u'\n')));
        writeTool(dir, u"ffprobe"_s, u"exit 0"_s);

        auto options = optionsFor(dir);
        // Keeps the hanging row short: the script would sleep for 30 s, and the backend gives up
        // after 300 ms.
        options.toolTimeout = 300ms;
        test::LogCapture logs;
        DesktopFfmpegBackend backend(options);
        QCOMPARE(test::await(backend.detectHardwareAccelerator()), detected);
        QCOMPARE(test::await(backend.fallbackEncoder()), fallback);
        QVERIFY(logs.contains(
            category, u"Encodeur H.264 sélectionné : "_s + hwAcceleratorDisplayName(detected)));
    }

    // Callers that ask while a detection runs share it: the listing and each test encode run
    // once, and everyone gets the same answer.
    void overlappingDetectionsShareOneRun()
    {
        const QString dir = _scratch.filePath(u"detect_shared"_s);
        const QString runs = dir + u"/runs.log"_s;
        // Every run appends its arguments as one line, so counting lines counts runs. The 0.2 s
        // pause keeps the first run busy while the other requests arrive.
        writeTool(dir, u"ffmpeg"_s,
            u"echo \"$*\" >> '%1'\nsleep 0.2\n"
            "case \" $* \" in\n*\" -encoders \"*) echo ' V..... h264_nvenc x'; exit 0 ;;\nesac\n"
            "echo 'Error while opening encoder' >&2; exit 1"_s.arg(runs));
        writeTool(dir, u"ffprobe"_s, u"exit 0"_s);
        DesktopFfmpegBackend backend(optionsFor(dir));
        // QCoro tasks start running when they are called, so all three requests are under way
        // before the first await. Awaiting each one in turn would test the remembered answer and
        // not the sharing.
        auto first = backend.detectHardwareAccelerator();
        auto second = backend.detectHardwareAccelerator();
        auto fallback = backend.fallbackEncoder();
        QCOMPARE(test::await(std::move(first)), HwAccelerator::softwareFallback);
        QCOMPARE(test::await(std::move(second)), HwAccelerator::softwareFallback);
        QCOMPARE(test::await(std::move(fallback)), HwAccelerator::softwareFallback);
        const QStringList lines = readAll(runs).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.filter(u"-encoders"_s).size(), 1);
        QCOMPARE(lines.filter(u"h264_nvenc"_s).size(), 1);
        // openh264 is not in the listing but is tried all the same, and the fallback question
        // reuses that result without a second encode.
        QCOMPARE(lines.filter(u"libopenh264"_s).size(), 1);
    }

    // The encoder proven once is kept per machine: a later run reads it instead of running
    // the listing and the test encodes; a changed FFmpeg, a stale or unreadable file, or the
    // cached encoder failing a job make the next run detect again.
    void theDetectedEncoderIsKeptBetweenRuns()
    {
        const QString dir = _scratch.filePath(u"detect_cached"_s);
        const QString cacheDir = _scratch.filePath(u"detect_cached_cache"_s);
        const QString runs = dir + u"/runs.log"_s;
        // Rewrites the tool with another version text, which stands for an update. The log of runs
        // is a separate file and keeps growing across rewrites, so the counts below are totals
        // since the start of the test.
        const auto writeFfmpeg = [&](const QString& version) {
            writeTool(dir, u"ffmpeg"_s,
                u"echo \"$*\" >> '%1'\n"
                "case \" $* \" in\n*\" -version \"*) echo 'ffmpeg version %2'; exit 0 ;;\n"
                "*\" -encoders \"*) echo ' V..... h264_nvenc x'; exit 0 ;;\n"
                "*\" h264_nvenc \"*) exit 0 ;;\nesac\nexit 1"_s.arg(runs, version));
        };
        writeFfmpeg(u"5.1.6"_s);
        writeTool(dir, u"ffprobe"_s, u"exit 0"_s);
        auto options = optionsFor(dir);
        options.encoderCacheDirectory = cacheDir;
        const auto encoderRuns = [&runs] {
            return readAll(runs).split(u'\n', Qt::SkipEmptyParts).filter(u"-encoders"_s).size();
        };

        {
            // Each block builds a new backend, so nothing remembered in memory can answer.
            // Whatever saves the listing in the next block must come from the cache file.
            DesktopFfmpegBackend backend(options);
            QCOMPARE(test::await(backend.detectHardwareAccelerator()), HwAccelerator::nvenc);
        }
        QCOMPARE(encoderRuns(), 1);
        const QString file = cacheDir + u"/encoder.json"_s;
        // The cache file must not be readable or writable by group or others, so all four of those
        // permission bits have to be clear.
        QCOMPARE(QFileInfo(file).permissions()
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                    | QFileDevice::WriteOther),
            QFileDevice::Permissions {});
        {
            DesktopFfmpegBackend backend(options);
            QCOMPARE(test::await(backend.detectHardwareAccelerator()), HwAccelerator::nvenc);
        }
        QCOMPARE(encoderRuns(), 1);

        // An updated FFmpeg: detected again.
        writeFfmpeg(u"6.0"_s);
        {
            DesktopFfmpegBackend backend(options);
            QCOMPARE(test::await(backend.detectHardwareAccelerator()), HwAccelerator::nvenc);
            QCOMPARE(encoderRuns(), 2);
        }
        // The cached encoder fails a job: forgotten, so the next run proves it again.
        {
            DesktopFfmpegBackend backend(options);
            QCOMPARE(test::await(backend.detectHardwareAccelerator()), HwAccelerator::nvenc);
            // The count stays at 2, so the cached answer was used. Asking for the fallback encoder
            // is what reports the failure of the job, and it deletes the file; merely detecting
            // again would leave it in place.
            QCOMPARE(encoderRuns(), 2);
            test::await(backend.fallbackEncoder());
            QVERIFY(!QFileInfo::exists(file));
        }
        // An unreadable file is ignored (and replaced).
        QFile garbage(file);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("{not json");
        garbage.close();
        {
            DesktopFfmpegBackend backend(options);
            QCOMPARE(test::await(backend.detectHardwareAccelerator()), HwAccelerator::nvenc);
            // The previous block deleted the file, so the broken text is all there is to read. The
            // total rises from 2 to 3, which means it led to a new detection and not to an error.
            QCOMPARE(encoderRuns(), 3);
        }
        // Past its time to live.
        const EncoderDetectionCache cache(cacheDir);
        const auto key = EncoderDetectionCache::keyOf(dir + u"/ffmpeg"_s, "ffmpeg version 6.0\n");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The clock is passed in, so ageing needs no waiting: an entry stored now is served after
        // 6 days and refused after 8. Storing qsv, which no earlier step of this test produced,
        // shows that the loaded value is this one.
        QVERIFY(cache.store(key, HwAccelerator::qsv, now));
        QCOMPARE(cache.load(key, now.addDays(6)), std::optional(HwAccelerator::qsv));
        QCOMPARE(cache.load(key, now.addDays(8)), std::nullopt);
        EncoderDetectionCache::Key other = key;
        // The size of the program is part of the key: one byte of difference is enough for the
        // entry to be ignored.
        other.size += 1;
        QCOMPARE(cache.load(other, now), std::nullopt);
    }

    // ---- Binaries ----

    void missingBinaries()
    {
        const QString dir = _scratch.filePath(u"missing"_s);
        QDir().mkpath(dir);
        DesktopFfmpegBackend backend(optionsFor(dir));
        QVERIFY(!test::await(backend.isAvailable()));
        QVERIFY(!test::await(backend.probe(test::mediaClips().h264AacMp4)));
        // With no FFmpeg at all the answer is openh264, not the software encoder that
        // detectionRules expects when FFmpeg is present but nothing passes. The two cases must
        // stay distinct.
        QCOMPARE(test::await(backend.detectHardwareAccelerator()), HwAccelerator::openH264);
        QCOMPARE(test::await(backend.fallbackEncoder()), HwAccelerator::openH264);
        QVERIFY(!test::await(backend.supportsSubtitleBurnIn()));
        QVERIFY(!test::await(backend.extractEmbeddedSubtitle(
            test::mediaClips().twoAudioSrtMkv, dir + u"/x.vtt"_s, 3)));
        // Most calls report a missing tool through their result, but starting a job throws,
        // because its task carries no value. The message is compared in full.
        try {
            test::await(
                backend.startHls(test::mediaClips().h264AacMp4, dir, remuxPlan(), std::nullopt));
            QFAIL("a job started without FFmpeg");
        } catch (const StateError& e) {
            QCOMPARE(e.message(), u"FFmpeg est introuvable sur cet ordinateur."_s);
        }
        QVERIFY(!backend.isProcessRunning());

        // A failed lookup is not remembered: tools installed later are found.
        writeTool(dir, u"ffmpeg"_s, u"exit 0"_s);
        writeTool(dir, u"ffprobe"_s, u"exit 0"_s);
        QVERIFY(test::await(backend.isAvailable()));
        QCOMPARE(backend._resolveBinary(u"ffmpeg"_s).value_or(QString()), dir + u"/ffmpeg"_s);
    }

    // Files that are found but cannot run (not a program this system can execute).
    void unusableBinaries()
    {
        const QString dir = _scratch.filePath(u"unusable"_s);
        QDir().mkpath(dir);
        // Both files carry the execute permission, so the lookup accepts them and isAvailable()
        // answers true. The failure appears only when one is started, and each caller has to turn
        // it into its own kind of error.
        for (const QString& name : { u"ffmpeg"_s, u"ffprobe"_s }) {
            QFile file(dir + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("\x7f\x45\x4c\x46 broken", 11));
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        test::LogCapture logs;
        DesktopFfmpegBackend backend(optionsFor(dir));
        QVERIFY(test::await(backend.isAvailable()));
        QVERIFY(!test::await(backend.probe(u"/v/film.mkv"_s)));
        QVERIFY(logs.contains(category, u"Erreur ffprobe sur /v/film.mkv"_s));
        QCOMPARE(test::await(backend.detectHardwareAccelerator()), HwAccelerator::softwareFallback);
        QVERIFY(!test::await(backend.supportsSubtitleBurnIn()));
        QVERIFY(
            !test::await(backend.extractEmbeddedSubtitle(u"/v/film.mkv"_s, dir + u"/x.vtt"_s, 2)));
        QVERIFY_THROWS_EXCEPTION(StateError,
            test::await(backend.startHls(u"/v/film.mkv"_s, dir, remuxPlan(), std::nullopt)));
        QVERIFY(!backend.isProcessRunning());
    }

    void bundledBinaryComesFirst()
    {
        // The application directory holds ffmpeg alone, under bin, while the search path holds
        // both tools. One backend thus shows the preference for the bundled copy and the fall back
        // to the search path for ffprobe.
        const QString app = _scratch.filePath(u"app"_s);
        const QString path = _scratch.filePath(u"path"_s);
        writeTool(app + u"/bin"_s, u"ffmpeg"_s, u"exit 0"_s);
        writeTool(path, u"ffmpeg"_s, u"exit 0"_s);
        writeTool(path, u"ffprobe"_s, u"exit 0"_s);
        DesktopFfmpegBackend::Options options;
        options.applicationDirectory = app;
        options.searchPaths = { path };
        test::LogCapture logs;
        DesktopFfmpegBackend backend(options);
        QCOMPARE(backend._resolveBinary(u"ffmpeg"_s).value_or(QString()), app + u"/bin/ffmpeg"_s);
        QCOMPARE(backend._resolveBinary(u"ffprobe"_s).value_or(QString()), path + u"/ffprobe"_s);
        QVERIFY(logs.contains(category, u"Binaire embarqué détecté : "_s + app + u"/bin/ffmpeg"_s));
        // Cached: removing the file does not change the answer for this process.
        QFile::remove(app + u"/bin/ffmpeg"_s);
        QCOMPARE(backend._resolveBinary(u"ffmpeg"_s).value_or(QString()), app + u"/bin/ffmpeg"_s);
    }

    // ---- Probe ----

    void probeRealFile()
    {
        DesktopFfmpegBackend backend;
        const auto result = test::await(backend.probe(test::mediaClips().twoAudioSrtMkv));
        QVERIFY(result);
        QCOMPARE(result->videoCodec.value_or(QString()), u"h264"_s);
        QCOMPARE(result->audioTracks.size(), 2);
        QCOMPARE(result->subtitleTracks.size(), 1);
    }

    void probeFailures_data()
    {
        // An ordinary non-zero exit has a message of its own with the code; a crash, a timeout and
        // unusable output share the general one. The "wrong types" row is valid JSON whose streams
        // value is an object where ffprobe writes an array.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("logLine"); // %1 = path
        QTest::newRow("non-zero exit") << u"exit 3"_s << u"ffprobe exitCode=3 pour %1"_s;
        QTest::newRow("not JSON") << u"echo 'garbage'"_s << u"Erreur ffprobe sur %1"_s;
        QTest::newRow("wrong types") << uR"(echo '{"streams":{}}')"_s << u"Erreur ffprobe sur %1"_s;
        QTest::newRow("crash") << u"kill -SEGV $$"_s << u"Erreur ffprobe sur %1"_s;
        QTest::newRow("hangs past the limit") << u"exec sleep 30"_s << u"Erreur ffprobe sur %1"_s;
    }
    void probeFailures()
    {
        QFETCH(QString, script);
        QFETCH(QString, logLine);
        const QString dir = _scratch.filePath(
            u"probe_"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        // Only ffprobe is installed here, so these rows also show that probing does not depend on
        // finding ffmpeg.
        writeTool(dir, u"ffprobe"_s, script);
        auto options = optionsFor(dir);
        options.probeTimeout = 500ms;
        test::LogCapture logs;
        DesktopFfmpegBackend backend(options);
        QVERIFY(!test::await(backend.probe(u"/v/film.mkv"_s)));
        QVERIFY2(logs.contains(category, logLine.arg(u"/v/film.mkv"_s)), qPrintable(logLine));
    }

    void probeOfUnreadableFile()
    {
        test::LogCapture logs;
        DesktopFfmpegBackend backend;
        // The real ffprobe chooses the exit code here, so only the start of the message is
        // compared.
        const QString path = _scratch.filePath(u"does-not-exist.mkv"_s);
        QVERIFY(!test::await(backend.probe(path)));
        QVERIFY(logs.containsFragment(category, u"ffprobe exitCode="_s));
    }

    // ---- Subtitles ----

    void extractEmbeddedSubtitle_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("streamIndex");
        QTest::addColumn<QString>("expectedStart"); // empty: extraction fails
        // The output format follows the file extension, whatever its case. WebVTT starts with its
        // signature and SRT with the number of its first cue, so the first characters tell them
        // apart. Stream 9 does not exist in the clip, which makes FFmpeg itself fail.
        QTest::newRow("vtt gets webvtt") << u"out.vtt"_s << 3 << u"WEBVTT"_s;
        QTest::newRow("VTT in upper case") << u"OUT.VTT"_s << 3 << u"WEBVTT"_s;
        QTest::newRow("srt") << u"out.srt"_s << 3 << u"1\n00:00:00,"_s;
        QTest::newRow("no such stream") << u"bad.vtt"_s << 9 << QString();
    }
    void extractEmbeddedSubtitle()
    {
        QFETCH(QString, fileName);
        QFETCH(int, streamIndex);
        QFETCH(QString, expectedStart);
        test::LogCapture logs;
        DesktopFfmpegBackend backend;
        const QString output = _scratch.filePath(fileName);
        const bool ok = test::await(backend.extractEmbeddedSubtitle(
            test::mediaClips().twoAudioSrtMkv, output, streamIndex));
        QCOMPARE(ok, !expectedStart.isEmpty());
        if (ok) {
            const QString text = readAll(output);
            QVERIFY2(text.startsWith(expectedStart), qPrintable(text));
            QVERIFY(text.contains(u"Bonjour tout le monde"_s));
        } else {
            QVERIFY(logs.containsFragment(category, u"Extraction sous-titre échouée (code="_s));
        }
    }

    void burnInIsSupportedHere()
    {
        DesktopFfmpegBackend backend;
        QVERIFY(test::await(backend.supportsSubtitleBurnIn()));
    }

    void burnInAnswerFromFilterList_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("supported");
        QTest::newRow("whole word")
            << u"echo ' ... subtitles         V->V       Render text'"_s << true;
        QTest::newRow("only as part of a word")
            << u"echo ' ... subtitlesx V->V'; echo 'nosubtitles'"_s << false;
        // The word is printed but the exit code is 1: the output of a failed listing must not be
        // trusted, even when it looks right.
        QTest::newRow("listing fails") << u"echo ' subtitles '; exit 1"_s << false;
    }
    void burnInAnswerFromFilterList()
    {
        QFETCH(QString, script);
        QFETCH(bool, supported);
        const QString dir = _scratch.filePath(
            u"filters_"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        writeTool(dir, u"ffmpeg"_s, script);
        DesktopFfmpegBackend backend(optionsFor(dir));
        QCOMPARE(test::await(backend.supportsSubtitleBurnIn()), supported);
        // Cached for the process, even when the tool changes its mind.
        writeTool(dir, u"ffmpeg"_s, supported ? u"exit 1"_s : u"echo ' subtitles '"_s);
        QCOMPARE(test::await(backend.supportsSubtitleBurnIn()), supported);
    }

    // ---- Jobs with the real FFmpeg ----

    void realHlsJobs_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<StreamingPlan>("plan");
        QTest::addColumn<bool>("burnIn");
        QTest::addColumn<QString>("outputVideo");
        QTest::addColumn<QString>("outputAudio");
        const auto& clips = test::mediaClips();
        QTest::newRow("remux mp4")
            << clips.h264AacMp4 << remuxPlan() << false << u"h264"_s << u"aac"_s;
        QTest::newRow("transcode hevc ac3 with libx264")
            << clips.hevcAc3Mkv << transcodePlan(HwAccelerator::softwareFallback) << false
            << u"h264"_s << u"aac"_s;
        // Transcode mode with the video copied: only the audio is encoded. Index 2 is the second
        // audio track, since the video is stream 0 and the first audio track is stream 1.
        StreamingPlan secondAudio = transcodePlan(HwAccelerator::softwareFallback);
        secondAudio.copyVideo = true;
        secondAudio.audioStreamIndex = 2;
        QTest::newRow("second audio track re-encoded")
            << clips.twoAudioSrtMkv << secondAudio << false << u"h264"_s << u"aac"_s;
        QTest::newRow("burn-in from a path that needs escaping")
            << clips.h264AacMp4 << transcodePlan(HwAccelerator::softwareFallback) << true
            << u"h264"_s << u"aac"_s;
    }
    void realHlsJobs()
    {
        QFETCH(QString, input);
        QFETCH(StreamingPlan, plan);
        QFETCH(bool, burnIn);
        QFETCH(QString, outputVideo);
        QFETCH(QString, outputAudio);

        const QString dir = _scratch.filePath(
            u"hls_"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        QVERIFY(QDir().mkpath(dir));
        std::optional<QString> subtitle;
        if (burnIn) {
            // This name combines characters that are special at each level of filter parsing:
            // apostrophe, colon, comma, brackets and semicolon. If one were left unescaped, FFmpeg
            // would read part of the path as an option or another filter and the job would fail.
            const QString tricky = _scratch.filePath(u"l'été: sous-titres, [fr];v2.srt"_s);
            QFile::remove(tricky);
            QVERIFY(QFile::copy(test::mediaClips().directory + u"/subtitles.srt"_s, tricky));
            subtitle = tricky;
        }
        test::LogCapture logs;
        DesktopFfmpegBackend backend;
        test::await(backend.startHls(input, dir, plan, subtitle));
        QVERIFY(logs.containsFragment(
            category, u"Lancement FFmpeg (%1 HLS) : "_s.arg(streamingPlanModeLabel(plan.mode))));
        // startHls returns once the job is launched, so its end has to be awaited separately. The
        // macro keeps processing events while it waits, which the process notifications depend on.
        QTRY_VERIFY_WITH_TIMEOUT(!backend.isProcessRunning(), 60000);
        QVERIFY2(logs.contains(category, u"Processus FFmpeg terminé (code=0)"_s),
            qPrintable(backend.lastProcessError().value_or(QString())));
        const QString playlist = readAll(dir + u"/index.m3u8"_s);
        QVERIFY(playlist.contains(u"seg_00000.ts"_s));
        // The end marker is written when FFmpeg closes the playlist, so it shows that the job ran
        // to completion.
        QVERIFY(playlist.contains(u"#EXT-X-ENDLIST"_s));

        const auto result = test::await(backend.probe(dir + u"/seg_00000.ts"_s));
        QVERIFY(result);
        QCOMPARE(result->videoCodec.value_or(QString()), outputVideo);
        QCOMPARE(result->primaryAudioCodec().value_or(QString()), outputAudio);
        // Exactly one audio track is mapped, even when the source has two.
        QCOMPARE(result->audioTracks.size(), 1);
    }

    // An encode cuts the asked 4 s segments even from a source with one keyframe in 13 s; a
    // remux can only cut at the source's own keyframes (every 6 s here), which it keeps.
    void segmentsFollowTheKeyframes_data()
    {
        QTest::addColumn<bool>("copyVideo");
        QTest::addColumn<int>("targetDuration");
        QTest::addColumn<int>("segments");
        // The clip lasts 13 s. Cuts at 4, 8 and 12 s give four segments when encoding. For the
        // remux, a key frame every 150 frames at 25 fps is one every 6 s, so the cuts fall at 6
        // and 12 s: three segments, the longest being 6 s.
        QTest::newRow("transcode with libx264") << false << 4 << 4;
        QTest::newRow("remux") << true << 6 << 3;
    }
    void segmentsFollowTheKeyframes()
    {
        QFETCH(bool, copyVideo);
        QFETCH(int, targetDuration);
        QFETCH(int, segments);
        QString error;
        // A key frame interval of 1000 frames is 40 s, longer than the clip, so the encoding row
        // starts from a single key frame. Scene change detection is switched off because it could
        // add key frames and alter the counts.
        const QStringList clipArguments { u"-f"_s, u"lavfi"_s, u"-i"_s,
            u"testsrc2=size=320x240:rate=25"_s, u"-t"_s, u"13"_s, u"-c:v"_s, u"libx264"_s,
            u"-preset"_s, u"ultrafast"_s, u"-g"_s, copyVideo ? u"150"_s : u"1000"_s,
            u"-sc_threshold"_s, u"0"_s };
        const std::optional<QString> clip = test::makeClip(
            copyVideo ? u"gop6.mkv"_s : u"one_keyframe.mkv"_s, clipArguments, &error);
        QVERIFY2(clip, qPrintable(error));

        const QString dir = _scratch.filePath(
            u"keyframes_"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        QVERIFY(QDir().mkpath(dir));
        StreamingPlan plan
            = copyVideo ? remuxPlan() : transcodePlan(HwAccelerator::softwareFallback);
        DesktopFfmpegBackend backend;
        test::await(backend.startHls(*clip, dir, plan, std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(!backend.isProcessRunning(), 60000);

        const QString playlist = readAll(dir + u"/index.m3u8"_s);
        // The newline in the pattern is part of the check: without it, a duration of 4 would also
        // match 40.
        QVERIFY2(playlist.contains(u"#EXT-X-TARGETDURATION:%1\n"_s.arg(targetDuration)),
            qPrintable(playlist));
        QCOMPARE(playlist.count(u"#EXTINF:"_s), segments);
    }

    void failingRealJobKeepsItsLastErrorLine()
    {
        test::LogCapture logs;
        DesktopFfmpegBackend backend;
        const QString dir = _scratch.filePath(u"hls_missing_input"_s);
        QVERIFY(QDir().mkpath(dir));
        // The start itself succeeds although the input does not exist. FFmpeg finds out only once
        // it is running, so the error arrives through its output and exit code and not as an
        // exception.
        test::await(
            backend.startHls(_scratch.filePath(u"absent.mkv"_s), dir, remuxPlan(), std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(!backend.isProcessRunning(), 20000);
        const QString last = backend.lastProcessError().value_or(QString());
        QVERIFY2(last.contains(u"No such file or directory"_s), qPrintable(last));
        QVERIFY(logs.contains(category, u"[ffmpeg] "_s + last));
        QVERIFY(logs.contains(category, u"Processus FFmpeg terminé (code=1)"_s));
        QVERIFY(!QFileInfo::exists(dir + u"/index.m3u8"_s));
    }

    // ---- Job control with stand-in jobs ----

    void errorOutputLines()
    {
        const QString dir = _scratch.filePath(u"stderr"_s);
        // Partial writes, blank lines, carriage returns and surrounding spaces.
        writeTool(dir, u"ffmpeg"_s,
            u"printf 'first line\\n   \\n' >&2; sleep 0.2; printf '  second' >&2; "
            "sleep 0.2; printf ' half  \\r\\n\\n' >&2; exit 4"_s);
        test::LogCapture logs;
        DesktopFfmpegBackend backend(optionsFor(dir));
        test::await(
            backend.startLiveTs(u"/v/x.mkv"_s, u"tcp://127.0.0.1:1"_s, remuxPlan(), std::nullopt));
        QVERIFY(backend.isProcessRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!backend.isProcessRunning(), 10000);
        QCOMPARE(backend.lastProcessError().value_or(QString()), u"second half"_s);
        QVERIFY(logs.contains(category, u"[ffmpeg] first line"_s));
        QVERIFY(logs.contains(category, u"[ffmpeg] second half"_s));
        // The count compares whole messages, so the two real lines, which only begin with this
        // prefix, do not add to it. A blank line logged by mistake would.
        QCOMPARE(logs.count(category, u"[ffmpeg] "_s), 0);
        QVERIFY(logs.contains(category, u"Processus FFmpeg terminé (code=4)"_s));
        QVERIFY(logs.containsFragment(category,
            u"Lancement FFmpeg (Remux MPEG-TS) : "_s + dir
                + u"/ffmpeg -hide_banner -loglevel warning"_s));
    }

    void stopEscalation_data()
    {
        QTest::addColumn<bool>("ignoresTerm");
        QTest::newRow("job that obeys SIGTERM") << false;
        QTest::newRow("job that ignores SIGTERM is killed") << true;
    }
    void stopEscalation()
    {
        QFETCH(bool, ignoresTerm);
        const QString dir = _scratch.filePath(ignoresTerm ? u"stubborn"_s : u"polite"_s);
        const QString pidFile = dir + u"/pid"_s;
        // The trap is set before the pid is written. Once the test can read the pid, the job is
        // sure to ignore SIGTERM already; in the other order a quick stop could end it politely.
        writeTool(dir, u"ffmpeg"_s,
            (ignoresTerm ? u"trap '' TERM\n"_s : QString())
                + u"echo $$ > '%1'\nwhile :; do sleep 0.05; done"_s.arg(pidFile));
        test::LogCapture logs;
        DesktopFfmpegBackend backend(optionsFor(dir));
        test::await(backend.startHls(u"/v/x.mkv"_s, dir, remuxPlan(), std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(readPid(pidFile) > 0, 5000);
        const qint64 pid = readPid(pidFile);
        QVERIFY(processAlive(pid));

        test::await(backend.stopCurrentProcess(), 10s);
        QVERIFY(!backend.isProcessRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 2000);
        QCOMPARE(logs.containsFragment(category, u"arrêt forcé"_s), ignoresTerm);
        // A job ended by a signal is logged with the negative signal number: -15 for SIGTERM and
        // -9 for SIGKILL. The line may come slightly after the stop has completed, so it is polled
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(
            logs.contains(
                category, u"Processus FFmpeg terminé (code=%1)"_s.arg(ignoresTerm ? -9 : -15)),
            2000);
    }

    void stopWithoutJobCompletesAtOnce()
    {
        DesktopFfmpegBackend backend;
        test::await(backend.stopCurrentProcess(), 100ms);
        QVERIFY(!backend.isProcessRunning());
    }

    void oneJobAtATime()
    {
        const QString dir = _scratch.filePath(u"sequential"_s);
        // Each run leaves a pid file of its own, so the number of files is the number of jobs that
        // have ever started, including those already dead.
        writeTool(dir, u"ffmpeg"_s,
            u"echo $$ > \"$(dirname \"$0\")/pid.$$\"\n"
            "echo \"started $$\" >&2\nwhile :; do sleep 0.05; done"_s);
        test::LogCapture logs;
        DesktopFfmpegBackend backend(optionsFor(dir));

        test::await(backend.startHls(u"/v/a.mkv"_s, dir, remuxPlan(), std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(QDir(dir).entryList({ u"pid.*"_s }).size() == 1, 5000);
        const qint64 first = QDir(dir).entryList({ u"pid.*"_s }).first().mid(4).toLongLong();
        // Waits until the first job's line has been recorded. Otherwise the check at the end that
        // the line was reset could pass simply because it had never been stored.
        QTRY_VERIFY_WITH_TIMEOUT(backend.lastProcessError() == u"started %1"_s.arg(first), 5000);

        test::await(
            backend.startLiveTs(u"/v/b.mkv"_s, u"tcp://127.0.0.1:1"_s, remuxPlan(), std::nullopt));
        // The first job was stopped before the second started; its exit does not clear the
        // second, and the error line was reset for the new job.
        QVERIFY(!processAlive(first));
        QVERIFY(backend.isProcessRunning());
        QTRY_VERIFY_WITH_TIMEOUT(QDir(dir).entryList({ u"pid.*"_s }).size() == 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            logs.containsFragment(category, u"Processus FFmpeg terminé"_s), 5000);
        QVERIFY(backend.isProcessRunning());
        QVERIFY(backend.lastProcessError() != u"started %1"_s.arg(first));

        test::await(backend.stopCurrentProcess(), 10s);
        QVERIFY(!backend.isProcessRunning());
    }

    // Requests that arrive while a start still waits for the old job to exit: the latest one
    // wins, so a stop is not undone and a newer start's job is the only one left running.
    void requestsDuringAStartsWait_data()
    {
        QTest::addColumn<bool>("thenStart"); // false: then stop
        QTest::newRow("newer start") << true;
        QTest::newRow("stop") << false;
    }
    void requestsDuringAStartsWait()
    {
        QFETCH(bool, thenStart);
        const QString dir = _scratch.filePath(thenStart ? u"overlap_start"_s : u"overlap_stop"_s);
        // On SIGTERM the script takes 0.3 s to exit, which opens the window in which a start is
        // still waiting. As the trap comes before the pid file, seeing the file means that the
        // slow exit is in place.
        writeTool(dir, u"ffmpeg"_s,
            u"trap 'sleep 0.3; exit 0' TERM\n"
            "echo $$ > \"$(dirname \"$0\")/pid.$$\"\nwhile :; do sleep 0.05; done"_s);
        test::LogCapture logs;
        DesktopFfmpegBackend backend(optionsFor(dir));
        const auto pids = [&] {
            QList<qint64> list;
            for (const QString& name : QDir(dir).entryList({ u"pid.*"_s }))
                list << name.mid(4).toLongLong();
            return list;
        };
        const auto alive = [&] {
            int count = 0;
            for (const qint64 pid : pids())
                count += processAlive(pid) ? 1 : 0;
            return count;
        };

        test::await(backend.startHls(u"/v/a.mkv"_s, dir, remuxPlan(), std::nullopt));
        QTRY_COMPARE_WITH_TIMEOUT(pids().size(), 1, 5000);
        // Left without an await on purpose: this start is now stopping job a, and the request
        // below reaches the backend before b could be launched.
        auto waitsForTheOldJob = backend.startHls(u"/v/b.mkv"_s, dir, remuxPlan(), std::nullopt);
        if (thenStart) {
            test::await(backend.startLiveTs(
                            u"/v/c.mkv"_s, u"tcp://127.0.0.1:1"_s, remuxPlan(), std::nullopt),
                10s);
        } else {
            test::await(backend.stopCurrentProcess(), 10s);
        }
        // A start that has been overtaken must still complete, and without an exception, so that
        // its caller is not left waiting.
        test::await(std::move(waitsForTheOldJob), 10s);

        QTRY_COMPARE_WITH_TIMEOUT(alive(), thenStart ? 1 : 0, 3000);
        // Pid files count every job that ever ran: a and c after a newer start, a alone after a
        // stop. Job b must not have run even briefly.
        QCOMPARE(pids().size(), thenStart ? 2 : 1);
        QCOMPARE(backend.isProcessRunning(), thenStart);
        int hlsLaunches = 0;
        // The colon in the prefix separates a launch from the message about an abandoned one. Only
        // a counts, because b was given up and c is logged as MPEG-TS.
        for (const auto& line : logs.lines())
            hlsLaunches += line.message.startsWith(u"Lancement FFmpeg (Remux HLS) : "_s) ? 1 : 0;
        QCOMPARE(hlsLaunches, 1);
        QVERIFY(logs.containsFragment(category, u"Lancement FFmpeg (Remux HLS) abandonné"_s));

        test::await(backend.stopCurrentProcess(), 10s);
        QTRY_COMPARE_WITH_TIMEOUT(alive(), 0, 3000);
    }

    void destructionStopsTheJob()
    {
        const QString dir = _scratch.filePath(u"destroyed"_s);
        const QString pidFile = dir + u"/pid"_s;
        writeTool(dir, u"ffmpeg"_s, u"echo $$ > '%1'\nwhile :; do sleep 0.05; done"_s.arg(pidFile));
        // Declared outside the block so that the pid outlives the backend. The wait inside ends
        // the test if no pid arrives, so the final check cannot succeed on the initial -1.
        qint64 pid = -1;
        {
            DesktopFfmpegBackend backend(optionsFor(dir));
            test::await(backend.startHls(u"/v/x.mkv"_s, dir, remuxPlan(), std::nullopt));
            QTRY_VERIFY_WITH_TIMEOUT(readPid(pidFile) > 0, 5000);
            pid = readPid(pidFile);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 3000);
    }
};

} // namespace lumivane

// Creates a QCoreApplication without a GUI: the backend's processes and timers need an event loop,
// but no display. The moc file is included below because the test class with Q_OBJECT is defined
// in this source file and not in a header.
QTEST_GUILESS_MAIN(lumivane::TestDesktopFfmpegBackend)
#include "tst_desktop_ffmpeg_backend.moc"
