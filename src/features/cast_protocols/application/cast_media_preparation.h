#pragma once

#include "domain/conversion_preference.h"
#include "domain/media_item.h"
#include "domain/receiver_capabilities.h"
#include "features/discovery/domain/tv_receiver.h"
#include "features/media_server/domain/served_resource.h"
#include "features/streaming_engine/domain/streaming_plan.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace lumivane {

// Whether this mode serves the medium through the pipeline (a remux or a transcode).
bool needsPipeline(StreamingMode mode);
// A failure as the session's log lines tell it: a CastException's own text, else what().
QString describeCastFailure(const std::exception_ptr& failure);

class HlsPipelineManager;
class LocalHttpServer;
class MediaBackend;

// What a cast attempt serves to its receiver: the medium as the local server serves it.
struct PreparedMedium
{
    // Its id (the item's id for a file, the pipeline session's id for a converted stream),
    // URL, type and whether it is the live stream, as the server handed them out.
    ServedResource served;
    // A pipeline session was started for it (it ends with the pipeline's stopAndPurge).
    bool fromPipeline = false;
};

// The subtitle sent beside the medium, when one is selected and could be made.
struct PreparedSubtitle
{
    // The WebVTT text as the server serves it (under a random id), with its SubRip form.
    std::optional<ServedResource> served;
    std::optional<QString> label;
    // The WebVTT text on the film's own clock, for a stream that starts later in the film.
    std::optional<QString> webVtt {};
    // `served` was made for one stream only: it goes with the stream.
    bool servedForOneStream = false;
};

// The streaming plan of one attempt and what it was decided with.
struct PreparedPlan
{
    StreamingPlan plan;
    bool ffmpegAvailable = false;

    // The plan needs FFmpeg, and there is FFmpeg to run it.
    bool takesPipeline() const;
};

// The preparation phase of a cast: from a playlist item and a receiver to what the receiver
// is handed (plan, served medium, subtitle, addressed on the route towards the receiver).
// Each step is one await for the playback session, which checks between steps that its
// attempt is still the current one; nothing here knows of attempts or of the session's state.
class CastMediaPreparation
{
public:
    CastMediaPreparation(
        LocalHttpServer& server, HlsPipelineManager& pipeline, MediaBackend& backend);

    // Asks the backend for FFmpeg, the working encoder and burn-in support, then the decider
    // for what the receiver declared it plays (the compatibility re-encoding for a retry).
    QCoro::Task<PreparedPlan> choosePlan(MediaItem item, CastProtocolType protocol,
        bool compatibilityRetry, ReceiverCapabilities capabilities,
        ConversionPreference preference);

    // The direct road: the file itself, registered with the server under the type the plan
    // serves it as; nothing while the server gives no URL.
    std::optional<PreparedMedium> serveFile(const MediaItem& item, const StreamingPlan& plan);

    // The pipeline road: a live MPEG-TS session for DLNA, HLS for the others. Throws what
    // the pipeline throws. An HLS session makes its first segments at `startPosition`, where
    // the receiver is told to begin.
    QCoro::Task<PreparedMedium> startPipeline(MediaItem item, CastProtocolType protocol,
        StreamingPlan plan, std::chrono::milliseconds startPosition = {});

    // The selected subtitle as WebVTT registered with the server, unless the plan burns it
    // in. A subtitle that cannot be read, converted or extracted costs the subtitles, not
    // the cast.
    QCoro::Task<PreparedSubtitle> prepareSubtitle(MediaItem item, StreamingPlan plan);

    // The subtitle for a stream that starts `start` into the film: its cues that much
    // earlier, served under a new id; the same subtitle when it has no text to shift.
    PreparedSubtitle subtitleFrom(
        const PreparedSubtitle& subtitle, std::chrono::milliseconds start);

    // The URLs as the receiver must see them (the address of the route towards it), and, for
    // DLNA renderers that ask for captions while fetching the medium, the caption link.
    void addressTo(const TvReceiver& receiver, PreparedMedium& medium, PreparedSubtitle& subtitle);

    // Undoes the caption link of an attempt that will not be loaded or whose cast is over.
    void release(const std::optional<PreparedMedium>& medium, const PreparedSubtitle& subtitle);

private:
    LocalHttpServer& _server;
    HlsPipelineManager& _pipeline;
    MediaBackend& _backend;
};

} // namespace lumivane
