/*
 * Checks how a second launch finds the first instance, what it sends and what the receiver keeps.
 * The sender makes paths absolute and joins them with line breaks; the receiver splits them and
 * drops options and empty lines. Both sides must work out the same socket name from the
 * environment, so the tests point that at temporary folders. The rest covers the socket itself:
 * who may own it and its folder, how long a launch waits on one that does not answer, and when a
 * leftover is replaced.
 */
#include "core/lifecycle/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumivane;
using namespace Qt::StringLiterals;

// What a second launch sends to the first instance and what the first makes of it. The real
// hand-over between two processes is tested in integration/tst_lumivane_single_instance.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    // A member, so the folder lasts for the whole run and is removed at the end.
    QTemporaryDir _runtime;

private Q_SLOTS:
    // Qt Test runs this before the other tests, so no socket is ever made in the real runtime
    // folder.
    void initTestCase()
    {
        QVERIFY(_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", _runtime.path().toUtf8());
    }

    void forwardedLines_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nothing") << QByteArray() << QStringList {};
        QTest::newRow("one path") << QByteArray("/v/a.mkv") << QStringList { u"/v/a.mkv"_s };
        // The length is given because the data holds NUL bytes: 10 + 8 + 3 = 21. Without it the
        // array would stop at the first NUL, after 18 bytes.
        QTest::newRow("CR and NUL at line ends") << QByteArray("/v/a.mkv\r\n/v/b.mkv\0\0\r", 21)
                                                 << QStringList { u"/v/a.mkv"_s, u"/v/b.mkv"_s };
        QTest::newRow("empty lines and options dropped")
            << QByteArray("\n--verbose\n\n-\n/v/a.mkv\n") << QStringList { u"/v/a.mkv"_s };
        QTest::newRow("UTF-8 and inner spaces kept")
            << QByteArray("/v/Vidéo 1.mkv") << QStringList { u"/v/Vidéo 1.mkv"_s };
    }

    void forwardedLines()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, lines);
        QCOMPARE(SingleInstance::forwardedLines(payload), lines);
    }

    void payloadMakesRelativePathsAbsoluteAgainstThisFolder()
    {
        // The sender has to resolve relative paths, since the first instance may have been started
        // in another folder.
        const QString folder = QDir::currentPath();
        const QByteArray payload = SingleInstance::forwardPayload({ u"clips/../film.mkv"_s,
            u"--verbose"_s, u"/abs/a.mkv"_s, u"FILE:///x/b.mkv"_s, u""_s, u"Vidéo.mkv"_s });
        // "clips/../film.mkv" is also shortened to "film.mkv". Options, absolute paths, URIs and
        // even the empty argument go through unchanged, as dropping them is the receiver's work.
        QCOMPARE(payload,
            (folder + u"/film.mkv\n--verbose\n/abs/a.mkv\nFILE:///x/b.mkv\n\n"_s + folder
                + u"/Vidéo.mkv"_s)
                .toUtf8());
        QCOMPARE(SingleInstance::forwardPayload({}), QByteArray());
    }

    void socketIsPerUserInThePrivateRuntimeFolder()
    {
        QCOMPARE(QFileInfo(SingleInstance::serverName()).absolutePath(), _runtime.path());
        QVERIFY(SingleInstance::serverName().contains(u"net.orvelk.lumivane.single_instance"_s));
    }

    // Without a runtime folder the socket lives in a 0700 folder of ours under the temporary
    // folder; one that another user made first (to receive our files, or to keep us from
    // listening) is passed over for the next fixed name, which both launches agree on.
    void withoutRuntimeFolderTheSocketIsInAFolderOfOurOwn_data()
    {
        // The occupant is what already sits at the first name; folder is the name expected to be
        // chosen, with "-2" for the next one.
        QTest::addColumn<QString>("occupant");
        QTest::addColumn<QString>("folder");
        const QString base = u"lumivane-"_s + QString::number(::geteuid());
        QTest::newRow("free") << QString() << base;
        QTest::newRow("own, too wide") << u"own 0777"_s << base;
        QTest::newRow("another user's") << u"foreign"_s << base + u"-2"_s;
        QTest::newRow("a link") << u"link"_s << base + u"-2"_s;
    }
    void withoutRuntimeFolderTheSocketIsInAFolderOfOurOwn()
    {
        QFETCH(QString, occupant);
        QFETCH(QString, folder);
        if (occupant == u"foreign" && ::geteuid() != 0)
            QSKIP("handing a folder to another user needs root");
        QTemporaryDir tmp;
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray previousTmp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        // Also runs when a failed check returns early. Otherwise the tests after this one would go
        // on without their runtime folder.
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", runtime);
            qputenv("TMPDIR", previousTmp);
        });
        const QString first = tmp.filePath(u"lumivane-"_s + QString::number(::geteuid()));
        if (occupant == u"own 0777" || occupant == u"foreign") {
            QVERIFY(QDir().mkdir(first));
            // Qt keeps one hex digit each for owner, user, group and others, so this opens the
            // folder to everybody. For our own folder the checks below then expect it narrowed to
            // 0700.
            QVERIFY(QFile::setPermissions(first, QFileDevice::Permissions(0x7777)));
        }
        if (occupant == u"foreign")
            QCOMPARE(::chown(QFile::encodeName(first).constData(), 65534, 65534), 0);
        // The link leads to a folder this user owns, so it is passed over for being a link and not
        // for its owner.
        if (occupant == u"link")
            QVERIFY(QFile::link(tmp.path(), first));

        const QString name = SingleInstance::serverName();
        QCOMPARE(QFileInfo(name).absolutePath(), tmp.filePath(folder));
        struct stat info = {};
        // lstat does not follow links, so a link at this path would fail the folder check.
        QCOMPARE(::lstat(QFile::encodeName(tmp.filePath(folder)).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, ::geteuid());
        // The mask also covers the setuid, setgid and sticky bits, so the mode has to be exactly
        // 0700.
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        SingleInstance instance;
        QCOMPARE(instance.listen(), SingleInstance::ListenResult::listening);
        // The name must not move on once the socket exists, or a second launch would look in the
        // wrong place.
        QCOMPARE(SingleInstance::serverName(), name);
    }

    // A socket that nobody answers on (an instance starting, or one that ended badly) is
    // asked once more after the retry delay; without a socket no instance runs, and the first
    // launch of a session does not wait.
    void nobodyListeningMeansOneRetryThenOwnInstance_data()
    {
        QTest::addColumn<bool>("socketLeft");
        QTest::newRow("socket left, nobody answers") << true;
        QTest::newRow("no socket") << false;
    }

    void nobodyListeningMeansOneRetryThenOwnInstance()
    {
        QFETCH(bool, socketLeft);
        if (socketLeft) {
            // A plain file takes the place of a dead socket: the path exists, but connecting to it
            // fails.
            QFile leftover(SingleInstance::serverName());
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!SingleInstance::forwardToRunningInstance({ u"/v/a.mkv"_s }));
        const qint64 elapsed = clock.elapsed();
        // Removed before the checks, so a failure does not leave the file behind for the next
        // test.
        QFile::remove(SingleInstance::serverName());
        // The lower bound allows a tenth less than the delay, because timers may fire slightly
        // early.
        if (socketLeft)
            QVERIFY(elapsed >= SingleInstance::retryDelayMs * 9 / 10);
        else
            QVERIFY(elapsed < SingleInstance::retryDelayMs);
        // A failed connection must not use up the time meant for waiting on an answer.
        QVERIFY(elapsed < SingleInstance::defaultAnswerTimeoutMs);
    }

    void leftoverSocketOfAnEndedInstanceIsTakenOver()
    {
        {
            // The inner block closes the file before listen() finds it.
            QFile leftover(SingleInstance::serverName());
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        SingleInstance instance;
        QCOMPARE(instance.listen(), SingleInstance::ListenResult::listening);
        // A launch that lost the race to become first leaves the live socket alone.
        SingleInstance late;
        QCOMPARE(late.listen(), SingleInstance::ListenResult::alreadyRunning);
        // The late instance must not delete the path as if it were a leftover, because the first
        // one still listens there.
        QVERIFY(QFileInfo::exists(SingleInstance::serverName()));
    }

    void onlyThisUsersSocketIsWrittenTo_data()
    {
        QTest::addColumn<bool>("otherUser");
        QTest::newRow("this user's") << false;
        QTest::newRow("another user's") << true;
    }

    void onlyThisUsersSocketIsWrittenTo()
    {
        QFETCH(bool, otherUser);
        // Only root can give a file to another user, so this row is skipped for others.
        if (otherUser && ::getuid() != 0)
            QSKIP("handing the socket to another user needs root");
        // Clears whatever an earlier test left at this path, which would make listen() fail.
        QLocalServer::removeServer(SingleInstance::serverName());
        QLocalServer squatter;
        QVERIFY(squatter.listen(SingleInstance::serverName()));
        if (otherUser)
            QCOMPARE(
                ::chown(QFile::encodeName(SingleInstance::serverName()).constData(), 65534, 65534),
                0);
        // Nobody answers here (this thread is busy sending), so only the connection tells.
        QVERIFY(!SingleInstance::forwardToRunningInstance({ u"/v/secret.mkv"_s }, 100));
        // The return value above is false in both rows, so the waiting connection is what tells
        // them apart: our own socket was connected to and did not answer, while another user's got
        // no connection and so none of the paths.
        QCOMPARE(squatter.waitForNewConnection(200), !otherUser);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
