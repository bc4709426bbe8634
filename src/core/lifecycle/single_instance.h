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
    static constexpr int answerTimeoutMs = 2000;
    static constexpr int retryDelayMs = 150;
    // Largest forward accepted (a command line is far smaller).
    static constexpr qint64 maxPayloadBytes = 1 << 20;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket's name for this user: a path in $XDG_RUNTIME_DIR when it is set, else a name
    // in the temporary folder.
    static QString serverName();

    // What a second launch sends: the arguments (program name excluded) in UTF-8, one line
    // feed between them, no terminator; relative paths made absolute against this process's
    // working directory, since the first instance runs elsewhere. Options and file URIs are
    // left as they are.
    static QByteArray forwardPayload(const QStringList& arguments);
    // The lines of a forward that can be files: trailing CR and NUL removed, empty lines and
    // "-" options dropped.
    static QStringList forwardedLines(const QByteArray& payload);

    // Hands `arguments` to a running instance (one retry after 150 ms); true when it took them.
    static bool forwardToRunningInstance(const QStringList& arguments);

    // Becomes the first instance; false when the socket cannot be created (the program then
    // runs without the single-instance rule).
    bool listen();

Q_SIGNALS:
    // A second launch asked for this instance, with the lines that can be files.
    void activated(const QStringList& lines);

private:
    void _onNewConnection();
    std::unique_ptr<QLocalServer> _server;
};

} // namespace lumivane
