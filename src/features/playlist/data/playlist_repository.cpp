#include "features/playlist/data/playlist_repository.h"

#include "core/utils/logger.h"
#include "features/playlist/data/playlist_json_codec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivane {

namespace {
const Logger logger { "PlaylistRepository" };

// Reads at most one byte more than the codec accepts, so that a file that grows or lies
// about its size still cannot make us hold more than that.
std::optional<QByteArray> readBounded(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (file.size() > PlaylistJsonCodec::maxDocumentBytes)
        return std::nullopt;
    QByteArray bytes = file.read(PlaylistJsonCodec::maxDocumentBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > PlaylistJsonCodec::maxDocumentBytes)
        return std::nullopt;
    return bytes;
}

std::optional<QList<MediaItem>> readItems(
    const QString& path, int* droppedItems, PlaylistJsonCodec::UnknownItemKeys* unknownKeys)
{
    const std::optional<QByteArray> bytes = readBounded(path);
    if (!bytes)
        return std::nullopt;
    return PlaylistJsonCodec::decode(*bytes, droppedItems, unknownKeys);
}

// The playlist says which videos the user watches: readable by its owner only. Files and
// folders made by an earlier version with the usual 0644 / 0755 are narrowed on first use.
// A link is never followed to change rights elsewhere.
void narrowToOwner(const QString& path, mode_t keep)
{
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat info = {};
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid()
        && (info.st_mode & 07777 & ~keep) != 0)
        ::fchmod(fd, info.st_mode & keep);
    ::close(fd);
}

// Only regular files are read: a FIFO or device in the file's place would block or never end.
bool isRegularFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}
} // namespace

PlaylistRepository::PlaylistRepository() = default;

PlaylistRepository::PlaylistRepository(QString directory)
    : _directory(std::move(directory))
{ }

std::optional<QString> PlaylistRepository::_storageFile() const
{
    const QString directory = _directory.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : _directory;
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return std::nullopt;
    narrowToOwner(directory, 0700);
    const QString file = QDir(directory).filePath(QString::fromLatin1(fileName));
    narrowToOwner(file, 0600);
    return file;
}

QList<MediaItem> PlaylistRepository::peek(const QString& directory)
{
    const QString folder = directory.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : directory;
    if (folder.isEmpty())
        return {};
    const QString path = QDir(folder).filePath(QString::fromLatin1(fileName));
    if (!isRegularFile(path))
        return {};
    return readItems(path, nullptr, nullptr).value_or(QList<MediaItem> {});
}

QCoro::Task<QList<MediaItem>> PlaylistRepository::load()
{
    const Restored restored = co_await restore();
    co_return restored.items;
}

QCoro::Task<PlaylistRepository::Restored> PlaylistRepository::restore()
{
    Restored restored;
    _setAsideAtNextWrite = false;
    _unknownItemKeys.clear();
    const std::optional<QString> path = _storageFile();
    if (!path || !isRegularFile(*path))
        co_return restored;
    const std::optional<QList<MediaItem>> items
        = readItems(*path, &restored.droppedItems, &_unknownItemKeys);
    restored.items = items.value_or(QList<MediaItem> {});
    // The original stays recoverable also when only some of its items could be read: the
    // write that follows holds the kept ones alone.
    _setAsideAtNextWrite = !items || restored.droppedItems > 0;
    if (restored.droppedItems > 0)
        logger.warning(QStringLiteral("Playlist réparée : %1 élément(s) illisible(s) écarté(s), "
                                      "%2 conservé(s)")
                           .arg(restored.droppedItems)
                           .arg(restored.items.size()));
    co_return restored;
}

void PlaylistRepository::_setAside(const QString& path) const
{
    if (!isRegularFile(path))
        return;
    const QString stem = path + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString backup = stem;
    for (int n = 2; QFileInfo::exists(backup) && n < 1000; ++n)
        backup = stem + u'-' + QString::number(n);
    // A rename keeps the bytes whole and costs nothing, whatever the file's size. If it
    // fails, the save goes on: the file is unreadable either way and the new list matters more.
    if (QFile::rename(path, backup) && (narrowToOwner(backup, 0600), true))
        logger.warning(QStringLiteral("Playlist illisible conservée sous %1").arg(backup));
    else
        logger.warning(
            QStringLiteral("Impossible de mettre de côté la playlist illisible %1").arg(path));
}

QCoro::Task<> PlaylistRepository::save(QList<MediaItem> items)
{
    write(items);
    co_return;
}

void PlaylistRepository::write(const QList<MediaItem>& items)
{
    const std::optional<QString> path = _storageFile();
    if (!path) {
        logger.warning(QStringLiteral("Dossier de données introuvable : playlist non enregistrée"));
        return;
    }
    if (std::exchange(_setAsideAtNextWrite, false))
        _setAside(*path);

    const QByteArray text = PlaylistJsonCodec::encode(items, &_unknownItemKeys);
    QSaveFile file(*path);
    // Owner-only before the first byte is written, whatever the user's umask.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(text) != text.size() || !file.commit()) {
        logger.warning(QStringLiteral("Échec de l'enregistrement de la playlist : %1")
                           .arg(file.errorString()));
    }
}

} // namespace lumivane
