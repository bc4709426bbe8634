#pragma once

#include <QCoroTask>
#include <QString>

namespace lumivane {

// Owns the directory tree "lumivane_hls_sessions-{uid}" under the user's temporary directory
// ($TMPDIR, else /tmp), in which HLS sessions write their playlists, segments and subtitle
// files, and clears it. The root is the user's own: created 0700, and refused when what
// bears its name is a link, not a directory, or another user's.
class TempStorageManager
{
public:
    static constexpr const char* rootPrefix = "lumivane_hls_sessions-";

    // Uses the platform's temporary directory.
    TempStorageManager();
    // Uses `temporaryDirectory` instead (tests point it at a scratch directory).
    explicit TempStorageManager(QString temporaryDirectory);

    // Where the root is (nothing is created or checked).
    QString rootPath() const;
    // The root directory, created with its parents if missing. Throws when it cannot be made
    // or is not a directory of this user's.
    QCoro::Task<QString> getRootDirectory() const;
    // A new, empty directory {root}/{id}; an existing one is deleted first. Throws on failure.
    QCoro::Task<QString> createSessionDirectory(QString sessionId) const;
    // Deletes {root}/{id} if present. Never fails.
    QCoro::Task<> purgeSession(QString sessionId) const;
    // Deletes every entry of the root (links as links, never their targets). Never fails.
    QCoro::Task<> purgeAll() const;

private:
    QString _ensureRoot() const;

    QString _temporaryDirectory;
};

} // namespace lumivane
