#include "app/cli/probe_command.h"

#include "app/cli/cli_app.h"
#include "app/cli/cli_media_item.h"
#include "core/registry/service_registry.h"
#include "features/discovery/domain/cast_protocol_type.h"
#include "features/playlist/domain/media_item.h"
#include "features/streaming_engine/data/streaming_engine_providers.h"
#include "features/streaming_engine/domain/streaming_mode_decider.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using ordered_json = nlohmann::ordered_json;

namespace lumivane {

namespace {

ordered_json text(const std::optional<QString>& value)
{
    return value ? ordered_json(value->toStdString()) : ordered_json(nullptr);
}

ordered_json number(const std::optional<int>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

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

QString trackLine(const QString& kind, const MediaTrack& track)
{
    QStringList details;
    if (track.language)
        details << *track.language;
    if (track.codec)
        details << *track.codec;
    if (track.streamIndex)
        details << u"flux %1"_s.arg(*track.streamIndex);
    if (track.isDefault)
        details << u"par défaut"_s;
    return u"%1 : %2\t%3\t[%4]"_s.arg(kind, track.id, track.label, details.join(u", "_s));
}

QString orDash(const std::optional<QString>& value)
{
    return value.value_or(u"—"_s);
}

} // namespace

QCoro::Task<int> probeCommand(QStringList arguments, ServiceRegistry* registry)
{
    bool json = false;
    QString path;
    for (const QString& argument : arguments) {
        if (argument == u"--json"_s) {
            json = true;
        } else if (argument.startsWith(u"--"_s) || !path.isEmpty()) {
            path.clear();
            break;
        } else {
            path = argument;
        }
    }
    if (path.isEmpty()) {
        cliPrintError(u"Usage : lumivane-cli probe [--json] FICHIER"_s);
        co_return 2;
    }
    const QFileInfo file(path);
    if (!file.isFile()) {
        cliPrintError(u"Fichier introuvable : %1"_s.arg(path));
        co_return 1;
    }

    MediaBackend& backend = registry->read(mediaBackendProvider);
    const bool available = co_await backend.isAvailable();
    if (!available) {
        cliPrintError(u"FFmpeg et FFprobe sont introuvables sur cet ordinateur."_s);
        co_return 1;
    }
    const std::optional<ProbeResult> probe = co_await backend.probe(file.absoluteFilePath());
    if (!probe) {
        cliPrintError(u"Analyse impossible : %1"_s.arg(file.absoluteFilePath()));
        co_return 1;
    }
    const HwAccelerator encoder = co_await backend.detectHardwareAccelerator();
    MediaItem item = cliMediaItem(file, *probe);
    item.streamingMode = StreamingModeDecider::decide(item).mode;

    if (json) {
        ordered_json object;
        object["file"] = item.filePath.toStdString();
        object["title"] = item.title.toStdString();
        object["fileSizeBytes"] = item.fileSizeBytes;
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
        for (const CastProtocolType protocol : allCastProtocolTypes) {
            plans[castProtocolName(protocol).toStdString()]
                = planJson(StreamingModeDecider::decide(item, protocol, encoder));
        }
        object["plans"] = plans;
        // Tags come from the file: replace invalid UTF-8 rather than abort the output.
        cliPrint(QString::fromStdString(
            object.dump(-1, ' ', false, ordered_json::error_handler_t::replace)));
        co_return 0;
    }

    cliPrint(u"Fichier : %1"_s.arg(item.filePath));
    cliPrint(u"Taille du fichier : %1 octets"_s.arg(item.fileSizeBytes));
    cliPrint(u"Durée : %1"_s.arg(
        probe->duration ? u"%1 ms"_s.arg(probe->duration->count()) : u"inconnue"_s));
    cliPrint(u"Image : %1"_s.arg(probe->width && probe->height
            ? u"%1x%2"_s.arg(*probe->width).arg(*probe->height)
            : u"inconnue"_s));
    cliPrint(u"Codec vidéo : %1"_s.arg(orDash(probe->videoCodec)));
    cliPrint(u"Codec audio : %1"_s.arg(orDash(probe->primaryAudioCodec())));
    for (const MediaTrack& track : probe->audioTracks)
        cliPrint(trackLine(u"Piste audio"_s, track));
    for (const MediaTrack& track : probe->subtitleTracks)
        cliPrint(trackLine(u"Sous-titre"_s, track));
    cliPrint(u"Encodeur H.264 : %1"_s.arg(hwAcceleratorDisplayName(encoder)));
    for (const CastProtocolType protocol : allCastProtocolTypes) {
        const StreamingPlan plan = StreamingModeDecider::decide(item, protocol, encoder);
        cliPrint(u"%1 : %2 — %3"_s.arg(
            castProtocolName(protocol), streamingModeName(plan.mode), plan.reason));
    }
    co_return 0;
}

} // namespace lumivane
