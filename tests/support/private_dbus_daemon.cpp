/*
 * Starts a dbus-daemon child whose socket lies in a temporary directory and waits, inside the
 * constructor, for the address it prints. Each step that fails stores its reason in _error and
 * returns, so the address is filled in only after every step has passed. The destructor stops the
 * child.
 */
#include "support/private_dbus_daemon.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace lumivane::test {

PrivateDbusDaemon::PrivateDbusDaemon()
{
    const QString program = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (program.isEmpty()) {
        _error = u"dbus-daemon introuvable"_s;
        return;
    }
    if (!_directory.isValid()) {
        _error = u"répertoire temporaire impossible"_s;
        return;
    }
    // Separate channels keep warnings out of the address line and leave them readable for the
    // error message below.
    _process.setProcessChannelMode(QProcess::SeparateChannels);
    _process.start(program,
        { u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s,
            u"--address=unix:dir="_s + _directory.path() });
    if (!_process.waitForStarted(5000)) {
        _error = u"dbus-daemon ne démarre pas : "_s + _process.errorString();
        return;
    }
    // The daemon prints its address once it listens.
    while (!_process.canReadLine()) {
        // The wait also fails when the daemon exits, so one that dies early ends the loop instead
        // of hanging it.
        if (!_process.waitForReadyRead(5000)) {
            _error = u"dbus-daemon n'a pas donné d'adresse : "_s
                + QString::fromLocal8Bit(_process.readAllStandardError());
            return;
        }
    }
    _address = QString::fromUtf8(_process.readLine()).trimmed();
}

PrivateDbusDaemon::~PrivateDbusDaemon()
{
    if (_process.state() != QProcess::NotRunning) {
        _process.terminate();
        if (!_process.waitForFinished(3000)) {
            _process.kill();
            _process.waitForFinished(3000);
        }
    }
}

} // namespace lumivane::test
