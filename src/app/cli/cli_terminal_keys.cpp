#include "app/cli/cli_terminal_keys.h"

#include <unistd.h>

namespace lumivane {

CliTerminalKeys::CliTerminalKeys()
{
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &_saved) != 0)
        return;
    termios raw = _saved;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_lflag |= ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    _active = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

CliTerminalKeys::~CliTerminalKeys()
{
    restore();
}

void CliTerminalKeys::restore()
{
    if (_active)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &_saved);
    _active = false;
}

} // namespace lumivane
