#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace lumivane::test {

// A message bus of the test's own: `dbus-daemon --session` listening on a socket in a
// temporary directory, so tests can register the services they talk to without touching
// the user's or the system's bus. Stopped (and its socket removed) on destruction.
class PrivateDbusDaemon
{
public:
    PrivateDbusDaemon();
    ~PrivateDbusDaemon();
    PrivateDbusDaemon(const PrivateDbusDaemon&) = delete;
    PrivateDbusDaemon& operator=(const PrivateDbusDaemon&) = delete;

    // Empty when the daemon runs; otherwise why it does not (dbus-daemon missing or failing).
    const QString& error() const { return _error; }
    bool isRunning() const { return _error.isEmpty(); }
    // The bus address ("unix:path=...,guid=..."), for DBUS_SESSION_BUS_ADDRESS and the like.
    const QString& address() const { return _address; }

private:
    QTemporaryDir _directory;
    QProcess _process;
    QString _address;
    QString _error;
};

} // namespace lumivane::test
