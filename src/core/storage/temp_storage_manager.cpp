#include "core/storage/temp_storage_manager.h"

#include "core/utils/logger.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivane {

// The instance's own directory and the descriptor that holds its lock. Touched only by the
// manager's operations, one at a time.
struct TempStorageManager::State
{
    QString temporaryDirectory;
    // A private folder of our own, made when the shared name under the temporary folder was
    // already taken by another user (or by a link). Guarded: rootPath() reads it.
    QString privateRoot;
    mutable std::mutex privateRootMutex;
    QString processDirectory; // empty until made
    int lockFd = -1;

    QString currentRoot() const;
    void forgetProcessDirectory()
    {
        if (lockFd >= 0)
            ::close(lockFd);
        lockFd = -1;
        processDirectory.clear();
    }
    ~State() { forgetProcessDirectory(); }
};

namespace {
const Logger logger { "TempStorageManager" };

// A file operation's result: a path, or why it failed.
struct Outcome
{
    QString path;
    QString error;
    // The name is held by something that is not ours: another user's folder, a link, a file.
    bool taken = false;
    bool ok() const { return error.isEmpty(); }
};

Outcome failure(const QString& error)
{
    return { QString(), error };
}

QString errnoText()
{
    return QString::fromLocal8Bit(::strerror(errno));
}

// Closes a descriptor (and so releases its flock) when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : _fd(fd)
    { }
    Descriptor(Descriptor&& other) noexcept
        : _fd(std::exchange(other._fd, -1))
    { }
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    int get() const { return _fd; }
    int release() { return std::exchange(_fd, -1); }

private:
    int _fd;
};

QString rootPathOf(const QString& temporaryDirectory)
{
    return QDir(temporaryDirectory)
        .filePath(
            QString::fromLatin1(TempStorageManager::rootPrefix) + QString::number(::geteuid()));
}
} // namespace

QString TempStorageManager::State::currentRoot() const
{
    const std::lock_guard lock(privateRootMutex);
    return privateRoot.isEmpty() ? rootPathOf(temporaryDirectory) : privateRoot;
}

namespace {

// `root`, created 0700 when missing, and checked to be a directory of this user's.
Outcome ensureOwnDirectory(const QString& temporaryDirectory, const QString& root)
{
    const auto refused = [&root](const QString& reason, bool taken = false) {
        Outcome outcome
            = failure(QStringLiteral("Dossier temporaire %1 refusé : %2").arg(root, reason));
        outcome.taken = taken;
        return outcome;
    };
    if (!QDir().mkpath(temporaryDirectory))
        return refused(QStringLiteral("impossible de créer %1").arg(temporaryDirectory));
    const QByteArray path = QFile::encodeName(root);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return refused(errnoText());
    // Opened without following a link: what bears the name in a shared /tmp may be another
    // user's link or directory, through which that user would read or replace what the
    // television is served.
    const Descriptor fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return errno == ELOOP || errno == ENOTDIR
            ? refused(QStringLiteral("ce n'est pas un dossier (lien symbolique ou fichier)"), true)
            : refused(errnoText());
    struct stat info = {};
    if (::fstat(fd.get(), &info) != 0)
        return refused(errnoText());
    if (info.st_uid != ::geteuid())
        return refused(
            QStringLiteral("il appartient à un autre utilisateur (uid %1)").arg(info.st_uid), true);
    if ((info.st_mode & 0077) != 0 && ::fchmod(fd.get(), 0700) != 0)
        return refused(QStringLiteral("ses droits ne peuvent être restreints à 0700"), true);
    return { root, QString() };
}

// The root: the shared name under the temporary folder when it is ours (or free), else a
// private folder made with mkdtemp beside it, kept for the life of this instance. Another
// user who creates the name first must neither see nor replace what the television is served,
// nor stop the program from casting.
Outcome ensureRoot(TempStorageManager::State& state)
{
    QString privateRoot;
    {
        const std::lock_guard lock(state.privateRootMutex);
        privateRoot = state.privateRoot;
    }
    if (!privateRoot.isEmpty()) {
        const Outcome own = ensureOwnDirectory(state.temporaryDirectory, privateRoot);
        if (own.ok() || !own.taken)
            return own;
    }
    const Outcome shared
        = ensureOwnDirectory(state.temporaryDirectory, rootPathOf(state.temporaryDirectory));
    if (shared.ok() || !shared.taken)
        return shared;
    QByteArray made = QFile::encodeName(rootPathOf(state.temporaryDirectory) + u"-XXXXXX");
    if (!::mkdtemp(made.data()))
        return failure(
            shared.error + QStringLiteral(" ; dossier privé impossible : ") + errnoText());
    const QString path = QFile::decodeName(made);
    logger.warning(
        QStringLiteral("%1 ; dossier privé %2 utilisé à la place").arg(shared.error, path));
    const std::lock_guard lock(state.privateRootMutex);
    state.privateRoot = path;
    return { path, QString() };
}

// The root's own lock file, locked with `operation`: shared while an instance makes its
// directory, exclusive while a purge decides what it may remove, so that a purge never
// takes a directory being made (not yet locked) for an abandoned one.
Descriptor lockRoot(const QString& root, int operation)
{
    const QByteArray path
        = QFile::encodeName(root + u'/' + QString::fromLatin1(TempStorageManager::lockFileName));
    Descriptor fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0)
        return fd;
    while (::flock(fd.get(), operation) != 0) {
        if (errno != EINTR)
            return Descriptor();
    }
    return fd;
}

