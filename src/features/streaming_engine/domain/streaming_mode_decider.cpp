/*
 * Turns an item, a protocol and what is known of the receiver into a StreamingPlan. The short
 * decide judges by fixed protocol tables in _decide. The long one takes that result as its base in
 * _decideFor, then lets burn-in, the user's preference, the limits of a known model and the
 * declared MIME types override it, in that order. Plans that go through the pipeline then get a
 * live stream format for DLNA and a picture box for a known model. compatibilityFallback skips
 * these choices and re-encodes both streams. Nothing is kept between calls; the tables are
 * constant.
 */
#include "features/streaming_engine/domain/streaming_mode_decider.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {

// The codec names below are written in lower case, so both sides must be. A missing codec stays
// missing, since the video and audio checks treat that case differently.
std::optional<QString> lowered(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return text->toLower();
}

// Lower-cased extension with its dot; empty for a file without one.
QString extensionOf(const QString& filePath)
{
    // Just the part after the last dot counts: "film.fr.MKV" gives ".mkv". The dot is put back
    // because the tables are written with it.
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

// Expects the form extensionOf returns, lower case with the dot; ".MP4" or "mp4" would not match.
bool isNativeContainer(const QString& ext)
{
    return ext == u".mp4"_s || ext == u".m4v"_s;
}

// Both copy flags are set because _decideFor reads copyVideo of the base plan to know whether a
// model's decoder will meet the original picture. The encoder is a mere filler, as nothing is
// encoded.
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

// Nothing comes back both when no track is chosen and when the chosen track carries no stream
// index.
std::optional<int> streamIndexOf(const std::optional<MediaTrack>& track)
{
    return track ? track->streamIndex : std::nullopt;
}

// One container and the MIME types renderers declare it under, first the one the MIME table
// of the server gives.
struct ContainerAliases
{
    QStringList extensions;
    QStringList mimeTypes;
};

// Built once, on the first call. "video/mpeg" stands in two rows, which is no conflict because
// rows are looked up by extension, not by type.
const QList<ContainerAliases>& containerTable()
{
    static const QList<ContainerAliases> table {
        // GStreamer-based renderers name MP4 by its QuickTime family.
        { { u".mp4"_s, u".m4v"_s },
            { u"video/mp4"_s, u"video/x-m4v"_s, u"video/mpeg4"_s, u"video/quicktime"_s } },
        { { u".mkv"_s }, { u"video/x-matroska"_s, u"video/x-mkv"_s, u"video/mkv"_s } },
        { { u".avi"_s }, { u"video/x-msvideo"_s, u"video/avi"_s, u"video/msvideo"_s } },
        { { u".ts"_s, u".m2ts"_s, u".mts"_s }, { u"video/mp2t"_s, u"video/mpeg"_s } },
        { { u".mpg"_s, u".mpeg"_s, u".vob"_s }, { u"video/mpeg"_s, u"video/mp2p"_s } },
    };
    return table;
}

// The live stream a DLNA renderer declares it can take, and how the reason says so.
struct LiveChoice
{
    // The defaults stand for a renderer that declares nothing: plain MPEG-TS, no content type and
    // an empty note, so the reason text gets no addition.
    LiveStreamFormat format = LiveStreamFormat::mpegTs;
    std::optional<QString> contentType;
    QString note;
};

// MPEG-TS is asked for first, so Matroska is chosen just when none of the three MPEG-TS types is
// declared, even if the renderer lists both families.
LiveChoice liveChoiceFor(const ReceiverCapabilities& capabilities)
{
    LiveChoice choice;
    if (!capabilities.hasDeclaredTypes())
        return choice;
    if (const auto ts = capabilities.firstDeclared(
            { u"video/mp2t"_s, u"video/mpeg"_s, u"video/vnd.dlna.mpeg-tts"_s })) {
        choice.contentType = *ts;
        // This type announces 192-byte timestamped packets, so the stream format must change with
        // it; the other two keep the 188-byte default.
        if (*ts == u"video/vnd.dlna.mpeg-tts")
            choice.format = LiveStreamFormat::mpegTsTimestamped;
        choice.note = u"le téléviseur déclare %1 pour le MPEG-TS"_s.arg(*ts);
        return choice;
    }
    if (const auto mkv = capabilities.firstDeclared(StreamingModeDecider::matroskaMimeTypes)) {
        choice.format = LiveStreamFormat::matroska;
        choice.contentType = *mkv;
        choice.note
            = u"le téléviseur ne déclare aucun type MPEG-TS mais déclare %1 : flux Matroska"_s.arg(
                *mkv);
        return choice;
    }
    // The list names neither family: format and content type stay at their defaults, and the note
    // tells the user so.
    choice.note
        = u"le téléviseur ne déclare aucun type MPEG-TS ni Matroska : video/mp2t par défaut"_s;
    return choice;
}

// The test for an empty note keeps a dangling separator out of the reason.
QString withNote(const QString& reason, const QString& note)
{
    return note.isEmpty() ? reason : reason + u" ; "_s + note;
}

// DLNA profiles of H.264 in MPEG-TS that a copied stream can truly claim: Main profile (or
// its constrained subsets), HD at most, with the audio codec the profile names and the packet
// form its suffix names (_ISO: 188-byte packets; _T: 192-byte timestamped ones).
struct DlnaTsProfile
{
    const char16_t* name;
    const char16_t* audioCodec;
    bool timestamped;
};

constexpr DlnaTsProfile dlnaTsProfiles[] {
    { u"AVC_TS_MP_HD_AAC_MULT5_ISO", u"aac", false },
    { u"AVC_TS_MP_HD_AC3_ISO", u"ac3", false },
    { u"AVC_TS_MP_HD_AAC_MULT5_T", u"aac", true },
    { u"AVC_TS_MP_HD_AC3_T", u"ac3", true },
};

// Must run after withLiveChoice, as it reads the content type and live format that function sets.
// A re-encoded stream gets no profile, because the item's codec, profile and size then no longer
// describe what is sent.
std::optional<QString> matchingDlnaProfile(const MediaItem& item, const StreamingPlan& plan,
    const std::optional<QString>& acodec, const ReceiverCapabilities& capabilities)
{
    if (!plan.contentType || plan.liveFormat == LiveStreamFormat::matroska || !plan.copyVideo
        || !plan.copyAudio)
        return std::nullopt;
    // A missing profile becomes an empty string, which matches neither name, so an unprobed file
    // claims nothing. "High" is turned down too.
    const QString profile = item.videoProfile.value_or(QString());
    const bool mainProfile = profile == u"Main" || profile == u"Constrained Baseline";
    // Unknown sizes are turned down rather than assumed to fit. 1920x1080 passes, while 1920x1088
    // does not.
    if (item.videoCodec.value_or(QString()).toLower() != u"h264" || !mainProfile
        || item.isHighBitDepth() || !item.width || !item.height || *item.width > 1920
        || *item.height > 1080)
        return std::nullopt;
    const QStringList declared = capabilities.dlnaProfilesFor(*plan.contentType);
    const bool timestamped = plan.liveFormat == LiveStreamFormat::mpegTsTimestamped;
    // Packet form, audio codec and declared name must all agree. Main profile 1280x720 with AC-3
    // sent as video/mp2t gives AVC_TS_MP_HD_AC3_ISO if the renderer lists it; the _T entry is
    // passed over because the packets carry no timestamps. A missing audio codec equals no entry.
    for (const DlnaTsProfile& candidate : dlnaTsProfiles) {
        const QString name = QString::fromUtf16(candidate.name);
        if (candidate.timestamped == timestamped
            && acodec == QString::fromUtf16(candidate.audioCodec) && declared.contains(name))
            return name;
    }
    return std::nullopt;
}

// Applies the live stream choice to a plan that goes through the pipeline.
StreamingPlan withLiveChoice(StreamingPlan plan, const LiveChoice& choice)
{
    // A choice without a content type clears the plan's own, and matchingDlnaProfile then returns
    // nothing.
    plan.liveFormat = choice.format;
    plan.contentType = choice.contentType;
    plan.reason = withNote(plan.reason, choice.note);
    return plan;
}

// H.264 levels are written times ten (41); HEVC's are times thirty (153 for 5.1).
std::optional<int> comparableLevel(const QString& codec, std::optional<int> level)
{
    if (!level)
        return std::nullopt;
    // HEVC 120 becomes 40, the scale H.264 uses for 4.0, so one maxLevel scale and levelText serve
    // both codecs. Levels of other codecs pass through unchanged.
    if (codec == u"hevc" || codec == u"h265")
        return *level / 3;
    return level;
}

// Takes the times-ten scale: 41 gives "4.1".
QString levelText(int level)
{
    return u"%1.%2"_s.arg(level / 10).arg(level % 10);
}

// Why a known model cannot take the file's video as it is; empty when it can.
QString modelVideoRefusal(
    const KnownReceiverModel& model, const MediaItem& item, const QString& vcodec)
{
    const QString codecName = vcodec == u"h264"    ? u"H.264"_s
        : (vcodec == u"hevc" || vcodec == u"h265") ? u"HEVC"_s
                                                   : vcodec;
    // Limits are looked up under "hevc" alone, so the other spelling is mapped to it first;
    // otherwise an "h265" file would be taken for a codec the model lacks.
    const ModelVideoCodec* limits = model.videoCodec(vcodec == u"h265" ? u"hevc"_s : vcodec);
    if (!limits)
        return u"le modèle %1 ne décode pas le %2"_s.arg(model.name, codecName);
    // Either sign is enough: the item's own bit depth check, or a profile name containing 10, such
    // as "Main 10".
    const bool tenBit
        = item.isHighBitDepth() || item.videoProfile.value_or(QString()).contains(u"10"_s);
    if (tenBit && !limits->decodesTenBit)
        return u"le modèle %1 ne décode pas le %2 10 bits (-> 8 bits)"_s.arg(model.name, codecName);
    // One side over the limit is enough to refuse: 3840x1600 fails against 1920x1080 and also
    // against 3840x1080. A file of unknown size is not refused here.
    if (item.width && item.height
        && (*item.width > limits->maxWidth || *item.height > limits->maxHeight))
        return u"le modèle %1 décode le %2 jusqu'à %3x%4 (fichier : %5x%6)"_s.arg(model.name,
            codecName, QString::number(limits->maxWidth), QString::number(limits->maxHeight),
            QString::number(*item.width), QString::number(*item.height));
    // A missing level in the file, or a model without a level limit, does not count against the
    // file. HEVC 153 becomes 51 and is refused by a limit of 50.
    const auto level = comparableLevel(vcodec, item.videoLevel);
    if (level && limits->maxLevel && *level > *limits->maxLevel)
        return u"le modèle %1 décode le %2 jusqu'au niveau %3 (fichier : niveau %4)"_s.arg(
            model.name, codecName, levelText(*limits->maxLevel), levelText(*level));
    return {};
}

// The box a re-encoded picture must fit for a known model: its largest H.264 picture.
void fitToModel(StreamingPlan& plan, const KnownReceiverModel& model, const MediaItem& item)
{
    // The H.264 limits apply even when the source is HEVC, since the re-encoded picture is H.264.
    // A copied picture cannot be scaled, so it gets no box.
    const ModelVideoCodec* h264 = model.videoCodec(u"h264"_s);
    if (!h264 || plan.copyVideo)
        return;
    // A picture that already fits gets no box. One of unknown size does, as it might be too large.
    if (item.width && item.height && *item.width <= h264->maxWidth
        && *item.height <= h264->maxHeight)
        return;
    plan.maxWidth = h264->maxWidth;
    plan.maxHeight = h264->maxHeight;
}

} // namespace

