#pragma once

#include "domain/cast_exception.h"
#include "features/streaming_engine/domain/hls_segment_plan.h"
#include "features/streaming_engine/domain/hw_accelerator.h"
#include "features/streaming_engine/domain/probe_result.h"
#include "features/streaming_engine/domain/streaming_plan.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace lumivane {

// Everything the application asks of FFmpeg: probing, starting the one HLS or live MPEG-TS
// job, extracting an embedded subtitle, choosing a working H.264 encoder and knowing whether
// subtitles can be burned in. A backend runs at most one job at a time: starting a job stops
// the previous one. Probing, detection and extraction are short runs beside the job.
//
// Operations other than probe/startHls/startLiveTs never throw: they answer nothing, false or
// a default encoder and log.
class MediaBackend
{
public:
    virtual ~MediaBackend() = default;

    // The backend can run FFmpeg and FFprobe.
    virtual QCoro::Task<bool> isAvailable() = 0;
    // Nothing when the file cannot be probed (never throws).
    virtual QCoro::Task<std::optional<ProbeResult>> probe(QString path) = 0;
    // Complete once the job has started; throw StateError when FFmpeg cannot be found or
    // started. Readiness of the output is for the caller to judge.
    virtual QCoro::Task<> startHls(QString inputPath, QString outputDirectory, StreamingPlan plan,
        std::optional<QString> burnInSubtitlePath)
        = 0;
    // Whether this backend can make the segments of a whole-length HLS session one run at a
    // time (startHlsSegments); without it, HLS sessions are event playlists that grow.
    virtual QCoro::Task<bool> supportsHlsSegments() { co_return false; }
    // One run of a whole-length HLS session (FfmpegArguments::hlsSegments); completes once
    // started and throws like startHls.
    virtual QCoro::Task<> startHlsSegments(QString inputPath, QString outputDirectory,
        StreamingPlan plan, std::optional<QString> burnInSubtitlePath, HlsSegmentRun run)
    {
        Q_UNUSED(inputPath);
        Q_UNUSED(outputDirectory);
        Q_UNUSED(plan);
        Q_UNUSED(burnInSubtitlePath);
        Q_UNUSED(run);
        throw CastException(CastErrorCode::videoPreparationFailed,
            QStringLiteral("This media backend makes no HLS segments on demand"));
        co_return;
    }
    virtual QCoro::Task<> startLiveTs(QString inputPath, QString ingestUrl, StreamingPlan plan,
        std::optional<QString> burnInSubtitlePath)
        = 0;
    // True when the output file exists and is not empty. Does not touch the running job.
    virtual QCoro::Task<bool> extractEmbeddedSubtitle(
        QString inputPath, QString outputFile, int streamIndex)
        = 0;
    // The preferred H.264 encoder that is proven to work; cached for the process.
    virtual QCoro::Task<HwAccelerator> detectHardwareAccelerator() = 0;
    // The encoder a failed transcode falls back to (the software encoder that is proven to
    // work here, or the default one when nothing could be proven). Cached for the process.
    virtual QCoro::Task<HwAccelerator> fallbackEncoder() = 0;
    virtual QCoro::Task<bool> supportsSubtitleBurnIn() = 0;
    // Completes when the job has stopped, at once when none runs.
    virtual QCoro::Task<> stopCurrentProcess() = 0;
    // Stops the job at once, without letting it finish its output (whose end is thrown away
    // anyway: an encoder restarted elsewhere in the file). Completes when it has exited.
    virtual QCoro::Task<> abortCurrentProcess() { co_await stopCurrentProcess(); }

    virtual bool isProcessRunning() const = 0;
    // The current job ended by itself with a failure (a non-zero exit or a crash), rather than
    // finishing its input or being stopped by us.
    virtual bool lastJobFailed() const { return false; }
    // Last non-empty line the current job wrote to its error output.
    virtual std::optional<QString> lastProcessError() const = 0;
    // Why the last probe that answered nothing failed, for a message to the user: FFprobe's
    // first error line when it wrote one. None after a probe that succeeded.
    virtual std::optional<QString> lastProbeError() const { return std::nullopt; }
};

} // namespace lumivane
