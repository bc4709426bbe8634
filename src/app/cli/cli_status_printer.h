#pragma once

#include "features/cast_protocols/domain/cast_session_state.h"

#include <QString>

#include <optional>

namespace lumivane {

// The one status line of `lumivane-cli cast`: status text, position / duration, streaming
// mode, compatibility flag, and with `showVolume` the volume ("volume 40%", or "muted").
QString castStatusLine(const CastSessionState& state, const QString& receiverName,
    const std::optional<QString>& modeLabel, bool showVolume = false);

// Writes the status, with control characters made harmless: on a terminal one line redrawn
// in place, cut to the terminal's width and drawn only while the process is in the
// terminal's foreground; otherwise one line per change.
class CliStatusPrinter
{
public:
    CliStatusPrinter();
    ~CliStatusPrinter();
    CliStatusPrinter(const CliStatusPrinter&) = delete;
    CliStatusPrinter& operator=(const CliStatusPrinter&) = delete;

    void show(const QString& line);
    // Draws the current line again (after a move to the foreground or a change of width).
    void redraw();
    // Ends the line being redrawn, so that what follows starts on a line of its own.
    void finish();

private:
    void _draw();

    bool _inPlace;
    bool _open = false;
    QString _last;
};

} // namespace lumivane
