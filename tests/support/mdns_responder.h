#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

class QProcess;

namespace lumivane::test {

class NetworkNamespacePair;

// The real mDNS responder of the tests (support/mdns_responder.py over python3-zeroconf), run
// in one side of a namespace pair and driven by one JSON command a line: {"op": "register",
// "type", "name", "port", "host", "address", "txt"} or {"op": "unregister", "name"}; it
// answers "ready", "registered {name}", "unregistered {name}".
class MdnsResponder
{
public:
    static QString scriptPath();

    // Starts it, answering for `address`, in `side` of the pair; false when it was not ready
    // within 15 s. What it writes meanwhile goes to *seen, or to output() without a buffer.
    bool start(NetworkNamespacePair& network, int side, const QString& address,
        QByteArray* seen = nullptr);
    bool isStarted() const { return _process != nullptr; }

    // Sends one command and waits up to 15 s for `doneMarker` ("registered Salon"); output as
    // for start.
    bool send(const QByteArray& jsonLine, const QByteArray& doneMarker, QByteArray* seen = nullptr);
    bool send(
        const nlohmann::json& command, const QByteArray& doneMarker, QByteArray* seen = nullptr);

    // Everything it wrote that no call took into a buffer of its own.
    const QByteArray& output() const { return _output; }

private:
    // Belongs to the pair, which ends it.
    QProcess* _process = nullptr;
    QByteArray _output;
};

} // namespace lumivane::test
