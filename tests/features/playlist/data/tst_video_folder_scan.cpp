/*
 * Checks which videos scanVideoFolder finds under a folder and in what order. Each test builds a
 * small tree of empty files with touch, scans it and compares paths made relative to the root.
 * Since the files hold no content, only names, places and links can decide the outcome. The cases
 * cover natural sorting, links, the depth and count bounds, and paths that are no folder.
 */
#include "features/playlist/data/video_folder_scan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
// Lower case and without the dot; "Episode 2.MKV" is still expected, so matching ignores case.
const QStringList extensions { u"mp4"_s, u"mkv"_s };

// Creates `relative` under `root` (its folders too), empty.
void touch(const QString& root, const QString& relative)
{
    const QString path = QDir(root).filePath(relative);
    // QFile does not create missing folders, so they have to exist before the open.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Removes the temporary folder's changing name and keeps the order, so the order itself is
// compared.
QStringList relativeTo(const QString& root, const QStringList& paths)
{
    QStringList result;
    for (const QString& path : paths)
        result << QDir(root).relativeFilePath(path);
    return result;
}
} // namespace

// What a folder dropped or chosen stands for: its videos, in the order a person reads them,
// within bounds, never anything a link leads to outside it.
class TestVideoFolderScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void videosInNaturalOrderFoldersWhereTheirNamesFall()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        // Plain text sorting would put "Episode 10" before "Episode 2" and the capital E before
        // the small one. The text file, the hidden file and the video inside a hidden folder must
        // all be left out.
        for (const QString& name : { u"Episode 10.mkv"_s, u"Episode 2.MKV"_s, u"episode 1.mp4"_s,
                 u"notes.txt"_s, u".hidden.mp4"_s, u".cache/x.mp4"_s, u"Season 1/E10.mp4"_s,
                 u"Season 1/E9.mp4"_s, u"Season 10/E1.mkv"_s, u"Season 2/E1.mkv"_s })
            touch(root, name);
        QCOMPARE(relativeTo(root, scanVideoFolder(root, extensions)),
            (QStringList { u"episode 1.mp4"_s, u"Episode 2.MKV"_s, u"Episode 10.mkv"_s,
                u"Season 1/E9.mp4"_s, u"Season 1/E10.mp4"_s, u"Season 2/E1.mkv"_s,
                u"Season 10/E1.mkv"_s }));
    }

    void linksStayInsideTheFolder()
    {
        QTemporaryDir dir;
        QTemporaryDir outside;
        const QString root = dir.path();
        touch(root, u"a.mp4"_s);
        touch(outside.path(), u"secret.mp4"_s);
        touch(outside.path(), u"more/other.mkv"_s);
        QVERIFY(QFile::link(outside.filePath(u"secret.mp4"_s), dir.filePath(u"b.mp4"_s)));
        QVERIFY(QFile::link(outside.filePath(u"more"_s), dir.filePath(u"c"_s)));
        // A link to a video inside, and one back to the folder itself (a loop).
        QVERIFY(QFile::link(dir.filePath(u"a.mp4"_s), dir.filePath(u"d.mp4"_s)));
        QVERIFY(QFile::link(root, dir.filePath(u"e"_s)));
        // Only the real file is listed: the link to it would name the same video twice, and
        // following "e" would never end.
        QCOMPARE(relativeTo(root, scanVideoFolder(root, extensions)), QStringList { u"a.mp4"_s });
    }

    void depthAndCountAreBounded_data()
    {
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<int>("maxFiles");
        QTest::addColumn<QStringList>("found");
        // Depth 0 reads the root alone; 3.mp4 lies two folders down, so it needs at least 2.
        QTest::newRow("the folder alone") << 0 << 100 << QStringList { u"1.mp4"_s };
        QTest::newRow("one level down") << 1 << 100 << QStringList { u"1.mp4"_s, u"a/2.mp4"_s };
        QTest::newRow("every level")
            << 6 << 100 << QStringList { u"1.mp4"_s, u"a/2.mp4"_s, u"a/b/3.mp4"_s };
        // The count bound keeps the first files in listing order, here two of three.
        QTest::newRow("at most two files") << 6 << 2 << QStringList { u"1.mp4"_s, u"a/2.mp4"_s };
    }
    void depthAndCountAreBounded()
    {
        QFETCH(int, maxDepth);
        QFETCH(int, maxFiles);
        QFETCH(QStringList, found);
        QTemporaryDir dir;
        for (const QString& name : { u"1.mp4"_s, u"a/2.mp4"_s, u"a/b/3.mp4"_s })
            touch(dir.path(), name);
        QCOMPARE(relativeTo(dir.path(),
                     scanVideoFolder(
                         dir.path(), extensions, { .maxDepth = maxDepth, .maxFiles = maxFiles })),
            found);
    }

    void aFileOrNothingIsNoFolder()
    {
        QTemporaryDir dir;
        touch(dir.path(), u"a.mp4"_s);
        // Neither path is an error to the caller: both simply give an empty list.
        QVERIFY(scanVideoFolder(dir.filePath(u"a.mp4"_s), extensions).isEmpty());
        QVERIFY(scanVideoFolder(dir.filePath(u"missing"_s), extensions).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestVideoFolderScan)
#include "tst_video_folder_scan.moc"
