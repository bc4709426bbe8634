/*
 * Runs the FFmpeg and FFprobe programs as child processes, in two ways. Probing, subtitle
 * extraction and encoder detection are short runs that go through _runTool and come back as a
 * ToolRun, while playback is one long job held in _process. The start methods differ only in the
 * command line they build and meet in _startFfmpegProcess, which stops the previous job before it
 * launches the next. _stopRequests is shared by starts and stops, so that a start which had to
 * wait can tell it is out of date. Several coroutines keep a QPointer to the backend and test it
 * after a wait, before they touch a member again.
 */
#include "features/streaming_engine/data/desktop_ffmpeg_backend.h"

#include "core/utils/async_helpers.h"
#include "core/utils/logger.h"
#include "core/utils/transport_errors.h"
#include "features/streaming_engine/data/encoder_detection_cache.h"
#include "features/streaming_engine/data/ffmpeg_arguments.h"
#include "features/streaming_engine/data/ffprobe_parser.h"
#include "features/streaming_engine/data/media_tool_arguments.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <array>
#include <utility>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {
const Logger logger { "DesktopFfmpegBackend" };

// A line longer than this (no newline in sight) is cut, so a runaway error output cannot grow
// the buffer without end.
constexpr qsizetype maxErrorLineBytes = 64 * 1024;

// Waits until the process has exited (or is destroyed: the job's exit handler deletes its
// process); false when `timeout` ran out first.
QCoro::Task<bool> waitForExit(QPointer<QProcess> process, std::chrono::milliseconds timeout)
{
    // A process that has already exited will not emit finished again, so waiting for the signal
    // here would last the whole timeout.
    if (!process || process->state() == QProcess::NotRunning)
        co_return true;
    const bool exited = co_await waitForSignal(process.data(), &QProcess::finished, timeout);
    // The state is read again because the process may have been deleted or have ended without the
    // wait reporting it; only a process still alive and running counts as a timeout.
    co_return exited || !process || process->state() == QProcess::NotRunning;
}

// Tells whether the request could be sent, not whether the process obeyed; the caller has to wait
// for the exit.
bool askToTerminate(QProcess* process)
{
#ifdef Q_OS_UNIX
    // processId() is 0 when nothing runs, and kill() with pid 0 would signal the whole process
    // group, this application included, hence the test for a positive pid.
    const qint64 pid = process->processId();
    return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
#else
    process->terminate();
    // terminate() returns nothing, so true says only that the request was made;
    // stopCurrentProcess's grace period settles the rest.
    return true;
#endif
}

// A process ended by a signal reports minus the signal number (-9 after a forced stop),
// like a shell would, so the log tells a kill from an error exit.
int exitCodeOf(const QProcess* process)
{
    // A crash gives a negative code whatever the process reports: 9 becomes -9, and 0 becomes -1,
    // so a crash can never look like the success code 0.
    if (process->exitStatus() == QProcess::CrashExit)
        return process->exitCode() > 0 ? -process->exitCode() : -1;
    return process->exitCode();
}
} // namespace

DesktopFfmpegBackend::DesktopFfmpegBackend(QObject* parent)
    : DesktopFfmpegBackend(Options {}, parent)
{ }

DesktopFfmpegBackend::DesktopFfmpegBackend(Options options, QObject* parent)
    : QObject(parent)
    , _options(std::move(options))
{ }

DesktopFfmpegBackend::~DesktopFfmpegBackend()
{
    // Counts as a stop, so a start still waiting for its old job finds its ticket stale if it
    // resumes before its guard has turned null.
    ++_stopRequests;
    if (_process && _process->state() != QProcess::NotRunning) {
        _process->kill();
        // The kernel reaps a killed process in a moment; this keeps QProcess's destructor
        // from warning about a process still running.
        _process->waitForFinished(1000);
    }
}

// ---- Binaries and short runs --------------------------------------------------------------

void DesktopFfmpegBackend::_cacheBinary(const QString& tool, const QString& path)
{
    if (tool == u"ffmpeg"_s)
        _ffmpegPath = path;
    else if (tool == u"ffprobe"_s)
        _ffprobePath = path;
}

