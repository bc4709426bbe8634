/*
 * Answers questions about the terminal, measures and cuts text by columns, and carries signals
 * into the event loop. A signal handler may do very little, so it only writes the signal's number
 * into a socket pair; a notifier on the other end wakes the loop, where the Qt signals are
 * emitted. The pair is global to the process because a handler receives no object.
 */
#include "app/cli/cli_terminal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
int eventPipe[2] = { -1, -1 };
constexpr int watchedSignals[] = { SIGCONT, SIGWINCH, SIGTSTP };

void onSignal(int number)
{
    // The handler can run between a failed call and the check of its errno, so the value is put
    // back at the end.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // The socket does not block: when its buffer is full the byte is dropped rather than the
    // process hanging inside the handler.
    [[maybe_unused]] const auto written = ::write(eventPipe[0], &byte, 1);
    errno = savedErrno;
}

void install(int number)
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that support it resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
}

bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E)
        || (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF)
        || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F)
        || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

int columnsOf(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        return isWide(c) ? 2 : 1;
    }
}
} // namespace

bool cliIsForeground(int fd)
{
    if (!::isatty(fd))
        return false;
    const pid_t foreground = ::tcgetpgrp(fd);
    return foreground >= 0 && foreground == ::getpgrp();
}

int cliTerminalColumns(int fd)
{
    winsize size {};
    if (!::isatty(fd) || ::ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

int cliDisplayWidth(const QString& text)
{
    int width = 0;
    // Whole code points, not UTF-16 units: a character outside the BMP is a surrogate pair in
    // QString and would be counted twice.
    for (const char32_t c : text.toUcs4())
        width += columnsOf(c);
    return width;
}

QString cliFitToColumns(const QString& text, int columns)
{
    if (columns <= 0 || cliDisplayWidth(text) <= columns)
        return text;
    // Room for the ellipsis, which takes one column.
    const int room = columns - 1;
    QString cut;
    int width = 0;
    // With 5 columns, "日本語" needs 6, so room is 4: two characters fill it, the third would reach
    // 6, and the result is "日本…". A combining mark adds 0 and so stays with its letter even when
    // the room is full.
    for (const char32_t c : text.toUcs4()) {
        const int next = columnsOf(c);
        if (width + next > room)
            break;
        width += next;
        cut += QString::fromUcs4(&c, 1);
    }
    return cut + u"…"_s;
}

CliTerminalEvents::CliTerminalEvents(QObject* parent)
    : QObject(parent)
{
    // The pair must exist before the handlers that write to it; if it cannot be made, the signals
    // keep the handling they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, eventPipe) != 0)
        return;
    _notifier = new QSocketNotifier(eventPipe[1], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &CliTerminalEvents::_onReadable);
    for (const int number : watchedSignals)
        install(number);
}

CliTerminalEvents::~CliTerminalEvents()
{
    // Handlers go first, so that none can write to a descriptor already closed or reused.
    for (const int number : watchedSignals)
        ::signal(number, SIG_DFL);
    for (int& fd : eventPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void CliTerminalEvents::_onReadable()
{
    unsigned char byte = 0;
    // Drains what has queued up; on the empty non-blocking socket read() returns -1 and ends the
    // loop.
    while (::read(eventPipe[1], &byte, 1) == 1) {
        if (byte == SIGCONT)
            Q_EMIT continued();
        else if (byte == SIGWINCH)
            Q_EMIT resized();
        else if (byte == SIGTSTP)
            _suspend();
    }
}

void CliTerminalEvents::_suspend()
{
    Q_EMIT suspending();
    // Stopped here by the default action, until the shell continues the job. In a process
    // group that no shell watches (orphaned) the stop is discarded and this returns at once.
    ::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
    // Without this the next Ctrl-Z would stop the process with no suspending() before it.
    install(SIGTSTP);
    // SIGCONT was caught meanwhile and reports the continue; a discarded stop sends none.
    Q_EMIT continued();
}

} // namespace lumivane
