#pragma once

#include "app/cli/cli_key_decoder.h"

#include <QObject>

#include <termios.h>

class QSocketNotifier;

namespace lumivane {

class CliTerminalEvents;

// The terminal on standard input read key by key: without echo and without waiting for
// Enter, while Ctrl-C still raises SIGINT. Only while this process is in the terminal's
// foreground: started in the background (`cast … &`), it leaves the terminal alone until a
// move to the foreground (seen when the job continues), and stops reading when moved back.
// Inactive when standard input is not a terminal. The settings found at the first move to
// the foreground come back when this object goes, whichever way the command ends.
class CliTerminalKeys : public QObject
{
    Q_OBJECT
public:
    explicit CliTerminalKeys(CliTerminalEvents& events, QObject* parent = nullptr);
    ~CliTerminalKeys() override;

    // Whether keys are read now (a terminal, in the foreground, set up).
    bool isReading() const { return _raw; }
    // Stops reading and puts the saved settings back now, when in the foreground; later
    // calls and moves do nothing.
    void restore();

Q_SIGNALS:
    void keyPressed(CliCastKey key);

private:
    void _follow();
    void _suspend();
    void _onReadable();

    QSocketNotifier* _notifier = nullptr;
    CliKeyDecoder _decoder;
    termios _saved {};
    bool _hasSaved = false;
    bool _raw = false;
    bool _finished = false;
};

} // namespace lumivane