// liveChoiceFor spells out the same three types in the same order; change both together.
const QStringList StreamingModeDecider::mpegTsMimeTypes {
    u"video/mp2t"_s,
    u"video/mpeg"_s,
    u"video/vnd.dlna.mpeg-tts"_s,
};

// These are also the types of the .mkv row in containerTable; change both together.
const QStringList StreamingModeDecider::matroskaMimeTypes {
    u"video/x-matroska"_s,
    u"video/x-mkv"_s,
    u"video/mkv"_s,
};

// A file without an extension looks up an empty string, which is in no row, and so gets the empty
// list.
QStringList StreamingModeDecider::containerMimeTypes(const QString& filePath)
{
    const QString ext = extensionOf(filePath);
    for (const ContainerAliases& entry : containerTable()) {
        if (entry.extensions.contains(ext))
            return entry.mimeTypes;
    }
    return {};
}

// The timestamped type is left out of the candidates because it needs another packet form, not
// just another name for the same stream.
std::optional<QString> StreamingModeDecider::nextMpegTsType(
    const ReceiverCapabilities& capabilities, const QString& refusedType)
{
    const QStringList sameForm { u"video/mp2t"_s, u"video/mpeg"_s };
    // indexOf gives -1 for a type outside the pair, so the loop then starts at the first entry.
    // Refusing video/mp2t (0) leaves video/mpeg to try; refusing video/mpeg (1) leaves nothing.
    // Since the search only moves forward, repeated refusals come to an end.
    const qsizetype refused = sameForm.indexOf(refusedType.toLower());
    for (qsizetype i = refused + 1; i < sameForm.size(); ++i) {
        if (!capabilities.hasDeclaredTypes() || capabilities.declares(sameForm[i]))
            return sameForm[i];
    }
    return std::nullopt;
}

