/*
 * Picks a MIME type by looking up the file name's last extension in a fixed table, without opening
 * the file.
 */
#include "core/constants/mime_types.h"

#include <QFileInfo>

#include <array>
#include <utility>

namespace lumivane {

namespace {
// The keys are lower case and keep their dot, the form fromPath builds before comparing; an entry
// written otherwise would not match.
constexpr std::array<std::pair<const char16_t*, const char16_t*>, 19> table { {
    { u".mp4", u"video/mp4" },
    { u".m4v", u"video/mp4" },
    { u".mkv", u"video/x-matroska" },
    { u".avi", u"video/x-msvideo" },
    { u".mov", u"video/quicktime" },
    { u".webm", u"video/webm" },
    { u".ts", u"video/mp2t" },
    { u".m2ts", u"video/mp2t" },
    { u".wmv", u"video/x-ms-wmv" },
    { u".flv", u"video/x-flv" },
    { u".mpg", u"video/mpeg" },
    { u".mpeg", u"video/mpeg" },
    { u".3gp", u"video/3gpp" },
    { u".ogv", u"video/ogg" },
    { u".m3u8", u"application/vnd.apple.mpegurl" },
    { u".vtt", u"text/vtt; charset=utf-8" },
    { u".srt", u"application/x-subrip; charset=utf-8" },
    { u".ass", u"text/plain; charset=utf-8" },
    { u".ssa", u"text/plain; charset=utf-8" },
} };
} // namespace

QString MimeTypes::fromPath(const QString& path)
{
    // The folder part is cut off first, so a dot in a folder name is ignored; then the last dot
    // counts: "film.fr.srt" gives ".srt".
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) {
        const QString extension = name.mid(dot).toLower();
        for (const auto& [ext, type] : table) {
            if (extension == QStringView(ext))
                return QString::fromUtf16(type);
        }
    }
    return QStringLiteral("application/octet-stream");
}

} // namespace lumivane
