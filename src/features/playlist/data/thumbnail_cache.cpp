/*
 * Stores and finds thumbnails of local files, and remembers files for which no picture could be
 * made. A file's path becomes a URI, the URI's MD5 the name of the cache file, and the URI and
 * modification time are written into the PNG as text chunks. Pictures and failure records share
 * one write path and one validity test, so a change to the tags on one side must be matched on the
 * other. Nothing is kept in memory but the root folder: each lookup reads the disk again.
 */
#include "features/playlist/data/thumbnail_cache.h"

#include "core/utils/logger.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtEndian>

#include <array>
#include <cstdio>

#ifndef LUMIVANE_VERSION
#error "LUMIVANE_VERSION is set by the build"
#endif

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "ThumbnailCache" };

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
// Beyond this a file is not one of our thumbnails (a 256-pixel PNG is some 100 KB).
constexpr qint64 maxThumbnailBytes = 8 * 1024 * 1024;
// A transparent 1 x 1 picture: the body of a failure record.
const QByteArray emptyPicture
    = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwACh"
                             "wGA60e6kgAAAABJRU5ErkJggg==");

// The CRC-32 that PNG puts after each chunk. For the four bytes "IEND" alone it gives 0xAE426082.
quint32 crc32(const QByteArray& bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t {};
        for (quint32 n = 0; n < 256; ++n) {
            // Each entry is the remainder of one byte value after eight shifts, lowest bit first,
            // so the loop below can take a whole byte per step.
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    // The cast to quint8 keeps bytes above 0x7F from being sign-extended where char is signed.
    for (const char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// PNG stores its numbers most significant byte first: 17 becomes 00 00 00 11.
QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

bool isAcceptableInUri(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    // The slash is in this set, so path separators stay as they are; the percent sign is not, so a
    // literal one becomes %25.
    return QByteArrayView("!$&'()*+,-./:=@_~").contains(c);
}

// Whole seconds since 1970, or -1 for a missing file; callers take any negative value as "no
// file".
qint64 modificationTime(const QString& filePath)
{
    const QFileInfo info(filePath);
    return info.exists() ? info.lastModified().toSecsSinceEpoch() : -1;
}

// Creates `path` and its missing parents below `root`'s parent, each private to the user.
bool makePrivateDirectory(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !makePrivateDirectory(parent))
        return false;
    // The second test accepts a directory that another program made between the first check and
    // mkdir.
    return QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        || QFileInfo(path).isDir();
}
} // namespace

ThumbnailCache::ThumbnailCache(QString root)
    : _root(root.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                + u"/thumbnails"_s
                           : std::move(root))
{ }

QString ThumbnailCache::fileUri(const QString& path)
{
    // Symbolic links are not resolved here, so a link and its target have different URIs and
    // separate thumbnails.
    const QByteArray bytes = QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QByteArray uri = "file://";
    for (const char c : bytes) {
        if (isAcceptableInUri(c)) {
            uri += c;
        } else {
            uri += '%';
            // Padding keeps two digits for small values: byte 0x0A gives "a", then "0a", then
            // "0A". A space becomes %20.
            uri += QByteArray::number(quint8(c), 16).rightJustified(2, '0').toUpper();
        }
    }
    return QString::fromLatin1(uri);
}

QString ThumbnailCache::fileNameOf(const QString& uri)
{
    return QString::fromLatin1(
               QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex())
        + u".png"_s;
}

QString ThumbnailCache::pathFor(const QString& filePath, Size size) const
{
    return _root + (size == Size::large ? u"/large/"_s : u"/normal/"_s)
        + fileNameOf(fileUri(filePath));
}

std::optional<QString> ThumbnailCache::find(const QString& filePath) const
{
    // Read once, so both sizes are compared with the same time.
    const qint64 mtime = modificationTime(filePath);
    if (mtime < 0)
        return std::nullopt;
    const QString uri = fileUri(filePath);
    for (const Size size : { Size::large, Size::normal }) {
        const QString candidate = pathFor(filePath, size);
        if (_isValidFor(candidate, uri, mtime))
            return candidate;
    }
    return std::nullopt;
}

bool ThumbnailCache::_isValidFor(
    const QString& thumbnailPath, const QString& uri, qint64 mtime) const
{
    QFile file(thumbnailPath);
    // A missing thumbnail has size 0 and passes the size test; the failed open then rejects it.
    if (file.size() > maxThumbnailBytes || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray png = file.readAll();
    const std::optional<QByteArray> storedTime = textChunk(png, "Thumb::MTime");
    const std::optional<QByteArray> storedUri = textChunk(png, "Thumb::URI");
    // Both tags must be present and match.
    return storedTime && storedTime->trimmed() == QByteArray::number(mtime) && storedUri
        && *storedUri == uri.toUtf8();
}

std::optional<QString> ThumbnailCache::store(
    const QString& filePath, Size size, const QByteArray& png) const
{
    return _write(_root + (size == Size::large ? u"/large"_s : u"/normal"_s), filePath, png);
}

QString ThumbnailCache::_failDirectory() const
{
    // With the version in the path, another version does not see these records and will try the
    // files again.
    return _root + u"/fail/lumivane-"_s + QStringLiteral(LUMIVANE_VERSION);
}

bool ThumbnailCache::hasFailed(const QString& filePath) const
{
    const qint64 mtime = modificationTime(filePath);
    const QString uri = fileUri(filePath);
    return mtime >= 0 && _isValidFor(_failDirectory() + u'/' + fileNameOf(uri), uri, mtime);
}

void ThumbnailCache::recordFailure(const QString& filePath) const
{
    // The result is dropped: if the record cannot be written, hasFailed() simply does not report
    // the file.
    _write(_failDirectory(), filePath, emptyPicture);
}

std::optional<QString> ThumbnailCache::_write(
    const QString& directory, const QString& filePath, const QByteArray& png) const
{
    const qint64 mtime = modificationTime(filePath);
    const QString uri = fileUri(filePath);
    const QByteArray tagged = withTextChunks(png,
        { { "Thumb::URI", uri.toUtf8() }, { "Thumb::MTime", QByteArray::number(mtime) },
            { "Software", "Lumivane" } });
    if (mtime < 0 || tagged.isEmpty() || !makePrivateDirectory(directory)) {
        logger.warning(u"Miniature non enregistrée pour %1"_s.arg(filePath));
        return std::nullopt;
    }
    const QString target = directory + u'/' + fileNameOf(uri);
    // A temporary file is created 0600; renaming it replaces an older picture at once, so a
    // reader never sees half a file.
    QTemporaryFile temporary(directory + u"/.lumivane-XXXXXX.png"_s);
    // The flush brings out errors, such as a full disk, that buffered writing would hide until
    // after the rename.
    if (!temporary.open() || temporary.write(tagged) != tagged.size() || !temporary.flush()) {
        logger.warning(u"Miniature non enregistrée : %1"_s.arg(temporary.errorString()));
        return std::nullopt;
    }
    temporary.close();
    // std::rename replaces an existing target, which QFile::rename refuses to do. Both names are
    // in one directory, so the move stays within one file system.
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(),
            QFile::encodeName(target).constData())
        != 0) {
        logger.warning(u"Miniature non enregistrée : renommage impossible vers %1"_s.arg(target));
        return std::nullopt;
    }
    // The early returns above leave auto-removal on, so a failed write deletes its temporary file.
    // After the rename nothing is left under that name.
    temporary.setAutoRemove(false);
    return target;
}

