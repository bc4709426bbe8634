#pragma once

#include "features/cast_protocols/domain/cast_session_state.h"

#include <QString>

#include <optional>

namespace lumivane {

// The one status line of `lumivane-cli cast`: status text, position / duration, streaming
// mode, compatibility flag.
QString castStatusLine(const CastSessionState& state, const QString& receiverName,
    const std::optional<QString>& modeLabel);

// Writes the status: redrawn in place on a terminal, else one line per change.
class CliStatusPrinter
{
public:
    CliStatusPrinter();
    ~CliStatusPrinter();
    CliStatusPrinter(const CliStatusPrinter&) = delete;
    CliStatusPrinter& operator=(const CliStatusPrinter&) = delete;

    void show(const QString& line);
    // Ends the line being redrawn, so that what follows starts on a line of its own.
    void finish();

private:
    bool _inPlace;
    bool _open = false;
    QString _last;
};

} // namespace lumivane
