#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;

namespace lumivane {

// One running Lumivane per user session. The first instance listens on a local socket named
// after "net.orvelk.lumivane.single_instance" and the user; a later launch hands it its
// arguments and exits. Only the user's own processes can reach the socket (it lives in the
// private runtime folder, or is created user-only).
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // Longest wait for the first instance to take a forward.
    static constexpr int defaultAnswerTimeoutMs = 2000;
    static constexpr int retryDelayMs = 150;
    // Largest forward accepted (a command line is far smaller).
    static constexpr qint64 maxPayloadBytes = 1 << 20;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket's path for this user: in $XDG_RUNTIME_DIR when it is set, else in a 0700
    // folder of this user's under the temporary folder ("lumivane-{uid}", or the next of a
    // few fixed names when another user took it). Empty when no such folder can be had. A
    // socket that belongs to another user is never written to.
    static QString serverName();
    static constexpr int privateFolderAttempts = 8;

    // The arguments with relative paths made absolute against this process's working
    // directory; options, file URIs and empty arguments as they are.
    static QStringList withAbsolutePaths(const QStringList& arguments);
    // What a second launch sends: the arguments (program name excluded) in UTF-8, one line
    // feed between them, no terminator; relative paths made absolute against this process's
    // working directory, since the first instance runs elsewhere. Options and file URIs are
    // left as they are.
    static QByteArray forwardPayload(const QStringList& arguments);
    // The lines of a forward that can be files: trailing CR and NUL removed, empty lines and
    // "-" options dropped.
    static QStringList forwardedLines(const QByteArray& payload);

    // Hands `arguments` to a running instance; true when it took them. When its socket is
    // there but nobody answered, one retry after 150 ms; without a socket, no instance runs
    // and it says so at once (listen() still asks before taking the name).
    static bool forwardToRunningInstance(
        const QStringList& arguments, int answerTimeoutMs = defaultAnswerTimeoutMs);

    enum class ListenResult {
        listening,
        // Another launch became the first instance in the meantime: forward to it instead.
        alreadyRunning,
        // No socket could be made; the program runs without the single-instance rule.
        failed,
    };
    // Becomes the first instance. A socket left by an instance that ended without tidying up
    // is taken over; one that answers belongs to a live instance and is left alone.
    ListenResult listen();

Q_SIGNALS:
    // A second launch asked for this instance, with the lines that can be files.
    void activated(const QStringList& lines);

private:
    void _onNewConnection();
    std::unique_ptr<QLocalServer> _server;
};

} // namespace lumivane
