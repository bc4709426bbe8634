/*
 * Finds, reads and replaces small UTF-8 preference files, reporting a failure as an empty optional
 * or false.
 */
#include "ui/theme/preference_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace lumivane {

std::optional<QString> readPreferenceFile(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than the limit is requested: a file of 4096 bytes is accepted, while a longer
    // one yields 4097 and is refused without loading the rest.
    const QByteArray bytes = file.read(maxPreferenceFileBytes + 1);
    if (bytes.size() > maxPreferenceFileBytes)
        return std::nullopt;
    return QString::fromUtf8(bytes).trimmed();
}

bool writePreferenceFile(const QString& path, const QString& text)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The result needs no check here, since QSaveFile remembers a write error and commit() then
    // returns false, leaving the old file in place.
    file.write(text.toUtf8());
    return file.commit();
}

std::optional<QString> preferenceFilePath(const QString& directory, const QString& fileName)
{
    const QString folder = directory.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : directory;
    if (folder.isEmpty())
        return std::nullopt;
    return QDir(folder).filePath(fileName);
}

} // namespace lumivane
