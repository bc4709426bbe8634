#include "core/storage/temp_storage_manager.h"

#include "core/utils/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivane {

namespace {
const Logger logger{"TempStorageManager"};

// Deletes one directory entry without following a symbolic link (QDir::removeRecursively
// does not descend through links either).
bool removeEntry(const QFileInfo &info)
{
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(info.absoluteFilePath());
    return QDir(info.absoluteFilePath()).removeRecursively();
}
} // namespace

TempStorageManager::TempStorageManager()
    : TempStorageManager(QDir::tempPath())
{
}

TempStorageManager::TempStorageManager(QString temporaryDirectory)
    : _temporaryDirectory(std::move(temporaryDirectory))
{
}

QString TempStorageManager::rootPath() const
{
    return QDir(_temporaryDirectory)
        .filePath(QString::fromLatin1(rootPrefix) + QString::number(::geteuid()));
}

QString TempStorageManager::_ensureRoot() const
{
    const QString root = rootPath();
    const auto fail = [&root](const QString& reason) {
        throw std::runtime_error(
            QStringLiteral("Dossier temporaire %1 refusé : %2").arg(root, reason).toStdString());
    };
    if (!QDir().mkpath(_temporaryDirectory))
        fail(QStringLiteral("impossible de créer %1").arg(_temporaryDirectory));
    const QByteArray path = QFile::encodeName(root);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        fail(QString::fromLocal8Bit(::strerror(errno)));
    // Opened without following a link: what bears the name in a shared /tmp may be another
    // user's link or directory, through which that user would read or replace what the
    // television is served.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fail(errno == ELOOP || errno == ENOTDIR
                ? QStringLiteral("ce n'est pas un dossier (lien symbolique ou fichier)")
                : QString::fromLocal8Bit(::strerror(errno)));
    struct stat info = {};
    const bool statted = ::fstat(fd, &info) == 0;
    QString problem;
    if (!statted)
        problem = QString::fromLocal8Bit(::strerror(errno));
    else if (info.st_uid != ::geteuid())
        problem = QStringLiteral("il appartient à un autre utilisateur (uid %1)").arg(info.st_uid);
    else if ((info.st_mode & 0077) != 0 && ::fchmod(fd, 0700) != 0)
        problem = QStringLiteral("ses droits ne peuvent être restreints à 0700");
    ::close(fd);
    if (!problem.isEmpty())
        fail(problem);
    return root;
}

QCoro::Task<QString> TempStorageManager::getRootDirectory() const
{
    co_return _ensureRoot();
}

QCoro::Task<QString> TempStorageManager::createSessionDirectory(QString sessionId) const
{
    const QString target = QDir(_ensureRoot()).filePath(sessionId);
    const QFileInfo existing(target);
    if (existing.exists() || existing.isSymLink())
        removeEntry(existing);
    if (!QDir().mkpath(target) || !QDir(target).isEmpty())
        throw std::runtime_error(
            QStringLiteral("impossible de créer le dossier de session %1").arg(target).toStdString());
    co_return target;
}

QCoro::Task<> TempStorageManager::purgeSession(QString sessionId) const
{
    try {
        const QFileInfo target(QDir(_ensureRoot()).filePath(sessionId));
        if (target.exists() || target.isSymLink()) {
            if (!removeEntry(target))
                throw std::runtime_error("suppression incomplète");
            logger.info(QStringLiteral("Session temporaire purgée : %1").arg(sessionId));
        }
    } catch (const std::exception &) {
        logger.warning(QStringLiteral("Erreur lors de la purge de session %1").arg(sessionId));
    }
    co_return;
}

QCoro::Task<> TempStorageManager::purgeAll() const
{
    const QString root = rootPath();
    const QDir dir(root);
    if (!dir.exists())
        co_return;
    // Never empty what is not this user's own root.
    try {
        _ensureRoot();
    } catch (const std::exception&) {
        co_return;
    }
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                           | QDir::System);
    for (const QFileInfo &entry : entries) {
        // The first failure ends the purge; what is left goes at the next purge.
        if (!removeEntry(entry))
            co_return;
    }
}

} // namespace lumivane
