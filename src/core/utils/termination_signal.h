#pragma once

#include <QObject>

class QSocketNotifier;

namespace lumivane {

// Turns SIGINT, SIGTERM and SIGHUP (the terminal closed) into a Qt signal on the event loop
// (self-pipe), so a command-line front end can stop its services in order instead of dying
// mid-response.
class TerminationSignal : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers; only one instance may exist at a time.
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void _onReadable();
    QSocketNotifier* _notifier = nullptr;
};

} // namespace lumivane