QByteArray ThumbnailCache::withTextChunks(
    const QByteArray& png, const QList<std::pair<QByteArray, QByteArray>>& texts)
{
    // Signature, then IHDR: 4 length bytes, 4 type bytes, 13 data bytes, 4 CRC bytes.
    constexpr qsizetype headerEnd = 8 + 4 + 4 + 13 + 4;
    if (!png.startsWith(pngSignature) || png.size() < headerEnd || png.mid(12, 4) != "IHDR")
        return {};
    QByteArray out = png.left(headerEnd);
    for (const auto& [key, value] : texts) {
        const QByteArray body = "tEXt" + key + '\0' + value;
        // The length counts the data without the four type bytes, while the CRC covers both.
        // "Software" and "Lumivane" with the zero between them make 17 data bytes in a body of 21.
        out += bigEndian(quint32(body.size() - 4));
        out += body;
        out += bigEndian(crc32(body));
    }
    // The new chunks come before any text the picture already had, so textChunk(), which returns
    // the first match, finds these values.
    out += png.mid(headerEnd);
    return out;
}

std::optional<QByteArray> ThumbnailCache::textChunk(const QByteArray& png, const QByteArray& key)
{
    if (!png.startsWith(pngSignature))
        return std::nullopt;
    qsizetype at = pngSignature.size();
    while (at + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        // The loop condition keeps the subtraction from going below zero, and comparing this way
        // avoids adding an untested length to the position.
        if (length > quint32(png.size() - at - 12))
            return std::nullopt;
        if (type == "IDAT" || type == "IEND")
            return std::nullopt;
        if (type == "tEXt") {
            const QByteArray data = png.mid(at + 8, length);
            const qsizetype nul = data.indexOf('\0');
            if (nul >= 0 && data.left(nul) == key)
                return data.mid(nul + 1);
        }
        // Length, type and CRC take 12 bytes besides the data: from position 8, a 13-byte IHDR
        // leads to 33. The CRC is not checked.
        at += 12 + qsizetype(length);
    }
    return std::nullopt;
}

} // namespace lumivane
