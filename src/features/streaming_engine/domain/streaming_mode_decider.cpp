#include "features/streaming_engine/domain/streaming_mode_decider.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {

std::optional<QString> lowered(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return text->toLower();
}

// Lower-cased extension with its dot; empty for a file without one.
QString extensionOf(const QString& filePath)
{
    const QString suffix = QFileInfo(filePath).suffix();
    if (suffix.isEmpty())
        return {};
    return u"."_s + suffix.toLower();
}

// How a reason text names the container of a file without an extension.
QString extensionLabel(const QString& ext)
{
    return ext.isEmpty() ? u"sans extension"_s : ext;
}

bool isNativeContainer(const QString& ext)
{
    return ext == u".mp4"_s || ext == u".m4v"_s;
}

StreamingPlan directPlay(const QString& reason)
{
    StreamingPlan plan;
    plan.mode = StreamingMode::directPlay;
    plan.reason = reason;
    plan.copyVideo = true;
    plan.copyAudio = true;
    plan.hwAccelerator = HwAccelerator::openH264;
    return plan;
}

std::optional<int> streamIndexOf(const std::optional<MediaTrack>& track)
{
    return track ? track->streamIndex : std::nullopt;
}

} // namespace

std::optional<MediaTrack> StreamingModeDecider::_findSelectedTrack(
    const QList<MediaTrack>& tracks, const std::optional<QString>& selectedId)
{
    if (!selectedId)
        return std::nullopt;
    for (const MediaTrack& track : tracks) {
        if (track.id == *selectedId)
            return track;
    }
    return std::nullopt;
}

bool StreamingModeDecider::_isVideoCompatible(
    const std::optional<QString>& codec, CastProtocolType protocol)
{
    if (!codec)
        return false;
    const QString c = codec->toLower();
    switch (protocol) {
    case CastProtocolType::googleCast:
        return c == u"h264"_s;
    case CastProtocolType::dlna:
    case CastProtocolType::airPlay:
        return c == u"h264"_s || c == u"hevc"_s || c == u"h265"_s;
    }
    return false;
}

bool StreamingModeDecider::_isAudioCompatible(
    const std::optional<QString>& codec, CastProtocolType protocol)
{
    if (!codec)
        return true;
    const QString c = codec->toLower();
    const bool common = c == u"aac"_s || c == u"mp3"_s || c == u"mp2"_s;
    if (protocol == CastProtocolType::dlna)
        return common || c == u"ac3"_s || c == u"eac3"_s;
    return common;
}

StreamingPlan StreamingModeDecider::decide(
    const MediaItem& item, CastProtocolType protocol, HwAccelerator hwAccelerator)
{
    StreamingPlan plan = _decide(item, protocol, hwAccelerator);
    plan.hasVideoStream = item.videoCodec.has_value();
    return plan;
}

StreamingPlan StreamingModeDecider::_decide(
    const MediaItem& item, CastProtocolType protocol, HwAccelerator hwAccelerator)
{
    const QString ext = extensionOf(item.filePath);
    const auto audio = _findSelectedTrack(item.audioTracks, item.selectedAudioTrackId);
    const auto subtitle = _findSelectedTrack(item.subtitleTracks, item.selectedSubtitleTrackId);
    const auto vcodec = lowered(item.videoCodec);
    const auto acodec = lowered(audio && audio->codec ? audio->codec : item.audioCodec);

    if (item.burnInSubtitles && subtitle) {
        StreamingPlan plan;
        plan.mode = StreamingMode::transcode;
        plan.reason = u"Incrustation des sous-titres (burn-in) activée"_s;
        plan.copyVideo = false;
        plan.copyAudio = _isAudioCompatible(acodec, protocol);
        plan.audioStreamIndex = streamIndexOf(audio);
        plan.burnInSubtitlePath = subtitle->externalFilePath;
        plan.burnInSubtitleStreamIndex = subtitle->streamIndex;
        plan.hwAccelerator = hwAccelerator;
        return plan;
    }

    if (!vcodec) {
        if (isNativeContainer(ext))
            return directPlay(u"Conteneur MP4 (Direct Play)"_s);
        StreamingPlan plan;
        plan.mode = StreamingMode::remux;
        plan.reason = u"Conteneur %1 nécessitant un remuxage HLS"_s.arg(extensionLabel(ext));
        plan.hwAccelerator = hwAccelerator;
        return plan;
    }

    const bool videoOk = _isVideoCompatible(vcodec, protocol);
    const bool audioOk = _isAudioCompatible(acodec, protocol);
    const bool containerOk = isNativeContainer(ext);
    const bool otherAudio
        = audio && item.audioTracks.size() >= 2 && audio->id != item.audioTracks.first().id;

    if (containerOk && videoOk && audioOk && !otherAudio)
        return directPlay(u"Conteneur et codecs nativement supportés"_s);

    StreamingPlan plan;
    plan.audioStreamIndex = streamIndexOf(audio);
    plan.hwAccelerator = hwAccelerator;
    if (!videoOk || !audioOk) {
        plan.mode = StreamingMode::transcode;
        plan.copyVideo = videoOk;
        plan.copyAudio = audioOk;
        plan.reason = videoOk
            ? u"Codec audio incompatible (%1 -> AAC)"_s.arg(acodec.value_or(QString()))
            : u"Codec vidéo incompatible (%1 -> H.264)"_s.arg(*vcodec);
        return plan;
    }
    plan.mode = StreamingMode::remux;
    plan.reason = otherAudio
        ? u"Remuxage HLS pour sélectionner la piste audio choisie"_s
        : u"Remuxage instantané sans réencodage (%1 -> HLS)"_s.arg(extensionLabel(ext));
    return plan;
}

StreamingPlan StreamingModeDecider::compatibilityFallback(
    const MediaItem& item, HwAccelerator hwAccelerator)
{
    const auto audio = _findSelectedTrack(item.audioTracks, item.selectedAudioTrackId);
    StreamingPlan plan;
    plan.mode = StreamingMode::transcode;
    plan.reason = u"Repli automatique compatibilité universelle (H.264 + AAC)"_s;
    plan.copyVideo = false;
    plan.copyAudio = false;
    plan.audioStreamIndex = streamIndexOf(audio);
    if (item.burnInSubtitles) {
        if (const auto subtitle
            = _findSelectedTrack(item.subtitleTracks, item.selectedSubtitleTrackId)) {
            plan.burnInSubtitlePath = subtitle->externalFilePath;
            plan.burnInSubtitleStreamIndex = subtitle->streamIndex;
        }
    }
    plan.hwAccelerator = hwAccelerator;
    plan.isCompatibilityFallback = true;
    plan.hasVideoStream = item.videoCodec.has_value();
    return plan;
}

} // namespace lumivane
