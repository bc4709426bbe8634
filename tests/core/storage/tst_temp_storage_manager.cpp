#include "core/storage/temp_storage_manager.h"

#include "support/await.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lumivane;

namespace {
void writeFile(const QString &path, const QByteArray &content = "x")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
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
