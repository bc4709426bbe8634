#pragma once

#include "domain/media_item.h"
#include "features/streaming_engine/domain/probe_result.h"

#include <QFileInfo>

namespace lumivane {

// The item the playlist would hold for `file` once probed: id and path from the absolute
// path, title from the file name, the provisional mode from the extension, then what the
// probe learned.
MediaItem cliMediaItem(const QFileInfo& file, const ProbeResult& probe);

} // namespace lumivane
