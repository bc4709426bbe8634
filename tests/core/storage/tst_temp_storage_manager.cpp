#include "core/storage/temp_storage_manager.h"

#include "support/await.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumivane;

namespace {
void writeFile(const QString& path, const QByteArray& content = "x")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Makes `file` impossible (or possible again) to delete for this process: the immutable
// attribute for root, who ignores permissions, else a read-only parent directory. False when
// the file system refuses.
bool setDeletable(const QString& file, bool deletable)
{
    if (::geteuid() == 0)
        return QProcess::execute(u"chattr"_qs, { deletable ? u"-i"_qs : u"+i"_qs, file }) == 0;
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
        QCOMPARE(root,
            scratch.path() + u"/nested/tmp/lumivane_hls_sessions-"_qs
                + QString::number(::geteuid()));
        QVERIFY(QDir(root).exists());
    }

    // The root is the user's own in a temporary directory every user writes to: made 0700.
    // When what bears its name is not a directory of theirs, its contents are never touched
    // and a private folder made beside it (mkdtemp) serves instead, with the reason logged:
    // another user who takes the name first cannot stop the program from casting.
    void rootIsTheUsersOwn_data()
    {
        QTest::addColumn<QString>("occupant"); // what is there before the first use
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing") << u"none"_qs << true << QString();
        QTest::newRow("own directory open to all") << u"open directory"_qs << true << QString();
        QTest::newRow("link to a directory")
            << u"link"_qs << false << u"ce n'est pas un dossier"_qs;
        QTest::newRow("file") << u"file"_qs << false << u"ce n'est pas un dossier"_qs;
        QTest::newRow("another user's directory")
            << u"foreign directory"_qs << false << u"appartient à un autre utilisateur"_qs;
    }
    void rootIsTheUsersOwn()
    {
        QFETCH(QString, occupant);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        QTemporaryDir scratch;
        QTemporaryDir elsewhere;
        writeFile(elsewhere.path() + u"/segment.ts"_qs);
        TempStorageManager storage(scratch.path());
        const QString root = storage.rootPath();
        QCOMPARE(QFileInfo(root).fileName(),
            u"lumivane_hls_sessions-"_qs + QString::number(::geteuid()));
        if (occupant == u"open directory") {
            QVERIFY(QDir().mkdir(root));
            QVERIFY(QFile::setPermissions(root, QFileDevice::Permissions(0x7777)));
        } else if (occupant == u"link") {
            QVERIFY(QFile::link(elsewhere.path(), root));
        } else if (occupant == u"file") {
            writeFile(root);
        } else if (occupant == u"foreign directory") {
            if (::geteuid() != 0)
                QSKIP("only root can give a directory to another user");
            QVERIFY(QDir().mkdir(root));
            QVERIFY(::chown(QFile::encodeName(root).constData(), 65534, 65534) == 0);
        }

        test::LogCapture logs;
        const QString used = test::await(storage.getRootDirectory());
        struct stat info = {};
        QCOMPARE(::lstat(QFile::encodeName(used).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, ::geteuid());
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        if (accepted) {
            QCOMPARE(used, root);
            return;
        }
        QVERIFY(used != root);
        QVERIFY2(used.startsWith(root + u'-'), qPrintable(used));
        QCOMPARE(storage.rootPath(), used);
        QVERIFY(logs.containsFragment(u"lumivane.TempStorageManager"_qs, reason));
        // Sessions go to the private folder, and stay there for this instance.
        const QString session = test::await(storage.createSessionDirectory(u"a1b2c3d4"_qs));
        QVERIFY2(session.startsWith(used + u'/'), qPrintable(session));
        test::await(storage.purgeAll());
        QVERIFY(QFileInfo::exists(elsewhere.path() + u"/segment.ts"_qs));
        QVERIFY(QFileInfo::exists(root) || QFileInfo(root).isSymLink());
        QVERIFY(!QFileInfo::exists(session));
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
        QVERIFY(logs.contains(
            u"lumivane.TempStorageManager"_qs, u"Session temporaire purgée : gone0001"_qs));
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
        // Only the root's lock stays: removing it could let two instances both think they
        // hold it.
        QCOMPARE(QDir(root).entryList(
                     QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList { u".lock"_qs });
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
        } unlock { locked };

        test::LogCapture logs;
        test::await(storage.purgeSession(u"locked01"_qs));
        QVERIFY(QFileInfo::exists(locked));
        QVERIFY(logs.contains(
            u"lumivane.TempStorageManager"_qs, u"Erreur lors de la purge de session locked01"_qs));
        QVERIFY(!logs.containsFragment(u"lumivane.TempStorageManager"_qs, u"purgée"_qs));

        logs.clear();
        test::await(storage.purgeAll());
        QVERIFY(QFileInfo::exists(locked));
        QVERIFY(logs.lines().isEmpty());

        QVERIFY(setDeletable(locked, true));
        test::await(storage.purgeAll());
        QVERIFY(QDir(test::await(storage.getRootDirectory())).isEmpty());
    }

    // Two instances side by side (two managers: flock(2) locks one open file, so they
    // exclude each other as two processes do). A purge takes only what no living instance
    // owns; what an instance left behind goes once it has ended.
    void anotherInstancesFilesSurviveUntilItEnds()
    {
        QTemporaryDir scratch;
        auto first = std::make_unique<TempStorageManager>(scratch.path());
        TempStorageManager second(scratch.path());
        const QString firstSession = test::await(first->createSessionDirectory(u"aaaa0001"_qs));
        writeFile(firstSession + u"/seg_00000.ts"_qs);
        const QString firstDirectory = test::await(first->getProcessDirectory());
        const QString subtitle = firstDirectory + u"/sub_12345678.vtt"_qs;
        writeFile(subtitle);
        QCOMPARE(QFileInfo(firstSession).absolutePath(), firstDirectory);
        QCOMPARE(QFileInfo(firstDirectory).absolutePath(), second.rootPath());
        QVERIFY(QFileInfo(firstDirectory)
                    .fileName()
                    .startsWith(u"process-%1-"_qs.arg(QCoreApplication::applicationPid())));

        test::await(second.purgeAll());
        const QString secondSession = test::await(second.createSessionDirectory(u"bbbb0001"_qs));
        QVERIFY(QFileInfo(secondSession).absolutePath() != firstDirectory);
        // The same id names each instance's own session.
        test::await(second.purgeSession(u"aaaa0001"_qs));
        test::await(first->purgeSession(u"bbbb0001"_qs));
        QVERIFY(QFileInfo::exists(firstSession + u"/seg_00000.ts"_qs));
        QVERIFY(QFileInfo::exists(subtitle));
        QVERIFY(QFileInfo::exists(secondSession));

        // Ended without a purge of its own, as a killed instance does.
        first.reset();
        QVERIFY(QFileInfo::exists(firstSession));
        test::await(second.purgeAll());
        QVERIFY(!QFileInfo::exists(firstDirectory));
        QVERIFY(!QFileInfo::exists(secondSession));
        // A purged instance makes a directory again when it needs one.
        const QString again = test::await(second.createSessionDirectory(u"bbbb0002"_qs));
        QVERIFY(QDir(again).exists());
    }

    // The lock must not pass to children: an FFmpeg still running would keep an instance's
    // files locked after the instance itself has died.
    void childrenDoNotInheritTheLock()
    {
        QTemporaryDir scratch;
        TempStorageManager storage(scratch.path());
        const QString directory = test::await(storage.getProcessDirectory());
        const QString lock = directory + u"/.lock"_qs;
        QVERIFY(QFileInfo::exists(lock));
        QProcess child;
        child.start(u"/bin/sh"_qs, { u"-c"_qs, u"ls -l /proc/self/fd/"_qs });
        QVERIFY(child.waitForFinished(5000));
        const QString descriptors = QString::fromLocal8Bit(child.readAllStandardOutput());
        QVERIFY(descriptors.contains(u"/proc/"_qs) || descriptors.contains(u"/dev/"_qs));
        QVERIFY2(!descriptors.contains(lock), qPrintable(descriptors));
    }

    // Deleting a film's session (thousands of segments) must not stall the event loop that
    // serves the television: the loop keeps turning while the deletion runs.
    void deletionRunsOffTheEventLoop_data()
    {
        QTest::addColumn<bool>("wholeTree");
        QTest::newRow("purgeSession") << false;
        QTest::newRow("purgeAll") << true;
    }
    void deletionRunsOffTheEventLoop()
    {
        QFETCH(bool, wholeTree);
        QTemporaryDir scratch;
        TempStorageManager storage(scratch.path());
        const QString session = test::await(storage.createSessionDirectory(u"f11m0001"_qs));
        for (int i = 0; i < 3000; ++i)
            writeFile(session + u"/seg_%1.ts"_qs.arg(i, 5, 10, QLatin1Char('0')));

        int turns = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
        ticker.start(0);
        QCoro::Task<> purge = wholeTree ? storage.purgeAll() : storage.purgeSession(u"f11m0001"_qs);
        QVERIFY(!purge.isReady());
        test::await(std::move(purge));
        QVERIFY(turns > 0);
        QVERIFY(!QFileInfo::exists(session));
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
