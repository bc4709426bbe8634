#include "core/storage/temp_storage_manager.h"

#include "core/utils/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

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

QString TempStorageManager::_rootPath() const
{
    return QDir(_temporaryDirectory).filePath(QString::fromLatin1(rootName));
}

QString TempStorageManager::_ensureRoot() const
{
    const QString root = _rootPath();
    if (!QDir().mkpath(root))
        throw std::runtime_error(
            QStringLiteral("impossible de créer %1").arg(root).toStdString());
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
    const QString root = _rootPath();
    const QDir dir(root);
    if (!dir.exists())
        co_return;
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                           | QDir::System);
    for (const QFileInfo &entry : entries) {
        // The first failure ends the purge; what is left goes at the next purge.
        if (!removeEntry(entry))
            co_return;
    }
}

} // namespace lumivane
