#pragma once

#include "features/media_server/domain/served_resource.h"
#include "features/streaming_engine/application/vod_hls_session.h"
#include "features/streaming_engine/domain/hls_segment_plan.h"
#include "features/streaming_engine/domain/hw_accelerator.h"
#include "features/streaming_engine/domain/probe_result.h"
#include "features/streaming_engine/domain/streaming_plan.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumivane {

class LiveChunkQueue;
class LiveTsStreamBridge;
class LocalHttpServer;
class MediaBackend;
class TempStorageManager;

// Turns a remux or transcode plan into a URL a television can play: an HLS session (FFmpeg
// writes a playlist and segments into a session directory that the local server serves) or,
// for DLNA, a live MPEG-TS session fanned out by a LiveTsStreamBridge. Holds at most one
// session; retries once with the fallback encoder when a transcode produces nothing, and
// releases the job, the bridge, the registrations and the directory in stopAndPurge.
class HlsPipelineManager : public QObject
{
    Q_OBJECT
public:
    // The readiness wait wakes on every change in the session directory; the poll is only a
    // backstop (a watch that could not be set, an FFmpeg that died silently).
    static constexpr std::chrono::milliseconds readinessPollInterval { 200 };
    static constexpr std::chrono::milliseconds readinessTimeout { 20000 };
    // How long an FFmpeg whose output has ended may take to exit and give its verdict.
    static constexpr std::chrono::milliseconds feederExitWait { 5000 };
    // Below this, a folder FFmpeg failed to write into counts as full.
    static constexpr qint64 minimumFreeBytes = 1024 * 1024;

    HlsPipelineManager(MediaBackend& backend, LocalHttpServer& server,
        const TempStorageManager& storage, QObject* parent = nullptr);
    ~HlsPipelineManager() override;

    // Longest a read of the file's keyframe index may take; slower, or no index at all, and a
    // stream copy gets a growing event playlist instead of the whole-length one.
    static constexpr std::chrono::milliseconds keyframeIndexBudget { 1000 };

    // The served playlist (".../index.m3u8") once the segment at `startPosition` is written.
    // Whenever the backend can make segments on demand and the file's length (and, for a
    // copied video, its keyframe index) is known, the playlist is whole-length VOD from the
    // start and players seek anywhere in it; otherwise it is an event playlist that grows as
    // FFmpeg writes. Throws CastException (videoPreparationFailed, also for a file with no
    // video stream; localNetworkUnavailable) or passes on the failure to create the
    // directory or start FFmpeg.
    QCoro::Task<ServedResource> startHlsSession(QString inputPath, StreamingPlan plan,
        std::chrono::milliseconds startPosition = std::chrono::milliseconds(0));
    // The served live stream (".../video.ts") once the bridge has data. Throws as above.
    // Its timeline starts at the plan's start position; with the source's length known, a
    // renderer may ask for the stream from a time of its own (FFmpeg starts again there).
    QCoro::Task<ServedResource> startLiveTsSession(QString inputPath, StreamingPlan plan,
        std::optional<std::chrono::milliseconds> sourceDuration = std::nullopt);
    // Ends the current session, if any; never fails, harmless when repeated.
    QCoro::Task<> stopAndPurge();

    QCoro::Task<std::optional<ProbeResult>> probeFile(QString path);
    QCoro::Task<HwAccelerator> detectHwAccelerator();
    // The WebVTT text of an embedded subtitle stream, or nothing when it cannot be extracted.
    // Leaves the current session alone.
    QCoro::Task<std::optional<QString>> extractEmbeddedSubtitleToWebVtt(
        QString inputPath, int streamIndex);

    const std::optional<QString>& currentSessionId() const { return _currentSessionId; }
    // The whole-length HLS session running now, nothing for any other kind.
    VodHlsSession* vodSession() const { return _vodSession.get(); }
    void setVodOptions(VodHlsSession::Options options) { _vodOptions = options; }
    // The bridge of the running live session, nothing otherwise.
    LiveTsStreamBridge* liveBridge() const { return _liveBridge.get(); }

    // A session's id names its folder and is part of its URL: randomResourceId(), as no one
    // on the network may guess the URL of a stream being cast.
    static QString newSessionId();

private:
    struct PreparedSession
    {
        QString id;
        QString directory;
        std::optional<QString> burnInSubtitle;
        quint64 generation = 0;
    };

