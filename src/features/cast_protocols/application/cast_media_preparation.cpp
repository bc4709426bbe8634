#include "features/cast_protocols/application/cast_media_preparation.h"

#include "core/network/route_address.h"
#include "core/utils/logger.h"
#include "domain/cast_exception.h"
#include "features/media_server/application/local_http_server.h"
#include "features/media_server/application/subtitle_converter.h"
#include "features/media_server/domain/webvtt_time_shift.h"
#include "features/streaming_engine/application/hls_pipeline_manager.h"
#include "features/streaming_engine/domain/media_backend.h"
#include "features/streaming_engine/domain/streaming_mode_decider.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
// The preparation is the first phase of the session's cast: its lines belong to the session.
const Logger logger { "PlaybackSession" };

} // namespace

bool needsPipeline(StreamingMode mode)
{
    return mode == StreamingMode::remux || mode == StreamingMode::transcode;
}

QString describeCastFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CastException& error) {
        return error.toString();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return u"erreur inconnue"_s;
    }
}

bool PreparedPlan::takesPipeline() const
{
    return needsPipeline(plan.mode) && ffmpegAvailable;
}

CastMediaPreparation::CastMediaPreparation(
    LocalHttpServer& server, HlsPipelineManager& pipeline, MediaBackend& backend)
    : _server(server)
    , _pipeline(pipeline)
    , _backend(backend)
{ }

QCoro::Task<PreparedPlan> CastMediaPreparation::choosePlan(MediaItem item,
    CastProtocolType protocol, bool compatibilityRetry, ReceiverCapabilities capabilities,
    ConversionPreference preference)
{
    // The services outlive the session that owns this preparation; this object may not.
    MediaBackend& backend = _backend;
    HlsPipelineManager& pipeline = _pipeline;
    PreparedPlan prepared;
    prepared.ffmpegAvailable = co_await backend.isAvailable();
    // What only a transcode needs is not waited for by a plan that does not transcode: the
    // burn-in check only when burning in was asked for (it decides the plan), the encoder only
    // when the plan re-encodes the picture (the plan is the same whatever the encoder).
    bool burnInSupported = false;
    if (item.burnInSubtitles)
        burnInSupported = co_await backend.supportsSubtitleBurnIn();
    const MediaItem planned = item.burnInSubtitles && !burnInSupported
        ? item.copyWith({ .burnInSubtitles = false })
        : item;
    const auto planWith = [&](HwAccelerator hw) {
        return compatibilityRetry
            ? StreamingModeDecider::compatibilityFallback(planned, hw, protocol, capabilities)
            : StreamingModeDecider::decide(planned, protocol, hw, capabilities, preference);
    };
    prepared.plan = planWith(HwAccelerator::openH264);
    if (prepared.plan.mode == StreamingMode::transcode && !prepared.plan.copyVideo) {
        const HwAccelerator hw = co_await pipeline.detectHwAccelerator();
        prepared.plan = planWith(hw);
    }
    logger.info(u"Plan de diffusion pour \"%1\" : %2 (%3)"_s.arg(
        item.title, streamingPlanModeLabel(prepared.plan.mode), prepared.plan.reason));
    co_return prepared;
}

std::optional<PreparedMedium> CastMediaPreparation::serveFile(
    const MediaItem& item, const StreamingPlan& plan)
{
    // Under the type the plan chose (an alias the renderer declared), else its own.
    _server.setMediaContentType(item.id, plan.contentType);
    const std::optional<ServedResource> served = _server.registerMediaFile(item.id, item.filePath);
    if (!served)
        return std::nullopt;
    return PreparedMedium { .served = *served, .fromPipeline = false };
}

QCoro::Task<PreparedMedium> CastMediaPreparation::startPipeline(MediaItem item,
    CastProtocolType protocol, StreamingPlan plan, std::chrono::milliseconds startPosition)
{
    HlsPipelineManager& pipeline = _pipeline;
    PreparedMedium medium;
    medium.fromPipeline = true;
    // The live stream goes under the type the renderer declared for it, if any (the pipeline
    // gives the bridge the plan's type).
    if (protocol == CastProtocolType::dlna)
        medium.served = co_await pipeline.startLiveTsSession(item.filePath, plan, item.duration);
    else
        medium.served = co_await pipeline.startHlsSession(item.filePath, plan, startPosition);
    co_return medium;
}

