#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumivane {

// The user's thumbnail cache as the freedesktop Thumbnail Managing Standard lays it out
// ($XDG_CACHE_HOME/thumbnails): pictures shared with file managers, named after the MD5 of
// the file's URI, each PNG carrying the URI and the file's modification time (Thumb::URI,
// Thumb::MTime) so a stale one is recognised. Only this tree is ever written: directories
// 0700, files 0600, each file written under a temporary name and renamed into place.
class ThumbnailCache
{
public:
    enum class Size { normal, large };
    // The longest side of each size, in pixels.
    static constexpr int normalEdge = 128;
    static constexpr int largeEdge = 256;

    // `root` is the "thumbnails" folder; empty = the user's ($XDG_CACHE_HOME/thumbnails).
    explicit ThumbnailCache(QString root = {});

    const QString& root() const { return _root; }

    // The file URI of a local path, escaped as GLib's g_filename_to_uri escapes it (the form
    // other programs hash): the path made absolute and clean, every byte outside
    // A-Z a-z 0-9 and !$&'()*+,-./:=@_~ written as %XX in upper case.
    static QString fileUri(const QString& path);
    // The cache file name of a URI: the lower-case hex MD5 of its bytes, then ".png".
    static QString fileNameOf(const QString& uri);

    QString pathFor(const QString& filePath, Size size) const;
    // A picture of `filePath` valid for its current modification time, large first; none
    // when the cache has none or only stale ones (or the file is gone).
    std::optional<QString> find(const QString& filePath) const;

    // Writes `png` (a PNG file's bytes) as the `size` picture of `filePath`, with its URI and
    // modification time added; the written path, or none when it could not be written.
    std::optional<QString> store(const QString& filePath, Size size, const QByteArray& png) const;

    // This program's record of a file it could not make a picture of
    // (fail/lumivane-<version>/), valid for the file's current modification time.
    bool hasFailed(const QString& filePath) const;
    void recordFailure(const QString& filePath) const;

    // The PNG with the text chunks key=value added after its header chunk; empty when `png`
    // is not a PNG.
    static QByteArray withTextChunks(
        const QByteArray& png, const QList<std::pair<QByteArray, QByteArray>>& texts);
    // The value of a tEXt chunk, none when absent or not a PNG. Reads at most the chunks
    // before the image data.
    static std::optional<QByteArray> textChunk(const QByteArray& png, const QByteArray& key);

private:
    bool _isValidFor(const QString& thumbnailPath, const QString& uri, qint64 mtime) const;
    std::optional<QString> _write(
        const QString& directory, const QString& filePath, const QByteArray& png) const;
    QString _failDirectory() const;

    QString _root;
};

} // namespace lumivane
