#include "app/cli/cli_terminal_keys.h"

#include "app/cli/cli_terminal.h"

#include <QSocketNotifier>

#include <unistd.h>

namespace lumivane {

CliTerminalKeys::CliTerminalKeys(CliTerminalEvents& events, QObject* parent)
    : QObject(parent)
{
    if (!::isatty(STDIN_FILENO))
        return;
    _notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    _notifier->setEnabled(false);
    connect(_notifier, &QSocketNotifier::activated, this, &CliTerminalKeys::_onReadable);
    connect(&events, &CliTerminalEvents::continued, this, &CliTerminalKeys::_follow);
    connect(&events, &CliTerminalEvents::suspending, this, &CliTerminalKeys::_suspend);
    _follow();
}

CliTerminalKeys::~CliTerminalKeys()
{
    restore();
}

void CliTerminalKeys::restore()
{
    _finished = true;
    if (_notifier)
        _notifier->setEnabled(false);
    // From the background the shell has already taken the terminal back, with its settings.
    if (_raw && cliIsForeground(STDIN_FILENO))
        ::tcsetattr(STDIN_FILENO, TCSANOW, &_saved);
    _raw = false;
}

void CliTerminalKeys::_suspend()
{
    // The shell gets its terminal back as it gave it; the job continued sets it up again.
    if (_notifier)
        _notifier->setEnabled(false);
    if (_raw && cliIsForeground(STDIN_FILENO))
        ::tcsetattr(STDIN_FILENO, TCSANOW, &_saved);
    _raw = false;
}

void CliTerminalKeys::_follow()
{
    if (_finished || !_notifier)
        return;
    if (!cliIsForeground(STDIN_FILENO)) {
        _notifier->setEnabled(false);
        _raw = false;
        return;
    }
    // Set up again after every continue in the foreground: a shell that stopped the job
    // (Ctrl-Z) put its own settings back meanwhile. The settings to restore are those the
    // command found first, not its own raw ones that a shell may hand back on `fg`.
    if (!_hasSaved) {
        if (::tcgetattr(STDIN_FILENO, &_saved) != 0)
            return;
        _hasSaved = true;
    }
    termios raw = _saved;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_lflag |= ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    _raw = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    _notifier->setEnabled(_raw);
}

void CliTerminalKeys::_onReadable()
{
    // Reading from the background would stop the process (SIGTTIN).
    if (!cliIsForeground(STDIN_FILENO)) {
        _follow();
        return;
    }
    char buffer[64];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        _notifier->setEnabled(false);
        return;
    }
    for (ssize_t i = 0; i < count; ++i) {
        if (const std::optional<CliCastKey> key = _decoder.feed(buffer[i]))
            Q_EMIT keyPressed(*key);
    }
}

} // namespace lumivane