// An id that matches no track gives the same answer as no selection, so callers need not tell a
// stale choice from none.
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

// Unlike audio, a missing video codec fails here. Google Cast passes H.264 alone, so HEVC is
// re-encoded for it, while DLNA and AirPlay take both.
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

// A missing codec passes, so that a file without sound is not transcoded on that account. DLNA
// also takes AC-3 and E-AC-3; on the other protocols these become AAC.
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

// Wrapping _decide sets hasVideoStream in one place for each of its return paths.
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
    // The chosen track's codec counts before the item's, which may describe another track; the
    // item's is used when no track is chosen or the track names no codec.
    const auto acodec = lowered(audio && audio->codec ? audio->codec : item.audioCodec);

    // Comes first because drawing text into the picture rules out copying the video, whatever the
    // container and codecs allow. The audio can still be copied. The flag alone is not enough: a
    // selected track must be found too.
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

    // Without a video codec the tables have nothing to judge, so the container alone decides: .mp4
    // and .m4v go as they are, the rest is remuxed.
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
    // A file sent as it is cannot carry the user's audio choice, so any track but the first calls
    // for the pipeline. With tracks A and B, choosing B sets this; choosing A, or nothing, does
    // not.
    const bool otherAudio
        = audio && item.audioTracks.size() >= 2 && audio->id != item.audioTracks.first().id;

    if (containerOk && videoOk && audioOk && !otherAudio)
        return directPlay(u"Conteneur et codecs nativement supportés"_s);

    StreamingPlan plan;
    plan.audioStreamIndex = streamIndexOf(audio);
    plan.hwAccelerator = hwAccelerator;
    // Only the failing side is re-encoded: H.264 with AC-3 for Google Cast keeps its video and
    // converts the audio. When both fail, the reason names the video.
    if (!videoOk || !audioOk) {
        plan.mode = StreamingMode::transcode;
        plan.copyVideo = videoOk;
        plan.copyAudio = audioOk;
        plan.reason = videoOk
            ? u"Codec audio incompatible (%1 -> AAC)"_s.arg(acodec.value_or(QString()))
            : u"Codec vidéo incompatible (%1 -> H.264)"_s.arg(*vcodec);
        return plan;
    }
    // Both codecs pass from here on, so what stands in the way is the container or the chosen
    // audio track, and copying suffices.
    plan.mode = StreamingMode::remux;
    plan.reason = otherAudio
        ? u"Remuxage HLS pour sélectionner la piste audio choisie"_s
        : u"Remuxage instantané sans réencodage (%1 -> HLS)"_s.arg(extensionLabel(ext));
    return plan;
}

