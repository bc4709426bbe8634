/*
 * Rebuilds the path of the temporary root from the storage manager's prefix and the effective user
 * id, then walks it recursively. A root that does not exist gives an empty list.
 */
#include "support/storage_files.h"

#include "core/storage/temp_storage_manager.h"

#include <QDir>
#include <QDirIterator>

#include <unistd.h>

namespace lumivane::test {

QStringList temporaryStorageFiles(const QString& temporaryDirectory)
{
    const QString root = QDir(temporaryDirectory)
                             .filePath(QString::fromLatin1(TempStorageManager::rootPrefix)
                                 + QString::number(::geteuid()));
    QStringList files;
    // Hidden and System also bring in dotfiles, sockets and FIFOs; directories are not listed, so
    // an empty one left behind does not show.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() != QString::fromLatin1(TempStorageManager::lockFileName))
            files << QDir(root).relativeFilePath(path);
    }
    return files;
}

} // namespace lumivane::test
