/*
 * Merges what a probe found into a playlist item: applyTo gathers the values in a Changes set and
 * hands it to copyWith, leaving the given item as it was.
 */
#include "features/streaming_engine/domain/probe_result.h"

namespace lumivane {

std::optional<QString> ProbeResult::primaryAudioCodec() const
{
    if (audioTracks.isEmpty())
        return std::nullopt;
    return audioTracks.first().codec;
}

MediaItem ProbeResult::applyTo(const MediaItem& item) const
{
    QList<MediaTrack> subtitles = subtitleTracks;
    // Embedded tracks of the item are skipped because the probe lists them anew; keeping them
    // would double them when a file is probed again.
    for (const MediaTrack& track : item.subtitleTracks) {
        if (track.isExternal())
            subtitles.append(track);
    }
    std::optional<QString> audioTrackId = item.selectedAudioTrackId;
    if (!audioTrackId && !audioTracks.isEmpty()) {
        // The first track is only a starting value: with track 1 unmarked and track 2 default, the
        // loop ends on track 2.
        audioTrackId = audioTracks.first().id;
        for (const MediaTrack& track : audioTracks) {
            if (track.isDefault) {
                audioTrackId = track.id;
                break;
            }
        }
    }
    MediaItem::Changes changes;
    changes.duration = duration;
    changes.width = width;
    changes.height = height;
    changes.videoCodec = videoCodec;
    changes.audioCodec = primaryAudioCodec();
    changes.audioTracks = audioTracks;
    changes.subtitleTracks = subtitles;
    changes.selectedAudioTrackId = audioTrackId;
    changes.videoProfile = videoProfile;
    changes.videoLevel = videoLevel;
    changes.videoPixelFormat = videoPixelFormat;
    return item.copyWith(changes);
}

} // namespace lumivane