std::optional<QString> DesktopFfmpegBackend::_resolveBinary(const QString& tool)
{
    // A path found once is returned without another look at the disk. A failed search is not
    // remembered, so FFmpeg installed while the application runs is found by the next call.
    if (tool == u"ffmpeg"_s && _ffmpegPath)
        return _ffmpegPath;
    if (tool == u"ffprobe"_s && _ffprobePath)
        return _ffprobePath;

#ifdef Q_OS_WIN
    // The bundled file is tested by its exact name, so the Windows suffix has to be part of it.
    const QString fileName = tool + u".exe"_s;
#else
    const QString fileName = tool;
#endif
    const QString appDir = _options.applicationDirectory.isEmpty()
        ? QCoreApplication::applicationDirPath()
        : _options.applicationDirectory;
    const QString bundled = QDir(appDir).filePath(u"bin/"_s + fileName);
    const QFileInfo bundledInfo(bundled);
    // A directory of that name, or a file without execute permission, falls through to the search
    // path instead of failing at launch.
    if (bundledInfo.isFile() && bundledInfo.isExecutable()) {
        logger.info(u"Binaire embarqué détecté : %1"_s.arg(bundled));
        _cacheBinary(tool, bundled);
        return bundled;
    }
    const QString found = QStandardPaths::findExecutable(fileName, _options.searchPaths);
    if (!found.isEmpty()) {
        _cacheBinary(tool, found);
        return found;
    }
    return std::nullopt;
}

// Static and free of members, so a run does not depend on the backend outliving it. The result
// tells the cases apart: started false when the launch failed, finished false after a timeout,
// crash or overflow, and otherwise the tool's own exit code.
QCoro::Task<DesktopFfmpegBackend::ToolRun> DesktopFfmpegBackend::_runTool(QString program,
    QStringList arguments, std::chrono::milliseconds timeout, qsizetype maxOutputBytes)
{
    ToolRun run;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    bool overflow = false;
    // Reading as data arrives keeps the pipes flowing; the bound stops a tool that floods.
    const auto collect = [&] {
        run.standardOutput += process.readAllStandardOutput();
        run.standardError += process.readAllStandardError();
        // The size is tested after appending, so the stored output can exceed the bound by what
        // the last read brought. The flag makes the kill happen once and marks the run as failed
        // even if the tool manages to exit normally first.
        if (!overflow
            && (run.standardOutput.size() > maxOutputBytes
                || run.standardError.size() > maxOutputBytes)) {
            overflow = true;
            process.kill();
        }
    };
    // Connected before the start, so that output written at once is collected too.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, collect);
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, collect);

    // One deadline covers both launching and running: with a 5000 ms timeout, a launch that takes
    // 300 ms leaves 4700 ms for the exit.
    const QDeadlineTimer deadline(timeout);
    run.started = co_await startProcess(&process, program, arguments, timeout);
    if (!run.started)
        co_return run;
    const auto remaining
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
    // A launch that used up the whole time leaves 0, raised to 1 ms so that the wait stays short
    // but positive.
    const bool exited = co_await waitForExit(&process, std::max(remaining, 1ms));
    if (!exited) {
        // The run is abandoned; killing it keeps a hung tool from lingering. Its end is
        // awaited, never waited for: the event loop goes on serving meanwhile.
        process.kill();
        // This second wait can add up to 2 s to the timeout. The result then keeps started true,
        // finished false, exit code -1 and the output read so far.
        co_await waitForExit(&process, 2s);
        co_return run;
    }
    // Picks up what arrived after the last read signal. It has to come before the next line, since
    // this read can itself cross the bound and set overflow.
    collect();
    run.finished = process.exitStatus() == QProcess::NormalExit && !overflow;
    run.exitCode = exitCodeOf(&process);
    co_return run;
}

QCoro::Task<bool> DesktopFfmpegBackend::isAvailable()
{
    co_return _resolveBinary(u"ffmpeg"_s).has_value() && _resolveBinary(u"ffprobe"_s).has_value();
}

