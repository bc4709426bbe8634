/*
 * Runs FFmpeg and FFprobe jobs through an in-process toolkit and tracks the one streaming job that
 * counts as current. The start methods build an argument list and meet in _startAsyncSession,
 * which stops the previous job, launches the new one and waits for its session id; completion and
 * log callbacks then update the shared state. Because starts and stops can overlap at each
 * suspension, _startGeneration decides which request still owns that state. Probing, extraction
 * and capability checks run sessions of their own and leave the job state alone. A QPointer guard
 * shows, after a suspension, whether the object still exists.
 */
#include "features/streaming_engine/data/mobile_ffmpeg_backend.h"

#include "core/utils/logger.h"
#include "features/streaming_engine/data/ffmpeg_arguments.h"
#include "features/streaming_engine/data/ffprobe_parser.h"
#include "features/streaming_engine/data/media_tool_arguments.h"

#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "MobileFfmpegBackend" };
}

MobileFfmpegBackend::MobileFfmpegBackend(
    std::shared_ptr<InProcessMediaToolkit> toolkit, QObject* parent)
    : QObject(parent)
    , _toolkit(std::move(toolkit))
{ }

// The first answer is kept for the life of the object, a negative one included: an exception or an
// empty version is not tried again.
QCoro::Task<bool> MobileFfmpegBackend::isAvailable()
{
    if (_available)
        co_return *_available;
    QPointer<MobileFfmpegBackend> guard(this);
    bool available = false;
    try {
        const auto version = co_await _toolkit->ffmpegVersion();
        // The object may have been destroyed during the wait, so no member may be touched before
        // this check.
        if (!guard)
            co_return false;
        available = version && !version->isEmpty();
        if (available)
            logger.info(u"Moteur FFmpeg intégré, version %1"_s.arg(*version));
    } catch (const std::exception& e) {
        if (!guard)
            co_return false;
        logger.warning(
            u"Moteur FFmpeg intégré inutilisable : %1"_s.arg(QString::fromUtf8(e.what())));
    }
    // Two callers can both get past the cache test and wait at once; the first to finish sets the
    // answer and the other returns that same one.
    if (!_available)
        _available = available;
    co_return *_available;
}

// An unavailable engine, a non-zero exit, blank output and an exception all give nothing; the
// caller sees the difference only in the log.
QCoro::Task<std::optional<ProbeResult>> MobileFfmpegBackend::probe(QString path)
{
    QPointer<MobileFfmpegBackend> guard(this);
    const bool available = co_await isAvailable();
    if (!available || !guard)
        co_return std::nullopt;
    // After this wait only locals and the file-level logger are used, so the guard need not be
    // tested again.
    try {
        const MediaToolkitSession session
            = co_await _toolkit->runFfprobe(FfprobeParser::ffprobeArguments(path));
        if (!session.succeeded()) {
            logger.warning(u"ffprobe mobile a échoué (rc=%1) pour %2"_s.arg(
                session.returnCode ? QString::number(*session.returnCode) : u"?"_s, path));
            co_return std::nullopt;
        }
        if (session.output.trimmed().isEmpty())
            co_return std::nullopt;
        // The toolkit gives standard output and error as one text: with "-v error" FFprobe's
        // error lines may come before its JSON document, which opens with "{" on its own line.
        const qsizetype json
            = session.output.startsWith(u'{') ? 0 : session.output.indexOf(u"\n{"_s) + 1;
        // The +1 steps over the newline: a match at 20 gives 21, the brace itself. Without a
        // match, -1 + 1 is 0 and the parser gets the whole text.
        co_return FfprobeParser::parse(session.output.mid(json));
    } catch (const std::exception&) {
        logger.warning(u"Erreur ffprobe mobile sur %1"_s.arg(path));
    }
    co_return std::nullopt;
}

// Like the two starts below, this ends once the toolkit has given a session id, not when the
// encode is over; an exception from the launch reaches the caller.
QCoro::Task<> MobileFfmpegBackend::startHls(QString inputPath, QString outputDirectory,
    StreamingPlan plan, std::optional<QString> burnInSubtitlePath)
{
    co_await _startAsyncSession(
        FfmpegArguments::hls(inputPath, outputDirectory, plan, burnInSubtitlePath),
        streamingPlanModeLabel(plan.mode) + u" HLS"_s);
}

QCoro::Task<> MobileFfmpegBackend::startHlsSegments(QString inputPath, QString outputDirectory,
    StreamingPlan plan, std::optional<QString> burnInSubtitlePath, HlsSegmentRun run)
{
    co_await _startAsyncSession(
        FfmpegArguments::hlsSegments(inputPath, outputDirectory, plan, burnInSubtitlePath, run),
        streamingPlanModeLabel(plan.mode) + u" HLS"_s);
}

QCoro::Task<> MobileFfmpegBackend::startLiveTs(QString inputPath, QString ingestUrl,
    StreamingPlan plan, std::optional<QString> burnInSubtitlePath)
{
    co_await _startAsyncSession(
        FfmpegArguments::liveTs(inputPath, ingestUrl, plan, burnInSubtitlePath),
        streamingPlanModeLabel(plan.mode) + u" MPEG-TS"_s);
}

