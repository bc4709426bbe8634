#pragma once

#include <QStringList>

namespace lumivane {

// The window drawn in a chosen state and saved as a PNG, for the team's screenshots:
// `--screenshot FILE.png --state NAME [--size WxH]` with NAME one of screenshotStates(). Everything
// the window would reach is replaced (discovery finds nothing and sends nothing, the server status
// is made up and binds no port, preferences and the playlist live in a temporary folder, receivers
// are never contacted), and no single-instance lock is taken.
QStringList screenshotStates();

// Whether the launch arguments ask for a screenshot.
bool isScreenshotLaunch(const QStringList& arguments);

// Renders, writes the file and returns the exit code: 0 when written, 2 for bad arguments,
// 1 when the window could not be drawn or the file not written.
int runScreenshotMode(const QStringList& arguments);

} // namespace lumivane