// Plans built inside _decideFor do not set hasVideoStream themselves, so it is filled in here for
// all of them.
StreamingPlan StreamingModeDecider::decide(const MediaItem& item, CastProtocolType protocol,
    HwAccelerator hwAccelerator, const ReceiverCapabilities& capabilities,
    ConversionPreference preference)
{
    StreamingPlan plan = _decideFor(item, protocol, hwAccelerator, capabilities, preference);
    plan.hasVideoStream = item.videoCodec.has_value();
    return plan;
}

StreamingPlan StreamingModeDecider::_decideFor(const MediaItem& item, CastProtocolType protocol,
    HwAccelerator hwAccelerator, const ReceiverCapabilities& capabilities,
    ConversionPreference preference)
{
    // The plan by protocol alone, used whenever nothing known about the receiver changes it.
    const StreamingPlan base = decide(item, protocol, hwAccelerator);
    if (capabilities.isUnknown() && preference == ConversionPreference::automatic)
        return base;

    const QString ext = extensionOf(item.filePath);
    const auto audio = _findSelectedTrack(item.audioTracks, item.selectedAudioTrackId);
    const auto vcodec = lowered(item.videoCodec);
    const auto acodec = lowered(audio && audio->codec ? audio->codec : item.audioCodec);
    const bool isDlna = protocol == CastProtocolType::dlna;
    const LiveChoice live = isDlna ? liveChoiceFor(capabilities) : LiveChoice {};
    const std::optional<QString> declaredAlias
        = capabilities.firstDeclared(containerMimeTypes(item.filePath));
    // Last step of the plans that may use the pipeline; direct play passes through untouched. The
    // live choice must come before the profile, which depends on the content type and packet form
    // just set.
    const auto finish = [&](StreamingPlan plan) {
        if (plan.mode != StreamingMode::directPlay && isDlna) {
            plan = withLiveChoice(plan, live);
            plan.dlnaProfile = matchingDlnaProfile(item, plan, acodec, capabilities);
        }
        if (plan.mode != StreamingMode::directPlay && capabilities.model)
            fitToModel(plan, *capabilities.model, item);
        return plan;
    };

    // Subtitles drawn into the picture are the user's choice for this item: they win.
    if (item.burnInSubtitles
        && _findSelectedTrack(item.subtitleTracks, item.selectedSubtitleTrackId))
        return finish(base);

    // Neither codecs nor model limits are checked on this path. The content type stays empty when
    // the renderer declares no alias of the container.
    if (preference == ConversionPreference::neverConvert) {
        StreamingPlan plan
            = directPlay(u"Fichier envoyé tel quel : choix de l'utilisateur pour ce téléviseur"_s);
        plan.contentType = declaredAlias;
        return plan;
    }
    if (preference == ConversionPreference::alwaysConvert) {
        StreamingPlan plan;
        plan.mode = StreamingMode::transcode;
        plan.reason
            = u"Conversion systématique (H.264 + AAC) : choix de l'utilisateur pour ce téléviseur"_s;
        // Both streams are re-encoded even if the receiver could take them; finish still applies
        // the live format and the model's picture box.
        plan.copyVideo = false;
        plan.copyAudio = false;
        plan.audioStreamIndex = streamIndexOf(audio);
        plan.hwAccelerator = hwAccelerator;
        return finish(plan);
    }

    // A known model first: what its decoder cannot take is re-encoded, whatever the tables
    // allow for its protocol.
    if (capabilities.model && vcodec && base.copyVideo) {
        const QString refusal = modelVideoRefusal(*capabilities.model, item, *vcodec);
        if (!refusal.isEmpty()) {
            StreamingPlan plan;
            plan.mode = StreamingMode::transcode;
            plan.copyVideo = false;
            // The model is consulted for video only, so audio is still judged by the protocol
            // table.
            plan.copyAudio = _isAudioCompatible(acodec, protocol);
            plan.audioStreamIndex = streamIndexOf(audio);
            plan.hwAccelerator = hwAccelerator;
            QString reason = refusal;
            // The refusal starts in lower case and opens the sentence here. Indexing is valid
            // because it was just found not to be empty.
            reason[0] = reason[0].toUpper();
            plan.reason = reason + u" : réencodage H.264"_s;
            return finish(plan);
        }
    }
    if (!isDlna || !capabilities.hasDeclaredTypes() || !vcodec)
        return finish(base);

    // Worked out again because the base plan does not tell whether the container, a codec or the
    // audio choice kept the file from direct play.
    const bool codecsOk
        = _isVideoCompatible(vcodec, protocol) && _isAudioCompatible(acodec, protocol);
    const bool otherAudio
        = audio && item.audioTracks.size() >= 2 && audio->id != item.audioTracks.first().id;
    // An .mkv with H.264 and AAC is a remux in the base plan, but goes as it is to a renderer
    // declaring video/x-mkv, under that very name. Choosing a second audio track still forces the
    // remux.
    if (declaredAlias && codecsOk && !otherAudio) {
        StreamingPlan plan = directPlay(
            u"Le téléviseur déclare %1 pour le conteneur %2 : codecs nativement supportés"_s.arg(
                *declaredAlias, extensionLabel(ext)));
        plan.contentType = declaredAlias;
        return plan;
    }
    // A file that goes as it is today keeps going as it is when the list does not name its
    // container (lists are often incomplete); a renderer that then refuses it still gets the
    // compatibility fallback.
    return finish(base);
}

