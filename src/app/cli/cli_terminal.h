#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace lumivane {

// Whether `fd` is a terminal and this process is in its foreground process group: only then
// may the command change the terminal's settings, read keys or redraw a line without the
// shell stopping it ("Stopped (tty output)" / "(tty input)").
bool cliIsForeground(int fd);

// The terminal's width in columns on `fd`; 0 when it is not a terminal or does not say.
int cliTerminalColumns(int fd);

// The columns `text` takes on a terminal: East Asian wide characters take two, combining
// marks and format characters none.
int cliDisplayWidth(const QString& text);

// `text` cut to at most `columns` columns, ending in "…" when cut; as it is when it fits or
// `columns` is not positive.
QString cliFitToColumns(const QString& text, int columns);

// Turns SIGCONT (the job continued: after `fg` or `bg`, the foreground may have changed) and
// SIGWINCH (the terminal's size changed) into Qt signals on the event loop (self-pipe), and
// handles SIGTSTP (Ctrl-Z): suspending() lets the terminal's settings be put back first, then
// the process stops as it would have. Only one instance may exist at a time; the default
// handling returns when it goes.
class CliTerminalEvents : public QObject
{
    Q_OBJECT
public:
    explicit CliTerminalEvents(QObject* parent = nullptr);
    ~CliTerminalEvents() override;

Q_SIGNALS:
    void continued();
    void resized();
    // About to stop on SIGTSTP; continued() follows when the job goes on.
    void suspending();

private:
    void _onReadable();
    void _suspend();
    QSocketNotifier* _notifier = nullptr;
};

} // namespace lumivane
