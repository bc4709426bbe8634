#include "features/cast_protocols/application/cast_media_preparation.h"

#include "core/constants/mime_types.h"
#include "core/network/route_address.h"
#include "core/utils/logger.h"
#include "domain/cast_exception.h"
#include "features/media_server/application/local_http_server.h"
#include "features/media_server/application/subtitle_converter.h"
#include "features/streaming_engine/application/hls_pipeline_manager.h"
#include "features/streaming_engine/domain/media_backend.h"
#include "features/streaming_engine/domain/streaming_mode_decider.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
// The preparation is the first phase of the session's cast: its lines belong to the session.
const Logger logger { "PlaybackSession" };

bool needsPipeline(StreamingMode mode)
{
    return mode == StreamingMode::remux || mode == StreamingMode::transcode;
}

QString describeFailure(const std::exception_ptr& failure)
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

// The type of what a served URL names, from the same table as the server's own answers.
QString contentTypeOf(const QString& url)
{
    return MimeTypes::fromPath(QUrl(url).path());
}
} // namespace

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
    const std::optional<QString> url = _server.registerMediaFile(item.id, item.filePath);
    _server.setMediaContentType(item.id, plan.contentType);
    if (!url)
        return std::nullopt;
    return PreparedMedium { .servedId = item.id,
        .url = *url,
        .contentType = plan.contentType.value_or(MimeTypes::fromPath(item.filePath)),
        .fromPipeline = false };
}

QCoro::Task<PreparedMedium> CastMediaPreparation::startPipeline(
    MediaItem item, CastProtocolType protocol, StreamingPlan plan)
{
    HlsPipelineManager& pipeline = _pipeline;
    PreparedMedium medium;
    medium.fromPipeline = true;
    if (protocol == CastProtocolType::dlna) {
        medium.url = co_await pipeline.startLiveTsSession(item.filePath, plan);
        // The live stream goes under the type the renderer declared for it, if any.
        medium.contentType = plan.contentType.value_or(contentTypeOf(medium.url));
    } else {
        medium.url = co_await pipeline.startHlsSession(item.filePath, plan);
        medium.contentType = contentTypeOf(medium.url);
    }
    medium.servedId = pipeline.currentSessionId().value_or(QString());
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
                chosen.label, item.title, describeFailure(std::current_exception())));
        co_return subtitle;
    }
    if (!webVtt)
        co_return subtitle;
    // Served under an id of its own: a track's id ("sub_2" for an embedded one) is easy to
    // guess, and the URL is all a peer needs to read the subtitle.
    const QString servedId = randomResourceId();
    subtitle.url = server.registerWebVttSubtitle(servedId, *webVtt);
    subtitle.label = chosen.label;
    subtitle.trackId = servedId;
    co_return subtitle;
}

void CastMediaPreparation::addressTo(
    const TvReceiver& receiver, PreparedMedium& medium, PreparedSubtitle& subtitle)
{
    // The URLs carry the address of the route towards this receiver, which it can reach even
    // when the server's own LAN address belongs to another network of this computer.
    if (const auto routeAddress = localAddressTowards(receiver.host)) {
        medium.url = urlWithHost(medium.url, *routeAddress);
        if (subtitle.url)
            subtitle.url = urlWithHost(*subtitle.url, *routeAddress);
    }

    // Renderers that ask for captions while fetching the medium ("getcaptionInfo.sec") are
    // told the SRT form of its subtitle.
    if (receiver.protocol == CastProtocolType::dlna && subtitle.url && subtitle.trackId
        && !medium.servedId.isEmpty())
        _server.linkCaptionSubtitle(medium.servedId, *subtitle.trackId);
}

void CastMediaPreparation::release(
    const std::optional<PreparedMedium>& medium, const PreparedSubtitle& subtitle)
{
    if (medium && !medium->servedId.isEmpty() && subtitle.trackId)
        _server.unlinkCaptionSubtitle(medium->servedId, *subtitle.trackId);
}

} // namespace lumivane