StreamingPlan StreamingModeDecider::compatibilityFallback(const MediaItem& item,
    HwAccelerator hwAccelerator, CastProtocolType protocol,
    const ReceiverCapabilities& capabilities)
{
    // No DLNA profile is sought, since both streams are re-encoded and matchingDlnaProfile accepts
    // copied ones alone.
    StreamingPlan plan = compatibilityFallback(item, hwAccelerator);
    if (protocol == CastProtocolType::dlna && capabilities.hasDeclaredTypes())
        plan = withLiveChoice(plan, liveChoiceFor(capabilities));
    if (capabilities.model)
        fitToModel(plan, *capabilities.model, item);
    return plan;
}

// Codecs are not checked again: the receiver has already rejected a plan, so neither stream is
// copied even if the tables allow it.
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
    // Burn-in survives the fallback, so the user's subtitles are not lost. If the selected id
    // matches no track, the plan goes on without them.
    if (item.burnInSubtitles) {
        if (const auto subtitle
            = _findSelectedTrack(item.subtitleTracks, item.selectedSubtitleTrackId)) {
            plan.burnInSubtitlePath = subtitle->externalFilePath;
            plan.burnInSubtitleStreamIndex = subtitle->streamIndex;
        }
    }
    plan.hwAccelerator = hwAccelerator;
    plan.isCompatibilityFallback = true;
    // This plan does not pass through decide, so the flag has to be set here as well.
    plan.hasVideoStream = item.videoCodec.has_value();
    return plan;
}

} // namespace lumivane