// Replaces the current job with a new one. The request can be overtaken at two points, while the
// old job is being cancelled and while the new one waits for its id, and the generation is
// compared after each.
QCoro::Task<> MobileFfmpegBackend::_startAsyncSession(QStringList arguments, QString label)
{
    QPointer<MobileFfmpegBackend> guard(this);
    // The stop moves the generation on before its first suspension; a further change seen
    // after the wait is a stop or a start asked meanwhile, which this start must not undo.
    auto stopping = stopCurrentProcess();
    // Read between calling the stop and awaiting it. From generation 4 the stop moves to 5 and the
    // ticket is 5; a second request during the wait makes it 6, and this start gives up.
    const quint64 ticket = _startGeneration;
    co_await std::move(stopping);
    if (!guard)
        co_return;
    if (_startGeneration != ticket) {
        logger.info(
            u"Lancement FFmpeg intégré (%1) abandonné : une demande plus récente l'a remplacé"_s
                .arg(label));
        co_return;
    }
    // Reset only once this start is sure to go on, so an abandoned one leaves the newer request's
    // state untouched.
    _lastError.reset();
    _lastJobFailed = false;
    // Set before the id is known, so isProcessRunning() already reports the job while it is
    // launching.
    _running = true;
    const quint64 generation = ++_startGeneration;
    logger.info(u"Lancement FFmpeg intégré (%1) : %2"_s.arg(label, arguments.join(u' ')));

    // The toolkit may call back after this object is gone, hence the captured guard rather than a
    // bare this.
    const InProcessMediaToolkit::CompletionCallback onComplete
        = [guard](const MediaToolkitSession& session) {
              if (guard)
                  guard->_onSessionComplete(session);
          };
    // Only the job started here feeds _lastError, so a cancelled job's last words do not
    // mask its successor's.
    const InProcessMediaToolkit::LogCallback onLog = [guard, generation](const QString& message) {
        if (!guard || guard->_startGeneration != generation)
            return;
        const QString text = message.trimmed();
        if (!text.isEmpty())
            guard->_lastError = text;
    };
    // Counted before the launch, since a job can complete before its id comes back, and
    // _onSessionComplete must then know to remember it.
    ++_startsInFlight;
    _completedWhileStarting.clear();
    qint64 id = 0;
    try {
        id = co_await _toolkit->startFfmpeg(arguments, onComplete, onLog);
    } catch (...) {
        if (guard) {
            --_startsInFlight;
            // If the generation has moved on, _running belongs to a newer stop or start and must
            // keep its value.
            if (_startGeneration == generation)
                _running = false;
        }
        throw;
    }
    if (!guard)
        co_return;
    --_startsInFlight;
    if (_startGeneration != generation) {
        // Replaced while starting: the newer start owns the state; this job must not run on.
        try {
            co_await _toolkit->cancel(id);
        } catch (const std::exception& e) {
            logger.warning(u"Annulation de la session %1 impossible : %2"_s.arg(id).arg(
                QString::fromUtf8(e.what())));
        }
        co_return;
    }
    // Storing the id of a job that has already ended would leave the backend running for good, as
    // its completion will not come a second time.
    if (_completedWhileStarting.contains(id)) {
        _running = false;
    } else {
        _sessionId = id;
    }
    _completedWhileStarting.clear();
}

// Only the session held in _sessionId may change the running and failure flags. A job cancelled by
// stopCurrentProcess() has lost its id there first, so its exit code is not taken for a failure.
void MobileFfmpegBackend::_onSessionComplete(const MediaToolkitSession& session)
{
    const QString rc = session.returnCode ? QString::number(*session.returnCode) : u"?"_s;
    if (_sessionId && *_sessionId == session.sessionId) {
        _sessionId.reset();
        _running = false;
        _lastJobFailed = !session.succeeded();
    } else if (_startsInFlight > 0 && !_sessionId) {
        // The id cannot be matched yet; _startAsyncSession looks it up here when the launch
        // returns.
        _completedWhileStarting.insert(session.sessionId);
    }
    logger.info(u"Session FFmpeg intégrée %1 terminée (rc=%2)"_s.arg(session.sessionId).arg(rc));
}

// All the state changes come before the first suspension, and _startAsyncSession relies on that to
// read its ticket.
QCoro::Task<> MobileFfmpegBackend::stopCurrentProcess()
{
    // Taking the id out at once means a second stop during the wait finds none and does not cancel
    // the same session again.
    const std::optional<qint64> id = std::exchange(_sessionId, std::nullopt);
    _running = false;
    // A start still waiting for its session id sees the change and cancels that job itself,
    // so a stop asked meanwhile is not undone when the id arrives.
    ++_startGeneration;
    if (!id)
        co_return;
    // A failed cancel is logged rather than thrown, so a start waiting on this stop still goes
    // ahead.
    try {
        co_await _toolkit->cancel(*id);
    } catch (const std::exception& e) {
        logger.warning(u"Annulation de la session %1 impossible : %2"_s.arg(*id).arg(
            QString::fromUtf8(e.what())));
    }
}