    // Throws videoPreparationFailed, before any FFmpeg job, when a probe of the file finds
    // no video stream (an audio file or a subtitle file): every plan here maps one. A plan
    // decided from a probe that found the video stream needs no second probe.
    QCoro::Task<std::optional<ProbeResult>> _requireVideoStream(
        QString inputPath, StreamingPlan plan);
    // Where the segments of a whole-length playlist fall, or nothing when this file and
    // backend get an event playlist. Uses `probed` when the caller has probed the file.
    QCoro::Task<std::optional<HlsSegmentPlan>> _planSegments(
        QString inputPath, StreamingPlan plan, std::optional<ProbeResult> probed);
    QCoro::Task<PreparedSession> _prepareSession(QString inputPath, StreamingPlan plan);
    QCoro::Task<bool> _waitForManifestAndFirstSegment(QString directory);
    // The bridge's readiness, given up early when FFmpeg exited without ever connecting.
    QCoro::Task<bool> _waitForLiveStream(std::shared_ptr<LiveTsStreamBridge> bridge);
    // Once the feed has ended: whether FFmpeg finished its input rather than died (waits a
    // little for its exit).
    QCoro::Task<bool> _feederEndedWell(quint64 generation);
    // FFmpeg could not write into `directory`: it said so, or ended with the disk full.
    bool _lacksSpace(const QString& directory) const;
    // When FFmpeg lacked space: ends the session and throws "Not enough space in the
    // temporary folder (PATH)" (another encoder would not help).
    QCoro::Task<> _failIfOutOfSpace(QString directory);
    // The encoder a failed transcode retries with, or nothing when this plan gets no retry.
    QCoro::Task<std::optional<HwAccelerator>> _fallbackTarget(StreamingPlan plan);
    // Throws when a newer start or a stopAndPurge replaced the session being prepared.
    void _throwIfSuperseded(quint64 generation) const;

    // What the server is given for the live session: the current bridge's stream, which a
    // renderer's time seek replaces by a new job and bridge.
    class LiveSession;
    // A new bridge and FFmpeg job for the live session from `start` on its timeline; the new
    // bridge's queue for the reader that asked, nothing when no bridge could be made.
    std::unique_ptr<LiveChunkQueue> _restartLiveSessionAt(
        LiveSession& live, std::chrono::milliseconds start);
    QCoro::Task<> _feedRestartedLiveSession(std::shared_ptr<LiveSession> live,
        std::shared_ptr<LiveTsStreamBridge> previous, std::shared_ptr<LiveTsStreamBridge> fresh,
        StreamingPlan plan);

    // How one kind of output (HLS, live MPEG-TS) starts; the rest of the sequence is
    // _startWithFallback's.
    struct OutputStart
    {
        // What the log calls a failed attempt ("Échec", "Échec MPEG-TS").
        QString failureLabel;
        // The error when FFmpeg said nothing of why the output never became ready.
        QString timeoutMessage;
        // Starts FFmpeg with the attempt's plan; completes with whether its output is ready.
        std::function<QCoro::Task<bool>(StreamingPlan attempt)> startAndWait;
        // Clears what a failed attempt left behind, once its FFmpeg has stopped.
        std::function<QCoro::Task<>()> discardFailedAttempt;
    };
    // Starts the output; when it does not become ready, once more with the fallback encoder
    // (_fallbackTarget), after stopping the failed job and discarding its output. When no
    // attempt became ready, purges the session and throws videoPreparationFailed with
    // FFmpeg's last error. Throws as soon as the session is superseded or the manager goes.
    QCoro::Task<> _startWithFallback(
        StreamingPlan plan, quint64 generation, const OutputStart& output);

    MediaBackend& _backend;
    LocalHttpServer& _server;
    const TempStorageManager& _storage;
    std::optional<QString> _currentSessionId;
    std::shared_ptr<LiveTsStreamBridge> _liveBridge;
    std::shared_ptr<LiveSession> _liveSession;
    std::unique_ptr<VodHlsSession> _vodSession;
    VodHlsSession::Options _vodOptions;
    // Sessions taken by a stopAndPurge that has not unregistered them yet.
    std::vector<QString> _endingSessionIds;
    quint64 _generation = 0;
};

} // namespace lumivane
