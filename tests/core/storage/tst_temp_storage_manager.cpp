#include "core/storage/temp_storage_manager.h"

#include "support/await.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace lumivane;

namespace {
void writeFile(const QString &path, const QByteArray &content = "x")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Makes `file` impossible (or possible again) to delete for this process: the immutable
// attribute for root, who ignores permissions, else a read-only parent directory. False when
// the file system refuses.
bool setDeletable(const QString &file, bool deletable)
{
    if (::geteuid() == 0)
        return QProcess::execute(u"chattr"_qs, {deletable ? u"-i"_qs : u"+i"_qs, file}) == 0;
    const QString parent = QFileInfo(file).absolutePath();
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
    if (deletable)
        permissions |= QFileDevice::WriteOwner;
    return QFile::setPermissions(parent, permissions);
}
} // namespace

class TestTempStorageManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rootIsCreatedUnderTheTemporaryDirectory()
    {
        QTemporaryDir scratch;
        TempStorageManager storage(scratch.path() + u"/nested/tmp"_qs);
        const QString root = test::await(storage.getRootDirectory());
        QCOMPARE(root, scratch.path() + u"/nested/tmp/lumivane_hls_sessions"_qs);
        QVERIFY(QDir(root).exists());
    }

    void sessionDirectoryIsAlwaysEmpty()
    {
        QTemporaryDir scratch;
        TempStorageManager storage(scratch.path());
        const QString first = test::await(storage.createSessionDirectory(u"a1b2c3d4"_qs));
        writeFile(first + u"/segment0.ts"_qs);
        QDir(first).mkpath(u"sub/deeper"_qs);
        const QString second = test::await(storage.createSessionDirectory(u"a1b2c3d4"_qs));
        QCOMPARE(second, first);
        QVERIFY(QDir(second).exists());
        QVERIFY(QDir(second).isEmpty());
    }

    void purgeSessionRemovesOnlyThatSession()
    {
        QTemporaryDir scratch;
        TempStorageManager storage(scratch.path());
        test::LogCapture logs;
        const QString kept = test::await(storage.createSessionDirectory(u"keep0001"_qs));
        const QString gone = test::await(storage.createSessionDirectory(u"gone0001"_qs));
        writeFile(gone + u"/index.m3u8"_qs);
        test::await(storage.purgeSession(u"gone0001"_qs));
        QVERIFY(!QFileInfo::exists(gone));
        QVERIFY(QFileInfo::exists(kept));
        QVERIFY(logs.contains(u"lumivane.TempStorageManager"_qs,
                              u"Session temporaire purgée : gone0001"_qs));
        // A missing session is not an error and logs nothing.
        logs.clear();
        test::await(storage.purgeSession(u"missing1"_qs));
        QVERIFY(logs.lines().isEmpty());
    }

    void purgeAllKeepsRootAndLinkTargets()
    {
        QTemporaryDir scratch;
        QTemporaryDir outside;
        writeFile(outside.path() + u"/precious.mkv"_qs);
        QDir(outside.path()).mkpath(u"folder"_qs);
        writeFile(outside.path() + u"/folder/inner.txt"_qs);

        TempStorageManager storage(scratch.path());
        const QString root = test::await(storage.getRootDirectory());
        const QString session = test::await(storage.createSessionDirectory(u"deadbeef"_qs));
        writeFile(session + u"/seg.ts"_qs);
        writeFile(root + u"/sub_12345678.vtt"_qs);
        writeFile(root + u"/.hidden"_qs);
        QVERIFY(QFile::link(outside.path() + u"/precious.mkv"_qs, root + u"/file-link"_qs));
        QVERIFY(QFile::link(outside.path() + u"/folder"_qs, root + u"/dir-link"_qs));
        QVERIFY(QFile::link(outside.path() + u"/folder"_qs, session + u"/nested-link"_qs));

        test::await(storage.purgeAll());

        QVERIFY(QDir(root).exists());
        QVERIFY(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                     | QDir::System)
                    .isEmpty());
        QVERIFY(QFileInfo::exists(outside.path() + u"/precious.mkv"_qs));
        QVERIFY(QFileInfo::exists(outside.path() + u"/folder/inner.txt"_qs));
    }

    // A session that cannot be deleted: purgeSession says so and returns, purgeAll stops
    // without a word, and what is left goes at the next purge that can delete it.
    void deletionFailuresAreSwallowed()
    {
        QTemporaryDir scratch;
        TempStorageManager storage(scratch.path());
        const QString session = test::await(storage.createSessionDirectory(u"locked01"_qs));
        const QString locked = session + u"/seg0.ts"_qs;
        writeFile(locked);
        if (!setDeletable(locked, false))
            QSKIP("this file system cannot protect a file against deletion");
        struct Unlock
        {
            QString path;
            ~Unlock()
            {
                if (QFileInfo::exists(path))
                    setDeletable(path, true);
            }
        } unlock{locked};

        test::LogCapture logs;
        test::await(storage.purgeSession(u"locked01"_qs));
        QVERIFY(QFileInfo::exists(locked));
        QVERIFY(logs.contains(u"lumivane.TempStorageManager"_qs,
                              u"Erreur lors de la purge de session locked01"_qs));
        QVERIFY(!logs.containsFragment(u"lumivane.TempStorageManager"_qs, u"purgée"_qs));

        logs.clear();
        test::await(storage.purgeAll());
        QVERIFY(QFileInfo::exists(locked));
        QVERIFY(logs.lines().isEmpty());

        QVERIFY(setDeletable(locked, true));
        test::await(storage.purgeAll());
        QVERIFY(QDir(test::await(storage.getRootDirectory())).isEmpty());
    }

    void purgeAllWithoutRootDoesNothing()
    {
        QTemporaryDir scratch;
        TempStorageManager storage(scratch.path() + u"/absent"_qs);
        test::await(storage.purgeAll());
        QVERIFY(!QFileInfo::exists(scratch.path() + u"/absent"_qs));
    }
};

QTEST_GUILESS_MAIN(TestTempStorageManager)
#include "tst_temp_storage_manager.moc"