// Deletes one directory entry without following a symbolic link (QDir::removeRecursively
// does not descend through links either).
bool removeEntry(const QFileInfo& info)
{
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(info.absoluteFilePath());
    return QDir(info.absoluteFilePath()).removeRecursively();
}

bool isRealDirectory(const QString& path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// This instance's directory: made under a temporary name, its lock file created (close on
// exec: FFmpeg and the other children must not carry the lock) and locked, then renamed
// into place, so that every "process-" directory another instance sees has its lock.
Outcome ensureProcessDirectory(TempStorageManager::State& state)
{
    if (!state.processDirectory.isEmpty()) {
        if (isRealDirectory(state.processDirectory))
            return { state.processDirectory, QString() };
        state.forgetProcessDirectory();
    }
    const Outcome root = ensureRoot(state);
    if (!root.ok())
        return root;
    const Descriptor rootLock = lockRoot(root.path, LOCK_SH);
    if (rootLock.get() < 0)
        return failure(QStringLiteral("verrou de %1 impossible : %2").arg(root.path, errnoText()));

    QByteArray staging = QFile::encodeName(root.path + u"/.new-XXXXXX");
    if (!::mkdtemp(staging.data()))
        return failure(QStringLiteral("impossible de créer un dossier dans %1 : %2")
                           .arg(root.path, errnoText()));
    const QString stagingPath = QFile::decodeName(staging);
    const QByteArray lockPath = QFile::encodeName(
        stagingPath + u'/' + QString::fromLatin1(TempStorageManager::lockFileName));
    Descriptor lock(
        ::open(lockPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    const QString suffix = stagingPath.right(6);
    const QString target = root.path + u'/' + QString::fromLatin1(TempStorageManager::processPrefix)
        + QString::number(QCoreApplication::applicationPid()) + u'-' + suffix;
    if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0
        || ::rename(staging.constData(), QFile::encodeName(target).constData()) != 0) {
        const QString reason = errnoText();
        QDir(stagingPath).removeRecursively();
        return failure(
            QStringLiteral("impossible de créer le dossier %1 : %2").arg(target, reason));
    }
    state.processDirectory = target;
    state.lockFd = lock.release();
    return { target, QString() };
}

Outcome createSession(TempStorageManager::State& state, const QString& sessionId)
{
    const Outcome parent = ensureProcessDirectory(state);
    if (!parent.ok())
        return parent;
    const QString target = QDir(parent.path).filePath(sessionId);
    const QFileInfo existing(target);
    if (existing.exists() || existing.isSymLink())
        removeEntry(existing);
    if (!QDir().mkpath(target) || !QDir(target).isEmpty())
        return failure(QStringLiteral("impossible de créer le dossier de session %1").arg(target));
    return { target, QString() };
}

enum class SessionPurge { absent, removed, failed };

SessionPurge purgeOwnSession(const TempStorageManager::State& state, const QString& sessionId)
{
    // Only this instance's own sessions: another instance's directory is not ours to touch.
    if (state.processDirectory.isEmpty())
        return SessionPurge::absent;
    const QFileInfo target(QDir(state.processDirectory).filePath(sessionId));
    if (!target.exists() && !target.isSymLink())
        return SessionPurge::absent;
    return removeEntry(target) ? SessionPurge::removed : SessionPurge::failed;
}

void purgeUnowned(TempStorageManager::State& state)
{
    const QString named = state.currentRoot();
    if (!QFileInfo::exists(named) && !QFileInfo(named).isSymLink())
        return;
    // Never empty what is not this user's own root.
    const Outcome ensured = ensureRoot(state);
    if (!ensured.ok())
        return;
    const QString root = ensured.path;
    if (!state.processDirectory.isEmpty()) {
        if (!removeEntry(QFileInfo(state.processDirectory)))
            return;
        state.forgetProcessDirectory();
    }

    // Which entries no living instance owns is decided under the root's exclusive lock; the
    // deletion, which may take long, runs after it, holding the lock of each directory taken.
    std::vector<std::pair<QFileInfo, Descriptor>> unowned;
    {
        const Descriptor rootLock = lockRoot(root, LOCK_EX);
        if (rootLock.get() < 0)
            return;
        const auto entries = QDir(root).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            if (entry.fileName() == QLatin1String(TempStorageManager::lockFileName))
                continue;
            if (entry.isSymLink() || !entry.isDir()) {
                unowned.emplace_back(entry, Descriptor());
                continue;
            }
            const QByteArray lockPath = QFile::encodeName(entry.absoluteFilePath() + u'/'
                + QString::fromLatin1(TempStorageManager::lockFileName));
            Descriptor lock(::open(lockPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            if (lock.get() < 0) {
                // No lock file at all: no instance ever finished making it.
                if (errno == ENOENT)
                    unowned.emplace_back(entry, Descriptor());
                continue;
            }
            if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0)
                unowned.emplace_back(entry, std::move(lock));
        }
    }
    for (const auto& [entry, lock] : unowned) {
        // The first failure ends the purge; what is left goes at the next purge.
        if (!removeEntry(entry))
            return;
    }
}

void throwIfFailed(const Outcome& outcome)
{
    if (!outcome.ok())
        throw std::runtime_error(outcome.error.toStdString());
}
} // namespace

TempStorageManager::TempStorageManager()
    : TempStorageManager(QDir::tempPath())
{ }

TempStorageManager::TempStorageManager(QString temporaryDirectory)
    : _state(std::make_shared<State>())
    , _worker(std::make_unique<QThreadPool>())
{
    _state->temporaryDirectory = std::move(temporaryDirectory);
    _worker->setMaxThreadCount(1);
}

TempStorageManager::~TempStorageManager()
{
    _worker->waitForDone();
}

QString TempStorageManager::rootPath() const
{
    return _state->currentRoot();
}

// Each operation hands the worker the shared state (never `this`), so that a coroutine that
// resumes after the manager is gone touches nothing of it. The future is made before it is
// awaited: GCC 12 mishandles a lambda temporary inside a co_await expression (it releases
// the captured state twice).

QCoro::Task<QString> TempStorageManager::getRootDirectory() const
{
    QFuture<Outcome> work
        = QtConcurrent::run(_worker.get(), [state = _state] { return ensureRoot(*state); });
    const Outcome root = co_await work;
    throwIfFailed(root);
    co_return root.path;
}

QCoro::Task<QString> TempStorageManager::getProcessDirectory() const
{
    QFuture<Outcome> work = QtConcurrent::run(
        _worker.get(), [state = _state] { return ensureProcessDirectory(*state); });
    const Outcome directory = co_await work;
    throwIfFailed(directory);
    co_return directory.path;
}

QCoro::Task<QString> TempStorageManager::createSessionDirectory(QString sessionId) const
{
    QFuture<Outcome> work = QtConcurrent::run(
        _worker.get(), [state = _state, sessionId] { return createSession(*state, sessionId); });
    const Outcome session = co_await work;
    throwIfFailed(session);
    co_return session.path;
}

QCoro::Task<> TempStorageManager::purgeSession(QString sessionId) const
{
    QFuture<SessionPurge> work = QtConcurrent::run(
        _worker.get(), [state = _state, sessionId] { return purgeOwnSession(*state, sessionId); });
    const SessionPurge result = co_await work;
    if (result == SessionPurge::removed)
        logger.info(QStringLiteral("Session temporaire purgée : %1").arg(sessionId));
    else if (result == SessionPurge::failed)
        logger.warning(QStringLiteral("Erreur lors de la purge de session %1").arg(sessionId));
}

QCoro::Task<> TempStorageManager::purgeAll() const
{
    QFuture<void> work
        = QtConcurrent::run(_worker.get(), [state = _state] { purgeUnowned(*state); });
    co_await work;
}

} // namespace lumivane
