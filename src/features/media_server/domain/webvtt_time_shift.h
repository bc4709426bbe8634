#pragma once

#include <QString>

#include <chrono>

namespace lumivane {

// The WebVTT text of a stream that starts `start` into the film: every cue `start` earlier,
// the cues that ended before it left out, one that runs across it starting at zero. The
// header, the other blocks and the cue texts stay as they are.
QString shiftWebVttCues(const QString& webVtt, std::chrono::milliseconds start);

} // namespace lumivane
