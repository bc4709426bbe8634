/*
 * Presents two FFmpeg backends as one. Calls that probe, encode or ask about capabilities go
 * through _active, which tries the executables first, then the in-process backend, and records the
 * first available one in _selected. That choice is not changed afterwards. The state getters read
 * _selected alone and trigger no detection, so before a choice they report nothing, while stopping
 * and aborting reach both backends.
 */
#include "features/streaming_engine/data/fallback_media_backend.h"

#include "core/utils/logger.h"

#include <QCoroTask>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "FallbackMediaBackend" };

} // namespace

// Takes ownership of both backends, and neither may be null: they are dereferenced without a
// check. _selected only ever points at one of them, so it stays valid as long as this object does.
FallbackMediaBackend::FallbackMediaBackend(
    std::unique_ptr<DesktopFfmpegBackend> desktop, std::unique_ptr<MobileFfmpegBackend> mobile)
    : _desktop(std::move(desktop))
    , _mobile(std::move(mobile))
{ }

FallbackMediaBackend::~FallbackMediaBackend() = default;

// Returns the backend to use, and falls back on the in-process one when none is available, so
// callers need no null check. That fallback is not recorded.
QCoro::Task<MediaBackend*> FallbackMediaBackend::_active()
{
    if (_selected)
        co_return _selected;
    const bool desktopAvailable = co_await _desktop->isAvailable();
    if (desktopAvailable) {
        // Checked again because another call may have made the choice while this one was
        // suspended. The first choice stands, even if this call has just found the other backend
        // available.
        if (!_selected) {
            _selected = _desktop.get();
            logger.info(u"Moteur multimédia : exécutables FFmpeg"_s);
        }
        co_return _selected;
    }
    // An unusable in-process backend still answers (with its "unavailable" results) but is
    // not kept, so the executables are looked for again next time.
    const bool mobileAvailable = co_await _mobile->isAvailable();
    if (mobileAvailable && !_selected) {
        _selected = _mobile.get();
        logger.info(u"Moteur multimédia : FFmpeg intégré"_s);
    }
    // _selected can be set here even if the in-process backend said no, when a concurrent call
    // chose meanwhile.
    co_return _selected ? _selected : _mobile.get();
}

QCoro::Task<bool> FallbackMediaBackend::isAvailable()
{
    // The kept backend is asked anew, so the answer may turn false later without the choice being
    // dropped.
    if (_selected)
        co_return co_await _selected->isAvailable();
    co_await _active();
    // The result of _active cannot serve as the answer, since it is non-null even when nothing is
    // available.
    co_return _selected != nullptr;
}

QCoro::Task<std::optional<ProbeResult>> FallbackMediaBackend::probe(QString path)
{
    MediaBackend* backend = co_await _active();
    co_return co_await backend->probe(path);
}

std::optional<QString> FallbackMediaBackend::lastProbeError() const
{
    return _selected ? _selected->lastProbeError() : std::nullopt;
}

QCoro::Task<> FallbackMediaBackend::startHls(QString inputPath, QString outputDirectory,
    StreamingPlan plan, std::optional<QString> burnInSubtitlePath)
{
    MediaBackend* backend = co_await _active();
    co_await backend->startHls(inputPath, outputDirectory, plan, burnInSubtitlePath);
}

QCoro::Task<bool> FallbackMediaBackend::supportsHlsSegments()
{
    MediaBackend* backend = co_await _active();
    co_return co_await backend->supportsHlsSegments();
}

QCoro::Task<> FallbackMediaBackend::startHlsSegments(QString inputPath, QString outputDirectory,
    StreamingPlan plan, std::optional<QString> burnInSubtitlePath, HlsSegmentRun run)
{
    MediaBackend* backend = co_await _active();
    co_await backend->startHlsSegments(
        inputPath, outputDirectory, plan, burnInSubtitlePath, std::move(run));
}

QCoro::Task<> FallbackMediaBackend::startLiveTs(QString inputPath, QString ingestUrl,
    StreamingPlan plan, std::optional<QString> burnInSubtitlePath)
{
    MediaBackend* backend = co_await _active();
    co_await backend->startLiveTs(inputPath, ingestUrl, plan, burnInSubtitlePath);
}

QCoro::Task<bool> FallbackMediaBackend::extractEmbeddedSubtitle(
    QString inputPath, QString outputFile, int streamIndex)
{
    MediaBackend* backend = co_await _active();
    co_return co_await backend->extractEmbeddedSubtitle(inputPath, outputFile, streamIndex);
}

QCoro::Task<HwAccelerator> FallbackMediaBackend::detectHardwareAccelerator()
{
    MediaBackend* backend = co_await _active();
    co_return co_await backend->detectHardwareAccelerator();
}

QCoro::Task<HwAccelerator> FallbackMediaBackend::fallbackEncoder()
{
    MediaBackend* backend = co_await _active();
    co_return co_await backend->fallbackEncoder();
}

QCoro::Task<bool> FallbackMediaBackend::supportsSubtitleBurnIn()
{
    MediaBackend* backend = co_await _active();
    co_return co_await backend->supportsSubtitleBurnIn();
}

QCoro::Task<> FallbackMediaBackend::stopCurrentProcess()
{
    // Needs no selection, and so never starts a detection just to stop a job. The second backend
    // is asked once the first has finished.
    co_await _desktop->stopCurrentProcess();
    co_await _mobile->stopCurrentProcess();
}

QCoro::Task<> FallbackMediaBackend::abortCurrentProcess()
{
    co_await _desktop->abortCurrentProcess();
    co_await _mobile->abortCurrentProcess();
}

bool FallbackMediaBackend::isProcessRunning() const
{
    // False until a backend is selected, not an error.
    return _selected && _selected->isProcessRunning();
}

bool FallbackMediaBackend::lastJobFailed() const
{
    return _selected && _selected->lastJobFailed();
}

std::optional<QString> FallbackMediaBackend::lastProcessError() const
{
    return _selected ? _selected->lastProcessError() : std::nullopt;
}

} // namespace lumivane
