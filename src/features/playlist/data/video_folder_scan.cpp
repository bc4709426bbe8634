#include "features/playlist/data/video_folder_scan.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace lumivane {

namespace {
// Names compared as a person reads them: runs of digits by their value ("2" before "10"),
// the rest ignoring case; equal names by their code points, so the order is total.
int naturalCompare(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            // Leading zeros aside, the longer run is the larger number.
            QStringView runA = QStringView(a).sliced(i, endA - i);
            QStringView runB = QStringView(b).sliced(j, endB - j);
            while (runA.size() > 1 && runA.front() == u'0')
                runA = runA.sliced(1);
            while (runB.size() > 1 && runB.front() == u'0')
                runB = runB.sliced(1);
            if (runA.size() != runB.size())
                return runA.size() < runB.size() ? -1 : 1;
            if (const int order = runA.compare(runB))
                return order;
            i = endA;
            j = endB;
            continue;
        }
        const QChar left = a[i].toCaseFolded();
        const QChar right = b[j].toCaseFolded();
        if (left != right)
            return left < right ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return a.compare(b);
}

struct Scan
{
    const QStringList& extensions;
    const VideoFolderLimits& limits;
    QString root; // canonical, with a trailing separator
    QSet<QString> seen; // canonical paths of the files and folders taken
    QStringList files;

    bool insideRoot(const QString& canonical) const
    {
        return canonical.startsWith(root) || canonical + u'/' == root;
    }

    void walk(const QString& folder, int depth)
    {
        QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::NoSort);
        std::sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
            return naturalCompare(a.fileName(), b.fileName()) < 0;
        });
        for (const QFileInfo& entry : entries) {
            if (files.size() >= limits.maxFiles)
                return;
            // The target of a link, and the real place of anything reached through one.
            const QString canonical = entry.canonicalFilePath();
            if (canonical.isEmpty() || !insideRoot(canonical) || seen.contains(canonical))
                continue;
            if (entry.isDir()) {
                if (depth < limits.maxDepth) {
                    seen.insert(canonical);
                    walk(entry.filePath(), depth + 1);
                }
            } else if (entry.isFile() && extensions.contains(entry.suffix().toLower())) {
                seen.insert(canonical);
                files.append(entry.filePath());
            }
        }
    }
};
} // namespace

QStringList scanVideoFolder(
    const QString& folder, const QStringList& extensions, const VideoFolderLimits& limits)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return {};
    Scan scan { .extensions = extensions,
        .limits = limits,
        .root = root.endsWith(u'/') ? root : root + u'/',
        .seen = { root },
        .files = {} };
    scan.walk(QFileInfo(folder).absoluteFilePath(), 0);
    return scan.files;
}

} // namespace lumivane
