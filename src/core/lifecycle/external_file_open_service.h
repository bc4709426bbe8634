#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace lumivane {

class OpenFilesChannel;

// How a file URI becomes a path: the rules of the system the program runs on.
enum class FilePathStyle { posix, windows };

#ifdef Q_OS_WIN
inline constexpr FilePathStyle nativeFilePathStyle = FilePathStyle::windows;
#else
inline constexpr FilePathStyle nativeFilePathStyle = FilePathStyle::posix;
#endif

// The file path of a "file:" URI (RFC 8089), percent-escapes decoded; nothing when the URI
// cannot be a path (a query or fragment, an escaped separator or NUL, a remote host on POSIX).
// Windows: slashes become backslashes, "/C:/x" keeps its drive, a host gives a UNC path.
std::optional<QString> filePathFromUri(const QString& uri, FilePathStyle style);

// Collects the files the desktop asks the program to open: the launch arguments at start, and
// later the batches a second launch forwards through the open-files channel. Each batch is
// cleaned (normalizeIncomingFilePaths) and, when something is left, handed to
// `onPathsReceived`.
class ExternalFileOpenService
{
public:
    using PathsReceived = std::function<QCoro::Task<>(QStringList paths)>;

    ExternalFileOpenService(
        QStringList initialPaths, OpenFilesChannel* channel, PathsReceived onPathsReceived);
    ~ExternalFileOpenService();
    ExternalFileOpenService(const ExternalFileOpenService&) = delete;
    ExternalFileOpenService& operator=(const ExternalFileOpenService&) = delete;

    const QStringList& initialPaths() const { return _initialPaths; }

    // Delivers the launch arguments (and whatever the host still holds) and listens for later
    // batches. A second call does nothing.
    QCoro::Task<> start();
    // Stops listening.
    QCoro::Task<> dispose();

    // Trims, unquotes, drops empty and option-like ("-...") items, turns "file://" URIs (any
    // letter case) into paths, and drops exact repeats; first-seen order.
    static QStringList normalizeIncomingFilePaths(
        const QStringList& items, FilePathStyle style = nativeFilePathStyle);

private:
    QCoro::Task<QVariant> _handleMethodCall(QString method, QVariant argument);

    const QStringList _initialPaths;
    QPointer<OpenFilesChannel> _channel;
    PathsReceived _onPathsReceived;
    bool _started = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace lumivane
