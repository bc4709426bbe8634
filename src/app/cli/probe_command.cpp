/*
 * Examines one media file and reports how it would be cast, as text lines or as one JSON object.
 * The command probes the file, asks the media backend for its H.264 encoder, builds a MediaItem
 * from the probe and puts that item through StreamingModeDecider once per protocol. With --for it
 * also waits for discovery to find the named receiver, then plans with that receiver's
 * capabilities and the user's preference. Both report branches read the same probe, item and
 * encoder, so a new piece of information has to be added to each. The exit code is 0 after a
 * report and 1 when the file or the receiver is not usable.
 */
#include "app/cli/probe_command.h"

#include "app/cli/cast_command.h"
#include "app/cli/cli_app.h"
#include "app/cli/cli_media_file.h"
#include "app/cli/cli_media_item.h"
#include "core/registry/service_registry.h"
#include "core/utils/formatters.h"
#include "domain/cast_protocol_type.h"
#include "domain/media_item.h"
#include "features/discovery/application/conversion_preference_store.h"
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/discovery/application/receiver_capability_store.h"
#include "features/discovery/data/discovery_providers.h"
#include "features/streaming_engine/application/streaming_engine_providers.h"
#include "features/streaming_engine/domain/streaming_mode_decider.h"

#include <QCoroSignal>
#include <QTimer>

#include <QFileInfo>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using ordered_json = nlohmann::ordered_json;

