#pragma once

#include <termios.h>

namespace lumivane {

// The terminal on standard input read key by key: without echo and without waiting for
// Enter, while Ctrl-C still raises SIGINT. Inactive when standard input is not a terminal.
// The previous settings come back when this object goes, whichever way the command ends.
class CliTerminalKeys
{
public:
    CliTerminalKeys();
    ~CliTerminalKeys();
    CliTerminalKeys(const CliTerminalKeys&) = delete;
    CliTerminalKeys& operator=(const CliTerminalKeys&) = delete;

    bool isActive() const { return _active; }
    // Puts the saved settings back now; later calls do nothing.
    void restore();

private:
    termios _saved {};
    bool _active = false;
};

} // namespace lumivane