QCoro::Task<PreparedSubtitle> CastMediaPreparation::prepareSubtitle(
    MediaItem item, StreamingPlan plan)
{
    LocalHttpServer& server = _server;
    HlsPipelineManager& pipeline = _pipeline;
    PreparedSubtitle subtitle;
    if (plan.burnInSubtitlePath || plan.burnInSubtitleStreamIndex || !item.selectedSubtitleTrackId)
        co_return subtitle;
    const auto track = std::find_if(item.subtitleTracks.cbegin(), item.subtitleTracks.cend(),
        [&item](
            const MediaTrack& candidate) { return candidate.id == *item.selectedSubtitleTrackId; });
    if (track == item.subtitleTracks.cend())
        co_return subtitle;
    const MediaTrack chosen = *track;

    std::optional<QString> webVtt;
    try {
        if (chosen.externalFilePath) {
            if (!QFileInfo::exists(*chosen.externalFilePath))
                co_return subtitle;
            webVtt = co_await SubtitleConverter::fileToWebVtt(*chosen.externalFilePath);
        } else if (chosen.streamIndex) {
            webVtt = co_await pipeline.extractEmbeddedSubtitleToWebVtt(
                item.filePath, *chosen.streamIndex);
        } else {
            co_return subtitle;
        }
    } catch (...) {
        logger.warning(
            u"Sous-titre \"%1\" inutilisable pour \"%2\" (%3) : diffusion sans sous-titres"_s.arg(
                chosen.label, item.title, describeCastFailure(std::current_exception())));
        co_return subtitle;
    }
    if (!webVtt)
        co_return subtitle;
    // Served under an id of its own: a track's id ("sub_2" for an embedded one) is easy to
    // guess, and the URL is all a peer needs to read the subtitle.
    subtitle.served = server.registerWebVttSubtitle(randomResourceId(), *webVtt);
    subtitle.label = chosen.label;
    subtitle.webVtt = std::move(webVtt);
    co_return subtitle;
}

PreparedSubtitle CastMediaPreparation::subtitleFrom(
    const PreparedSubtitle& subtitle, std::chrono::milliseconds start)
{
    if (!subtitle.webVtt || !subtitle.served)
        return subtitle;
    PreparedSubtitle shifted = subtitle;
    shifted.servedForOneStream = true;
    shifted.served = _server.registerWebVttSubtitle(
        randomResourceId(), shiftWebVttCues(*subtitle.webVtt, start));
    return shifted;
}

void CastMediaPreparation::addressTo(
    const TvReceiver& receiver, PreparedMedium& medium, PreparedSubtitle& subtitle)
{
    // The URLs carry the address of the route towards this receiver, which it can reach even
    // when the server's own LAN address belongs to another network of this computer.
    if (const auto routeAddress = localAddressTowards(receiver.host)) {
        medium.served = medium.served.withHost(*routeAddress);
        if (subtitle.served)
            subtitle.served = subtitle.served->withHost(*routeAddress);
    }

    // Renderers that ask for captions while fetching the medium ("getcaptionInfo.sec") are
    // told the SRT form of its subtitle.
    if (receiver.protocol == CastProtocolType::dlna && subtitle.served
        && !medium.served.id.isEmpty())
        _server.linkCaptionSubtitle(medium.served.id, subtitle.served->id);
}

void CastMediaPreparation::release(
    const std::optional<PreparedMedium>& medium, const PreparedSubtitle& subtitle)
{
    if (medium && !medium->served.id.isEmpty() && subtitle.served)
        _server.unlinkCaptionSubtitle(medium->served.id, subtitle.served->id);
    if (subtitle.servedForOneStream && subtitle.served)
        _server.unregisterWebVttSubtitle(subtitle.served->id);
}

} // namespace lumivane