namespace lumivane {

namespace {

// An absent value becomes JSON null instead of a missing key, so scripts find the same keys
// whatever the file contains.
ordered_json text(const std::optional<QString>& value)
{
    return value ? ordered_json(value->toStdString()) : ordered_json(nullptr);
}

ordered_json number(const std::optional<int>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the output.
ordered_json trackJson(const MediaTrack& track)
{
    ordered_json object;
    object["id"] = track.id.toStdString();
    object["label"] = track.label.toStdString();
    object["language"] = text(track.language);
    object["codec"] = text(track.codec);
    object["streamIndex"] = number(track.streamIndex);
    object["isDefault"] = track.isDefault;
    return object;
}

// Shared by the per-protocol plans and by "planFor", which adds its own keys to the object
// returned here.
ordered_json planJson(const StreamingPlan& plan)
{
    ordered_json object;
    object["mode"] = streamingModeName(plan.mode).toStdString();
    object["reason"] = plan.reason.toStdString();
    object["copyVideo"] = plan.copyVideo;
    object["copyAudio"] = plan.copyAudio;
    object["audioStreamIndex"] = number(plan.audioStreamIndex);
    object["hwAccelerator"] = hwAcceleratorName(plan.hwAccelerator).toStdString();
    return object;
}

// Joins the details that are present and leaves out the others. A default French AAC track on
// stream 1 ends in "[fr, aac, stream 1, default]"; a track with no details ends in "[]".
QString trackLine(const QString& kind, const MediaTrack& track)
{
    QStringList details;
    if (track.language)
        details << *track.language;
    if (track.codec)
        details << *track.codec;
    if (track.streamIndex)
        details << u"stream %1"_s.arg(*track.streamIndex);
    if (track.isDefault)
        details << u"default"_s;
    // Labels and languages come from the file's tags.
    return u"%1: %2\t%3\t[%4]"_s.arg(kind, cliPrintable(track.id), cliPrintable(track.label),
        cliPrintable(details.join(u", "_s)));
}

QString orDash(const std::optional<QString>& value)
{
    return value ? cliPrintable(*value) : u"—"_s;
}

// The failure as one JSON object on standard output, for scripts that read --json.
void printJsonError(const CliFileError& error)
{
    // The dump below uses an indent of -1, which keeps the object on one line, and the replace
    // handler, which substitutes invalid UTF-8 instead of throwing.
    ordered_json object;
    object["file"] = error.path.toStdString();
    object["error"] = error.code().toStdString();
    object["message"] = error.message().toStdString();
    cliPrint(QString::fromStdString(
        object.dump(-1, ' ', false, ordered_json::error_handler_t::replace)));
}

// The receiver --for names, found as cast finds it (discovery for up to `seconds`).
QCoro::Task<std::optional<TvReceiver>> findProbeTarget(
    ServiceRegistry* registry, QString target, std::chrono::seconds seconds)
{
    // The name is taken by value because this coroutine suspends: its own copy lives in the
    // coroutine frame until the search ends.
    DiscoveryNotifier& discovery = registry->read(discoveryProvider);
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(seconds);
    for (;;) {
        // The list is searched before the deadline is tested. A receiver already known is returned
        // without waiting, and one that appears just as the time runs out still gets a last look.
        if (auto found = findCastTarget(discovery.state().receivers, target, std::nullopt))
            co_return found;
        if (!deadline.isActive())
            co_return std::nullopt;
        // Each wait gets what is left of the total, not a fresh allowance. With 5 seconds, a
        // change after 2 that brings no match leaves a wait of about 3, so frequent changes cannot
        // prolong the search.
        const auto remaining = std::chrono::milliseconds(deadline.remainingTime());
        co_await qCoro(&discovery, &NotifierBase::changed, remaining);
    }
}

} // namespace

QCoro::Task<int> probeCommand(CliArguments arguments, ServiceRegistry* registry)
{
    const bool json = arguments.isSet("--json");
    // Needs at least one operand: first() must not be called on an empty list.
    const QString path = arguments.operands.first();
    std::optional<ProbeResult> probe;
    std::optional<CliFileError> failure;
    try {
        probe = co_await cliProbeMediaFile(path, registry);
    } catch (const CliFileException& e) {
        failure = e.error();
    }
    if (failure) {
        // With --json the failure goes out twice, as an object for scripts and as the plain
        // message through cliPrintError.
        if (json)
            printJsonError(*failure);
        cliPrintError(u"lumivane-cli probe: "_s + failure->message());
        co_return 1;
    }
    const QFileInfo file(path);
    MediaBackend& backend = registry->read(mediaBackendProvider);
    // Detected once and used for all the plans below, so they can be compared with each other.
    const HwAccelerator encoder = co_await backend.detectHardwareAccelerator();
    MediaItem item = cliMediaItem(file, *probe);
    // This first decision takes the item alone, without protocol or encoder. It is stored in the
    // item before the later decisions receive that item, and is what "streamingMode" reports.
    item.streamingMode = StreamingModeDecider::decide(item).mode;

    // --for: the plan for one receiver, from what it declares and the user's choice for it.
    std::optional<TvReceiver> target;
    // Set together with target or not at all: a receiver that is not found ends the command before
    // a plan is made.
    std::optional<StreamingPlan> targetPlan;
    if (const std::optional<QString> name = arguments.value("--for")) {
        target = co_await findProbeTarget(
            registry, *name, std::chrono::seconds(arguments.integer("--discover-seconds")));
        if (!target) {
            cliPrintError(
                u"lumivane-cli probe: no receiver named '%1' was found"_s.arg(cliPrintable(*name)));
            co_return 1;
        }
        const ReceiverCapabilities capabilities
            = co_await registry->read(receiverCapabilityStoreProvider).capabilitiesFor(*target);
        // The preference is looked up by the receiver's id, not by the name given on the command
        // line.
        const ConversionPreference preference
            = registry->read(conversionPreferenceStoreProvider).preferenceFor(target->id);
        targetPlan = StreamingModeDecider::decide(
            item, target->protocol, encoder, capabilities, preference);
    }

    if (json) {
        ordered_json object;
        object["file"] = item.filePath.toStdString();
        object["title"] = item.title.toStdString();
        object["fileSizeBytes"] = item.fileSizeBytes;
        // The JSON form gives the raw count, or null when the duration is unknown, where the text
        // form prints a formatted duration or "unknown".
        object["durationMs"]
            = probe->duration ? ordered_json(probe->duration->count()) : ordered_json(nullptr);
        object["width"] = number(probe->width);
        object["height"] = number(probe->height);
        object["videoCodec"] = text(probe->videoCodec);
        object["audioCodec"] = text(probe->primaryAudioCodec());
        object["audioTracks"] = ordered_json::array();
        for (const MediaTrack& track : probe->audioTracks)
            object["audioTracks"].push_back(trackJson(track));
        object["subtitleTracks"] = ordered_json::array();
        for (const MediaTrack& track : probe->subtitleTracks)
            object["subtitleTracks"].push_back(trackJson(track));
        object["selectedAudioTrackId"] = text(item.selectedAudioTrackId);
        object["streamingMode"] = streamingModeName(item.streamingMode).toStdString();
        object["hwAccelerator"] = hwAcceleratorName(encoder).toStdString();
        object["hwAcceleratorDisplayName"] = hwAcceleratorDisplayName(encoder).toStdString();
        ordered_json plans = ordered_json::object();
        // These plans pass neither capabilities nor a preference, so they can differ from
        // "planFor", which is worked out for one real receiver.
        for (const CastProtocolType protocol : allCastProtocolTypes) {
            plans[castProtocolName(protocol).toStdString()]
                = planJson(StreamingModeDecider::decide(item, protocol, encoder));
        }
        object["plans"] = plans;
        if (target && targetPlan) {
            ordered_json forReceiver = planJson(*targetPlan);
            // The receiver is identified by its id here, while the text form shows its name.
            forReceiver["receiver"] = target->id.toStdString();
            forReceiver["contentType"] = text(targetPlan->contentType);
            object["planFor"] = forReceiver;
        }
        // Tags come from the file: replace invalid UTF-8 rather than abort the output.
        cliPrint(QString::fromStdString(
            object.dump(-1, ' ', false, ordered_json::error_handler_t::replace)));
        co_return 0;
    }

    cliPrint(u"File: %1"_s.arg(cliPrintable(item.filePath)));
    cliPrint(u"Size: %1"_s.arg(Formatters::fileSize(item.fileSizeBytes)));
    cliPrint(u"Duration: %1"_s.arg(
        probe->duration ? Formatters::duration(*probe->duration) : u"unknown"_s));
    // Both dimensions are needed; if either is missing the picture is reported as unknown.
    if (probe->width && probe->height) {
        const QString size = u"%1x%2"_s.arg(*probe->width).arg(*probe->height);
        // The window's name for the size ("1080p", "4K"), when it has one beyond W×H.
        const QString name = Formatters::resolution(probe->width, probe->height);
        // Formatters::resolution may return the bare size, written with "×". Comparing with that
        // same form avoids a repeat: 1920 by 1080 named "1080p" prints "1920x1080 (1080p)", but a
        // name of "1920×1080" adds nothing.
        const bool named = name != u"%1×%2"_s.arg(*probe->width).arg(*probe->height);
        cliPrint(u"Picture: "_s + size + (named ? u" ("_s + name + u')' : QString()));
    } else {
        cliPrint(u"Picture: unknown"_s);
    }
    cliPrint(u"Video codec: %1"_s.arg(orDash(probe->videoCodec)));
    cliPrint(u"Audio codec: %1"_s.arg(orDash(probe->primaryAudioCodec())));
    for (const MediaTrack& track : probe->audioTracks)
        cliPrint(trackLine(u"Audio track"_s, track));
    for (const MediaTrack& track : probe->subtitleTracks)
        cliPrint(trackLine(u"Subtitle track"_s, track));
    cliPrint(u"H.264 encoder: %1"_s.arg(hwAcceleratorDisplayName(encoder)));
    for (const CastProtocolType protocol : allCastProtocolTypes) {
        const StreamingPlan plan = StreamingModeDecider::decide(item, protocol, encoder);
        cliPrint(u"%1: %2 — %3"_s.arg(
            castProtocolName(protocol), streamingModeName(plan.mode), plan.reason));
    }
    if (target && targetPlan) {
        cliPrint(u"For %1: %2 — %3"_s.arg(cliPrintable(target->name),
            streamingModeName(targetPlan->mode), cliPrintable(targetPlan->reason)));
    }
    co_return 0;
}

} // namespace lumivane
