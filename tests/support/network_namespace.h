#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace lumivane::test {

// Whether CI asked for the integration tests to run for real: then a missing prerequisite
// (root, a program) fails the test instead of skipping it.
bool integrationRequired();

// Skips the test when `condition` is false, or fails it under LUMIVANE_REQUIRE_INTEGRATION=1.
#define LUMIVANE_REQUIRE_PREREQUISITE(condition, message)                                          \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            if (::lumivane::test::integrationRequired())                                           \
                QFAIL(message);                                                                    \
            QSKIP(message);                                                                        \
        }                                                                                          \
    } while (false)

// Two network namespaces joined by a veth pair, for tests that multicast or talk to real
// peers without touching the host's own network: side 0 gets 10.200.<n>.1/24, side 1
// 10.200.<n>.2/24, and each routes 224.0.0.0/4 to its end of the pair. Names include the
// process id, so parallel test processes do not collide. Destruction kills the processes
// started inside, moves the calling thread back to its original namespace and deletes both
// namespaces (the veth pair goes with them), also when the test failed half-way.
class NetworkNamespacePair
{
public:
    NetworkNamespacePair();
    ~NetworkNamespacePair();
    NetworkNamespacePair(const NetworkNamespacePair&) = delete;
    NetworkNamespacePair& operator=(const NetworkNamespacePair&) = delete;

    static bool isRoot();

    // Creates both namespaces and the link; on failure returns false with the reason and
    // leaves nothing behind. First removes pairs left by test processes that died before
    // they could clean up.
    bool create(QString* error);

    QString name(int side) const { return _names[side]; }
    QString address(int side) const;
    QString interfaceName(int side) const { return _interfaces[side]; }

    // Starts `program` inside the namespace of `side` (through `ip netns exec`). The process
    // is owned by the pair and killed at destruction; its output is kept for diagnostics.
    QProcess* startProcess(int side, const QString& program, const QStringList& arguments);

    // Moves the calling thread into the namespace of `side`: sockets it creates from then on
    // (and threads it starts) live there. leave() returns it to where it was.
    bool enter(int side, QString* error);
    bool leave();

    // Runs a command to completion inside a namespace (at most 10 s); returns its exit code
    // (-1 when it could not run) and, when asked, its standard output.
    int run(int side, const QStringList& command, QByteArray* output = nullptr);

    // Waits (blocking, at most timeoutMs) until `process` has printed `marker`; false when it
    // exits or the time runs out first. Reads the output (stored in *seen when given).
    static bool waitForOutput(
        QProcess* process, const QByteArray& marker, int timeoutMs, QByteArray* seen = nullptr);

private:
    static int runIp(const QStringList& arguments, QString* error = nullptr);
    void _destroy();

    int _subnet = 0;
    QString _names[2];
    QString _interfaces[2];
    bool _created[2] = { false, false };
    int _originalNamespace = -1;
    std::vector<std::unique_ptr<QProcess>> _processes;
};

} // namespace lumivane::test
