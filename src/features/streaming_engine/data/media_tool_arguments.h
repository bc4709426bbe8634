#pragma once

#include <QString>

namespace lumivane {

// A file path placed where FFmpeg and FFprobe expect a positional argument (FFprobe's input,
// an output file). A path that begins with '-' would be read as an option there, so it is
// given as "./-…", which names the same file; every other path is passed unchanged.
QString positionalPathArgument(const QString& path);

} // namespace lumivane