QCoro::Task<std::optional<ProbeResult>> DesktopFfmpegBackend::probe(QString path)
{
    const auto ffprobe = _resolveBinary(u"ffprobe"_s);
    if (!ffprobe) {
        _lastProbeError = u"ffprobe not found"_s;
        co_return std::nullopt;
    }
    // The bound is one byte above the parser's limit, so an output just over that limit still
    // reaches the parser, and the run fails only from maxInputBytes + 2 bytes on.
    const ToolRun run = co_await _runTool(*ffprobe, FfprobeParser::ffprobeArguments(path),
        _options.probeTimeout, FfprobeParser::maxInputBytes + 1);
    // With "-v error" FFprobe's standard error holds why it could not read the file; its
    // first line is the reason a user can act on.
    _lastProbeError = FfprobeParser::firstErrorLine(run.standardError);
    // FFprobe ran properly and refused the file, which can happen with any damaged or foreign
    // file, so it is logged as information and not as a warning.
    if (run.started && run.finished && run.exitCode != 0) {
        logger.info(u"ffprobe exitCode=%1 pour %2"_s.arg(run.exitCode).arg(path));
        if (_lastProbeError)
            logger.debug(*_lastProbeError);
        co_return std::nullopt;
    }
    // Left here are runs that did not start, timed out, crashed or wrote too much. What FFprobe
    // itself printed is preferred as the reason, and the fixed text fills in when it printed
    // nothing.
    if (!run.ok()) {
        logger.warning(u"Erreur ffprobe sur %1"_s.arg(path));
        if (!_lastProbeError)
            _lastProbeError = run.finished ? u"ffprobe failed"_s : u"ffprobe did not finish"_s;
        co_return std::nullopt;
    }
    // A parser exception ends here, so callers get nullopt for an unreadable answer as for the
    // other failures.
    try {
        ProbeResult result = FfprobeParser::parse(QString::fromUtf8(run.standardOutput));
        // A successful probe may still have printed an error line; without the reset it would
        // remain as the reason of a failure that did not happen.
        _lastProbeError.reset();
        co_return result;
    } catch (const std::exception& e) {
        logger.warning(u"Erreur ffprobe sur %1"_s.arg(path));
        logger.debug(QString::fromUtf8(e.what()));
        _lastProbeError = u"ffprobe gave an unreadable answer"_s;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> DesktopFfmpegBackend::extractEmbeddedSubtitle(
    QString inputPath, QString outputFile, int streamIndex)
{
    const auto ffmpeg = _resolveBinary(u"ffmpeg"_s);
    if (!ffmpeg)
        co_return false;
    // The suffix alone picks the format: "a.VTT" gives webvtt, and any other suffix, or none,
    // gives srt.
    const QString codec
        = QFileInfo(outputFile).suffix().toLower() == u"vtt"_s ? u"webvtt"_s : u"srt"_s;
    // streamIndex counts all the streams of the input, not just the subtitles: 3 becomes "0:3",
    // the fourth stream of the file. With -y an existing output file is overwritten instead of
    // FFmpeg asking or refusing.
    const QStringList args { u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-i"_s,
        inputPath, u"-map"_s, u"0:%1"_s.arg(streamIndex), u"-c:s"_s, codec,
        positionalPathArgument(outputFile) };
    const ToolRun run = co_await _runTool(*ffmpeg, args, _options.extractionTimeout);
    if (!run.started || !run.finished)
        co_return false;
    // Exit code 0 is not enough, as FFmpeg can succeed without writing any cue; an empty or absent
    // file counts as a failure.
    const QFileInfo output(outputFile);
    if (run.exitCode == 0 && output.exists() && output.size() > 0)
        co_return true;
    logger.warning(u"Extraction sous-titre échouée (code=%1): %2"_s.arg(run.exitCode)
                       .arg(QString::fromUtf8(run.standardError).trimmed()));
    co_return false;
}

// ---- Encoder detection ----------------------------------------------------------------------

QCoro::Task<bool> DesktopFfmpegBackend::_testEncode(HwAccelerator accelerator)
{
    const auto ffmpeg = _resolveBinary(u"ffmpeg"_s);
    if (!ffmpeg)
        co_return false;
    const ToolRun run = co_await _runTool(
        *ffmpeg, FfmpegArguments::testEncode(accelerator), _options.testEncodeTimeout);
    if (!run.ok()) {
        const QStringList lines
            = QString::fromUtf8(run.standardError).split(u'\n', Qt::SkipEmptyParts);
        // The first matching cause wins, and a normal error exit shows the last line FFmpeg
        // printed. Empty parts are skipped, so "a\nb\n" gives "b" and not the empty text after the
        // final newline.
        const QString reason = !run.started ? u"démarrage impossible"_s
            : !run.finished                 ? u"délai dépassé"_s
            : lines.isEmpty()               ? u"code %1"_s.arg(run.exitCode)
                                            : lines.last().trimmed();
        const QString line = u"Test d'encodage %1 échoué : %2"_s.arg(
            hwAcceleratorDisplayName(accelerator), reason);
        // An encoder that refuses to open is how an absent GPU (or a codec left out of the
        // build) shows: the expected answer on most machines, for diagnostics only.
        if (run.started && run.finished)
            logger.debug(line);
        else
            logger.info(line);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> DesktopFfmpegBackend::_testFallbackEncoder()
{
    // A second caller waits for the test already running. After the wait it uses only its local
    // result, because an empty answer, read here as false, means the backend is gone.
    if (_testingFallback) {
        QPointer<Completer<bool>> pending = _testingFallback;
        const std::optional<bool> shared = co_await pending->wait(-1ms);
        co_return shared.value_or(false);
    }
    QPointer<DesktopFfmpegBackend> guard(this);
    // A child of the backend: destroyed with it, it releases its waiters with nothing.
    QPointer<Completer<bool>> completer = new Completer<bool>(this);
    _testingFallback = completer;
    // A listed encoder is not a working one: only a successful test encode counts.
    const bool works = co_await _testEncode(HwAccelerator::openH264);
    if (!guard)
        co_return works;
    // Cleared before the waiters are released, so code they go on to run cannot join a test that
    // is already over.
    _testingFallback = nullptr;
    completer->complete(works);
    // Deletion is deferred because waiters released by complete() may still be leaving their wait
    // on this object.
    completer->deleteLater();
    co_return works;
}

QCoro::Task<HwAccelerator> DesktopFfmpegBackend::_computeFallbackTarget()
{
    if (_fallbackTarget)
        co_return *_fallbackTarget;
    QPointer<DesktopFfmpegBackend> guard(this);
    const bool openH264Works = co_await _testFallbackEncoder();
    if (!guard)
        co_return HwAccelerator::openH264;
    // Several callers can share one test and arrive here in turn; the first stores the answer and
    // the others return that same value.
    if (!_fallbackTarget)
        _fallbackTarget = openH264Works ? HwAccelerator::openH264 : HwAccelerator::softwareFallback;
    co_return *_fallbackTarget;
}

QCoro::Task<HwAccelerator> DesktopFfmpegBackend::fallbackEncoder()
{
    // Asked for because the chosen encoder failed a job.
    if (_hwAcceleratorFromCache) {
        // Cleared first, so the stored choice is dropped once and not at each later failure. Only
        // the stored copy goes: _hwAccelerator keeps its value, and detection runs again at the
        // next start of the application.
        _hwAcceleratorFromCache = false;
        EncoderDetectionCache(
            _options.encoderCacheDirectory.value_or(EncoderDetectionCache::defaultDirectory()))
            .forget();
        logger.info(u"Encodeur en cache en échec : nouvelle détection au prochain démarrage"_s);
    }
    if (_fallbackTarget)
        co_return *_fallbackTarget;
    // This answer is not kept in _fallbackTarget, so a later call that does find FFmpeg still runs
    // the real test.
    if (!_resolveBinary(u"ffmpeg"_s)) {
        // Nothing can be proven without FFmpeg; the usual default stands.
        co_return HwAccelerator::openH264;
    }
    co_return co_await _computeFallbackTarget();
}

QCoro::Task<HwAccelerator> DesktopFfmpegBackend::detectHardwareAccelerator()
{
    if (_hwAccelerator)
        co_return *_hwAccelerator;
    if (_detecting) {
        QPointer<Completer<HwAccelerator>> pending = _detecting;
        const std::optional<HwAccelerator> shared = co_await pending->wait(-1ms);
        co_return shared.value_or(HwAccelerator::openH264);
    }
    QPointer<DesktopFfmpegBackend> guard(this);
    QPointer<Completer<HwAccelerator>> completer = new Completer<HwAccelerator>(this);
    // Set before the first wait, so that a caller arriving during the detection finds it and
    // shares its result.
    _detecting = completer;
    const HwAccelerator chosen = co_await _detectHardwareAccelerator();
    if (!guard)
        co_return chosen;
    _detecting = nullptr;
    if (!_hwAccelerator) {
        _hwAccelerator = chosen;
        logger.info(u"Encodeur H.264 sélectionné : %1"_s.arg(hwAcceleratorDisplayName(chosen)));
    }
    // Released only after _hwAccelerator is stored, so a waiter that asks the backend again gets
    // the same answer without a new detection.
    completer->complete(*_hwAccelerator);
    completer->deleteLater();
    co_return *_hwAccelerator;
}

QCoro::Task<HwAccelerator> DesktopFfmpegBackend::_detectHardwareAccelerator()
{
    QPointer<DesktopFfmpegBackend> guard(this);
    const auto ffmpeg = _resolveBinary(u"ffmpeg"_s);
    if (!ffmpeg)
        co_return HwAccelerator::openH264;
    const EncoderDetectionCache cache(
        _options.encoderCacheDirectory.value_or(EncoderDetectionCache::defaultDirectory()));
    const QStringList versionArgs { u"-hide_banner"_s, u"-version"_s };
    const ToolRun version = co_await _runTool(*ffmpeg, versionArgs, _options.toolTimeout);
    if (!guard)
        co_return HwAccelerator::openH264;
    // The key combines the binary's path with its version output, which is why FFmpeg is run once
    // even when a stored choice exists. If that run fails, an empty version is used.
    const EncoderDetectionCache::Key key = EncoderDetectionCache::keyOf(
        *ffmpeg, version.ok() ? version.standardOutput : QByteArray());
    if (const auto cached = cache.load(key, QDateTime::currentDateTimeUtc())) {
        // Remembered so that fallbackEncoder can drop the stored choice if this encoder later
        // fails a job.
        _hwAcceleratorFromCache = true;
        logger.info(u"Encodeur H.264 connu de ce poste (%1) : %2"_s.arg(
            cache.filePath(), hwAcceleratorDisplayName(*cached)));
        co_return *cached;
    }
    const HwAccelerator detected = co_await _detectByTestEncodes(*ffmpeg);
    if (!guard)
        co_return detected;
    // A failed store costs only a new detection next time; the encoder just found is still
    // returned.
    if (!cache.store(key, detected, QDateTime::currentDateTimeUtc()))
        logger.debug(u"Encodeur détecté non conservé : "_s + cache.filePath());
    co_return detected;
}

QCoro::Task<HwAccelerator> DesktopFfmpegBackend::_detectByTestEncodes(QString ffmpeg)
{
    QPointer<DesktopFfmpegBackend> guard(this);
    const QStringList args { u"-hide_banner"_s, u"-encoders"_s };
    const ToolRun run = co_await _runTool(ffmpeg, args, _options.toolTimeout);
    if (!guard)
        co_return HwAccelerator::openH264;
    if (run.ok()) {
        const QString listing = QString::fromLocal8Bit(run.standardOutput);
        // The order is the preference: the first encoder that is both listed and passes its test
        // is chosen. If h264_nvenc and h264_qsv are listed but the first fails its test, h264_qsv
        // is tried next and the rest are left alone if it works.
        static constexpr std::array<std::pair<const char16_t*, HwAccelerator>, 5> order { {
            { u"h264_nvenc", HwAccelerator::nvenc },
            { u"h264_qsv", HwAccelerator::qsv },
            { u"h264_amf", HwAccelerator::amf },
            { u"h264_mf", HwAccelerator::mediaFoundation },
            { u"libopenh264", HwAccelerator::openH264 },
        } };
        for (const auto& [name, accelerator] : order) {
            // Skipping encoders this FFmpeg does not list saves a process launch for each of them.
            if (!listing.contains(QString::fromUtf16(name)))
                continue;
            const bool works = co_await _testEncode(accelerator);
            if (!guard)
                co_return HwAccelerator::openH264;
            if (works)
                co_return accelerator;
        }
    } else {
        logger.warning(u"Liste des encodeurs FFmpeg indisponible"_s);
    }
    // Reached when no candidate worked or the list could not be read; the fallback test then
    // decides between openH264 and softwareFallback.
    co_return co_await _computeFallbackTarget();
}

QCoro::Task<bool> DesktopFfmpegBackend::supportsSubtitleBurnIn()
{
    if (_burnInSupported)
        co_return *_burnInSupported;
    QPointer<DesktopFfmpegBackend> guard(this);
    bool supported = false;
    if (const auto ffmpeg = _resolveBinary(u"ffmpeg"_s)) {
        const QStringList args { u"-hide_banner"_s, u"-filters"_s };
        const ToolRun run = co_await _runTool(*ffmpeg, args, _options.toolTimeout);
        if (!guard)
            co_return false;
        // The word boundaries keep a longer name that merely contains "subtitles" from matching.
        static const QRegularExpression word(u"\\bsubtitles\\b"_s);
        supported = run.ok() && QString::fromLocal8Bit(run.standardOutput).contains(word);
    }
    // Both yes and no are kept. Calls that overlap each run the listing, and the first to finish
    // sets the answer for all.
    if (!_burnInSupported)
        _burnInSupported = supported;
    co_return *_burnInSupported;
}

// ---- The job ------------------------------------------------------------------------------

QCoro::Task<> DesktopFfmpegBackend::startHls(QString inputPath, QString outputDirectory,
    StreamingPlan plan, std::optional<QString> burnInSubtitlePath)
{
    co_await _startFfmpegProcess(
        FfmpegArguments::hls(inputPath, outputDirectory, plan, burnInSubtitlePath),
        streamingPlanModeLabel(plan.mode) + u" HLS"_s);
}

QCoro::Task<> DesktopFfmpegBackend::startHlsSegments(QString inputPath, QString outputDirectory,
    StreamingPlan plan, std::optional<QString> burnInSubtitlePath, HlsSegmentRun run)
{
    co_await _startFfmpegProcess(
        FfmpegArguments::hlsSegments(inputPath, outputDirectory, plan, burnInSubtitlePath, run),
        streamingPlanModeLabel(plan.mode) + u" HLS"_s);
}

QCoro::Task<> DesktopFfmpegBackend::startLiveTs(QString inputPath, QString ingestUrl,
    StreamingPlan plan, std::optional<QString> burnInSubtitlePath)
{
    co_await _startFfmpegProcess(
        FfmpegArguments::liveTs(inputPath, ingestUrl, plan, burnInSubtitlePath),
        streamingPlanModeLabel(plan.mode) + u" MPEG-TS"_s);
}

void DesktopFfmpegBackend::_readErrorOutput(QProcess* process, bool flush)
{
    // Only the current job feeds _lastError; a replaced job's late lines are dropped.
    if (process != _process)
        return;
    _errorBuffer += process->readAllStandardError();
    while (true) {
        qsizetype end = -1;
        // FFmpeg ends its progress updates with a bare carriage return, so both characters end a
        // line. "a\r\nb" gives "a", then an empty line that is skipped, while "b" stays in the
        // buffer until its line ends or the process exits.
        for (qsizetype i = 0; i < _errorBuffer.size(); ++i) {
            if (_errorBuffer.at(i) == '\n' || _errorBuffer.at(i) == '\r') {
                end = i;
                break;
            }
        }
        QByteArray line;
        if (end >= 0) {
            line = _errorBuffer.left(end);
            _errorBuffer.remove(0, end + 1);
        } else if (flush || _errorBuffer.size() > maxErrorLineBytes) {
            // Only the start of an overlong line survives: of 70,000 bytes without a line end, the
            // first 65,536 are logged and the other 4,464 dropped.
            line = _errorBuffer.left(maxErrorLineBytes);
            _errorBuffer.clear();
        } else {
            break;
        }
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty()) {
            // Each non-empty line replaces the one before, so after a failure this holds the last
            // thing FFmpeg said.
            _lastError = text;
            logger.info(u"[ffmpeg] %1"_s.arg(text));
        }
        // Needed when flushing: an empty buffer would enter the flush branch again and again, and
        // the loop would never end.
        if (_errorBuffer.isEmpty())
            break;
    }
}

QCoro::Task<> DesktopFfmpegBackend::_startFfmpegProcess(QStringList arguments, QString label)
{
    QPointer<DesktopFfmpegBackend> guard(this);
    // The stop counts itself before its first suspension; any other count seen after the wait
    // is a stop or a start asked meanwhile, and the latest request wins: launching this job
    // now would undo that stop, or run beside the newer job.
    auto stopping = stopCurrentProcess();
    // If the count was 4, this start's own stop makes it 5 and the ticket is 5; a stop or start
    // asked during the wait makes it 6, and this launch is given up.
    const quint64 ticket = _stopRequests;
    co_await std::move(stopping);
    if (!guard)
        co_return;
    // An abandoned start completes normally and throws nothing, so completion alone does not prove
    // that this job was launched.
    if (_stopRequests != ticket) {
        logger.info(
            u"Lancement FFmpeg (%1) abandonné : une demande plus récente l'a remplacé"_s.arg(
                label));
        co_return;
    }
    _lastError.reset();
    _lastJobFailed = false;
    // A job that was stopped can leave half a line behind, which would otherwise be joined to the
    // first line of the new one.
    _errorBuffer.clear();

    // The previous job has already been stopped here, so when this throws no job is left running.
    const auto ffmpeg = _resolveBinary(u"ffmpeg"_s);
    if (!ffmpeg)
        throw StateError(u"FFmpeg est introuvable sur cet ordinateur."_s);
    logger.info(u"Lancement FFmpeg (%1) : %2 %3"_s.arg(label, *ffmpeg, arguments.join(u' ')));

    auto* process = new QProcess(this);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Nothing reads the job's standard output, which would pile up in QProcess's buffer. The null
    // input keeps FFmpeg from waiting for keyboard commands.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardError, this,
        [this, process] { _readErrorOutput(process, false); });
    connect(process, &QProcess::finished, this, [this, process](int, QProcess::ExitStatus) {
        // Has to come before _process is cleared, because _readErrorOutput ignores a process that
        // is not the current one and the last, often decisive, line would be lost.
        _readErrorOutput(process, true);
        // Stopping or aborting detaches the job from _process first, so a job ended on purpose
        // does not count as failed, nor does a replaced job touch the state of its successor.
        if (_process == process) {
            _process = nullptr;
            _lastJobFailed = exitCodeOf(process) != 0;
        }
        logger.info(u"Processus FFmpeg terminé (code=%1)"_s.arg(exitCodeOf(process)));
        process->deleteLater();
    });
    // Set before waiting for the launch, so that a stop asked meanwhile finds this process and
    // error lines it prints early are accepted.
    _process = process;

    const bool started = co_await startProcess(process, *ffmpeg, arguments, 10s);
    if (!guard)
        co_return;
    if (!started) {
        const QString reason = process->errorString();
        // A stop or a newer start may have changed _process during the wait, and the newer job
        // must not be cleared here.
        if (_process == process)
            _process = nullptr;
        // A process that failed to launch does not emit finished, so the handler above cannot
        // delete it.
        process->deleteLater();
        throw StateError(u"Impossible de lancer FFmpeg : %1"_s.arg(reason));
    }
}

QCoro::Task<> DesktopFfmpegBackend::stopCurrentProcess()
{
    ++_stopRequests;
    QPointer<QProcess> process = _process;
    // Detached before any wait: from here isProcessRunning() is false, late error lines are
    // dropped and the exit code is not taken for a failure.
    _process = nullptr;
    if (!process || process->state() == QProcess::NotRunning)
        co_return;
    // When the polite request cannot be sent the process is killed at once, and the stop completes
    // without waiting for its end.
    if (!askToTerminate(process)) {
        process->kill();
        co_return;
    }
    // The grace period lets FFmpeg close its output files in order before it is forced.
    const bool exited = co_await waitForExit(process, _options.stopGrace);
    if (exited)
        co_return;
    if (process) {
        logger.warning(u"FFmpeg ne s'est pas arrêté en %1 ms : arrêt forcé (code=-9)"_s.arg(
            _options.stopGrace.count()));
        process->kill();
        // With the default grace of 2000 ms, a stop can thus take about 4 s in the worst case.
        co_await waitForExit(process, 2s);
    }
}

// The stop without a grace period: FFmpeg gets no chance to finish its output, so it suits a job
// whose last files are not needed. It counts as a stop too, so a start still waiting gives up.
QCoro::Task<> DesktopFfmpegBackend::abortCurrentProcess()
{
    ++_stopRequests;
    QPointer<QProcess> process = _process;
    _process = nullptr;
    if (!process || process->state() == QProcess::NotRunning)
        co_return;
    process->kill();
    co_await waitForExit(process, 2s);
}

bool DesktopFfmpegBackend::isProcessRunning() const
{
    // True from just before the launch until the job ends or a stop is asked; a job still shutting
    // down after a stop already reads as not running.
    return !_process.isNull();
}

bool DesktopFfmpegBackend::lastJobFailed() const
{
    // Set by a job that ended by itself with a non-zero code or a crash, and cleared by the next
    // start that goes ahead.
    return _lastJobFailed;
}

std::optional<QString> DesktopFfmpegBackend::lastProcessError() const
{
    // A successful job can leave a line here too, so the text explains a failure only together
    // with lastJobFailed().
    return _lastError;
}

} // namespace lumivane
