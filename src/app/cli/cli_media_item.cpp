/*
 * Builds a MediaItem from the file's path, name and size, then returns what the probe's applyTo
 * makes of it.
 */
#include "app/cli/cli_media_item.h"

namespace lumivane {

MediaItem cliMediaItem(const QFileInfo& file, const ProbeResult& probe)
{
    MediaItem item;
    item.id = file.absoluteFilePath();
    item.filePath = file.absoluteFilePath();
    // "trip.day1.mkv" gives "trip.day1".
    item.title = file.completeBaseName();
    item.fileSizeBytes = file.size();
    const QString suffix = file.suffix().toLower();
    item.streamingMode
        = suffix == u"mp4" || suffix == u"m4v" ? StreamingMode::directPlay : StreamingMode::remux;
    return probe.applyTo(item);
}

} // namespace lumivane
