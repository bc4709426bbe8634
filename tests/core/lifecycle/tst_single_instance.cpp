#include "core/lifecycle/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace lumivane;
using namespace Qt::StringLiterals;

// What a second launch sends to the first instance and what the first makes of it. The real
// hand-over between two processes is tested in integration/tst_lumivane_single_instance.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir _runtime;

private Q_SLOTS:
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
        const QString folder = QDir::currentPath();
        const QByteArray payload = SingleInstance::forwardPayload({ u"clips/../film.mkv"_s,
            u"--verbose"_s, u"/abs/a.mkv"_s, u"FILE:///x/b.mkv"_s, u""_s, u"Vidéo.mkv"_s });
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

    void nobodyListeningMeansOneRetryThenOwnInstance()
    {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!SingleInstance::forwardToRunningInstance({ u"/v/a.mkv"_s }));
        QVERIFY(clock.elapsed() >= SingleInstance::retryDelayMs * 9 / 10);
        QVERIFY(clock.elapsed() < SingleInstance::defaultAnswerTimeoutMs);
    }

    void leftoverSocketOfAnEndedInstanceIsTakenOver()
    {
        {
            QFile leftover(SingleInstance::serverName());
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        SingleInstance instance;
        QCOMPARE(instance.listen(), SingleInstance::ListenResult::listening);
        // A launch that lost the race to become first leaves the live socket alone.
        SingleInstance late;
        QCOMPARE(late.listen(), SingleInstance::ListenResult::alreadyRunning);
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
        if (otherUser && ::getuid() != 0)
            QSKIP("handing the socket to another user needs root");
        QLocalServer::removeServer(SingleInstance::serverName());
        QLocalServer squatter;
        QVERIFY(squatter.listen(SingleInstance::serverName()));
        if (otherUser)
            QCOMPARE(
                ::chown(QFile::encodeName(SingleInstance::serverName()).constData(), 65534, 65534),
                0);
        // Nobody answers here (this thread is busy sending), so only the connection tells.
        QVERIFY(!SingleInstance::forwardToRunningInstance({ u"/v/secret.mkv"_s }, 100));
        QCOMPARE(squatter.waitForNewConnection(200), !otherUser);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