bool MobileFfmpegBackend::isProcessRunning() const
{
    return _running;
}

bool MobileFfmpegBackend::lastJobFailed() const
{
    return _lastJobFailed;
}

// The last non-blank line logged by the job, whatever its level, so a value here does not by
// itself mean failure; lastJobFailed() tells that.
std::optional<QString> MobileFfmpegBackend::lastProcessError() const
{
    return _lastError;
}

QCoro::Task<bool> MobileFfmpegBackend::extractEmbeddedSubtitle(
    QString inputPath, QString outputFile, int streamIndex)
{
    QPointer<MobileFfmpegBackend> guard(this);
    const bool available = co_await isAvailable();
    if (!available || !guard)
        co_return false;
    // The output's extension picks the format, in any case: "a.VTT" gives webvtt, anything other
    // than vtt gives srt.
    const QString codec
        = QFileInfo(outputFile).suffix().toLower() == u"vtt"_s ? u"webvtt"_s : u"srt"_s;
    // The map "0:3" takes stream 3 of the input, counted over all its streams and not just the
    // subtitles. The input follows -i, so only the output needs the positional form.
    const QStringList args { u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-i"_s,
        inputPath, u"-map"_s, u"0:%1"_s.arg(streamIndex), u"-c:s"_s, codec,
        positionalPathArgument(outputFile) };
    try {
        const MediaToolkitSession session = co_await _toolkit->runFfmpeg(args);
        const QFileInfo output(outputFile);
        // A zero exit code is not enough: a missing or empty file also counts as a failure.
        if (session.succeeded() && output.exists() && output.size() > 0)
            co_return true;
        logger.warning(u"Extraction sous-titre mobile échouée (rc=%1)"_s.arg(
            session.returnCode ? QString::number(*session.returnCode) : u"?"_s));
    } catch (const std::exception&) { }
    co_return false;
}

// Looks for known encoder names in FFmpeg's own list. OpenH264 is the answer when none is found,
// when the engine is unavailable or when the run throws, and that answer is cached too.
QCoro::Task<HwAccelerator> MobileFfmpegBackend::detectHardwareAccelerator()
{
    if (_hwAccelerator)
        co_return *_hwAccelerator;
    QPointer<MobileFfmpegBackend> guard(this);
    HwAccelerator chosen = HwAccelerator::openH264;
    const bool available = co_await isAvailable();
    if (available && guard) {
        try {
            const QStringList args { u"-hide_banner"_s, u"-encoders"_s };
            const MediaToolkitSession session = co_await _toolkit->runFfmpeg(args);
            // In order of preference: with both h264_qsv and h264_mf listed, qsv is chosen.
            static constexpr std::array<std::pair<const char16_t*, HwAccelerator>, 4> order { {
                { u"h264_nvenc", HwAccelerator::nvenc },
                { u"h264_qsv", HwAccelerator::qsv },
                { u"h264_amf", HwAccelerator::amf },
                { u"h264_mf", HwAccelerator::mediaFoundation },
            } };
            for (const auto& [name, accelerator] : order) {
                if (session.output.contains(QString::fromUtf16(name))) {
                    chosen = accelerator;
                    break;
                }
            }
        } catch (const std::exception&) {
            chosen = HwAccelerator::openH264;
        }
    }
    if (!guard)
        co_return chosen;
    if (!_hwAccelerator) {
        _hwAccelerator = chosen;
        logger.info(
            u"Encodeur H.264 mobile sélectionné : %1"_s.arg(hwAcceleratorDisplayName(chosen)));
    }
    co_return *_hwAccelerator;
}

QCoro::Task<HwAccelerator> MobileFfmpegBackend::fallbackEncoder()
{
    co_return HwAccelerator::openH264;
}

// Burning in needs FFmpeg's "subtitles" filter, so its list of filters is searched for that name;
// a failed check is cached as unsupported.
QCoro::Task<bool> MobileFfmpegBackend::supportsSubtitleBurnIn()
{
    if (_burnInSupported)
        co_return *_burnInSupported;
    QPointer<MobileFfmpegBackend> guard(this);
    bool supported = false;
    const bool available = co_await isAvailable();
    if (available && guard) {
        try {
            const QStringList args { u"-hide_banner"_s, u"-filters"_s };
            const MediaToolkitSession session = co_await _toolkit->runFfmpeg(args);
            // The word boundaries keep a longer name that merely contains "subtitles" from
            // matching.
            static const QRegularExpression word(u"\\bsubtitles\\b"_s);
            supported = session.output.contains(word);
        } catch (const std::exception&) {
            supported = false;
        }
    }
    if (!guard)
        co_return supported;
    if (!_burnInSupported)
        _burnInSupported = supported;
    co_return *_burnInSupported;
}

} // namespace lumivane
