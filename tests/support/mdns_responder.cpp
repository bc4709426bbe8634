/*
 * Starts a Python script inside one side of a namespace pair and talks to it over its standard
 * input and merged output. start() must come before send(), which writes to the process it stored.
 */
#include "support/mdns_responder.h"

#include "support/network_namespace.h"

#include <QProcess>

using namespace Qt::StringLiterals;

namespace lumivane::test {

namespace {
constexpr int answerWaitMs = 15000;
} // namespace

QString MdnsResponder::scriptPath()
{
    return QStringLiteral(LUMIVANE_TESTS_SOURCE_DIR "/support/mdns_responder.py");
}

bool MdnsResponder::start(
    NetworkNamespacePair& network, int side, const QString& address, QByteArray* seen)
{
    _process = network.startProcess(side, u"/usr/bin/python3"_s, { scriptPath(), address });
    return NetworkNamespacePair::waitForOutput(
        _process, "ready", answerWaitMs, seen ? seen : &_output);
}

bool MdnsResponder::send(const QByteArray& jsonLine, const QByteArray& doneMarker, QByteArray* seen)
{
    // The newline ends the command, so jsonLine must hold none itself; dump() without an indent
    // gives such a line.
    _process->write(jsonLine + '\n');
    return NetworkNamespacePair::waitForOutput(
        _process, doneMarker, answerWaitMs, seen ? seen : &_output);
}

bool MdnsResponder::send(
    const nlohmann::json& command, const QByteArray& doneMarker, QByteArray* seen)
{
    return send(QByteArray::fromStdString(command.dump()), doneMarker, seen);
}

} // namespace lumivane::test
