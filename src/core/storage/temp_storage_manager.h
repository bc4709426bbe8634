#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

class QThreadPool;

namespace lumivane {

// Owns the directory tree "lumivane_hls_sessions-{uid}" under the user's temporary directory
// ($TMPDIR, else /tmp), in which HLS sessions write their playlists, segments and subtitle
// files, and clears it. The root is the user's own: created 0700, and refused when what
// bears its name is a link, not a directory, or another user's.
//
// Several instances of the program (the window, the command line) share the root: each keeps
// its files in a directory of its own, "process-{pid}-{suffix}", that it holds an exclusive
// flock(2) on for as long as it lives. A purge removes another instance's directory only
// when it gets that lock, so only what no living process owns goes.
//
// The file work (deleting a film's thousands of segments takes long) runs on a worker
// thread of the manager's own, one operation at a time in the order asked, so that a purge
// never races with a directory being made; the operations await it.
class TempStorageManager
{
public:
    static constexpr const char* rootPrefix = "lumivane_hls_sessions-";
    static constexpr const char* processPrefix = "process-";
    // In each process directory; held locked by its owner.
    static constexpr const char* lockFileName = ".lock";

    // Uses the platform's temporary directory.
    TempStorageManager();
    // Uses `temporaryDirectory` instead (tests point it at a scratch directory).
    explicit TempStorageManager(QString temporaryDirectory);
    // Waits for the operation under way, then releases this instance's lock; its directory
    // stays until a purge.
    ~TempStorageManager();
    TempStorageManager(const TempStorageManager&) = delete;
    TempStorageManager& operator=(const TempStorageManager&) = delete;

    // Where the root is (nothing is created or checked).
    QString rootPath() const;
    // The root directory, created with its parents if missing. Throws when it cannot be made
    // or is not a directory of this user's.
    QCoro::Task<QString> getRootDirectory() const;
    // This instance's own directory under the root, created (and locked) on first use and
    // again after a purgeAll. Throws as getRootDirectory.
    QCoro::Task<QString> getProcessDirectory() const;
    // A new, empty directory {process directory}/{id}; an existing one is deleted first.
    // Throws on failure.
    QCoro::Task<QString> createSessionDirectory(QString sessionId) const;
    // Deletes this instance's {id} directory if present. Never fails.
    QCoro::Task<> purgeSession(QString sessionId) const;
    // Deletes this instance's directory and every entry of the root that no living instance
    // owns (links as links, never their targets). Never fails.
    QCoro::Task<> purgeAll() const;

    struct State;

private:
    std::shared_ptr<State> _state;
    std::unique_ptr<QThreadPool> _worker;
};

} // namespace lumivane
