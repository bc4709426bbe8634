#include "support/media_clips.h"
#include "support/network_namespace.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <memory>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
constexpr int isolatedSide = 0;
} // namespace

// The command line on a computer without any network: a namespace with loopback alone,
// where the server finds no LAN address and multicast has no route.
class TestCliOffline : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::NetworkNamespacePair> _network;
    QString _clip;

    // Starts lumivane-cli in the isolated namespace, with its default (quiet) logging.
    QProcess* startCli(const QStringList& arguments)
    {
        return _network->startProcess(isolatedSide, u"env"_s,
            QStringList { u"-u"_s, u"QT_LOGGING_RULES"_s, QString::fromUtf8(LUMIVANE_CLI_PATH) }
                + arguments);
    }

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(test::NetworkNamespacePair::isRoot()
                && !QStandardPaths::findExecutable(u"ip"_s).isEmpty(),
            "needs root and iproute2");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty(), "ffmpeg not installed");
        QString error;
        const auto clip = test::makeClip(u"offline.mp4"_s, test::h264AacClipArguments(1), &error);
        QVERIFY2(clip, qPrintable(error));
        _clip = *clip;
        // The pair without its link: loopback alone on the side the command runs in.
        _network = std::make_unique<test::NetworkNamespacePair>();
        QVERIFY2(_network->create(&error), qPrintable(error));
        QCOMPARE(QProcess::execute(QStandardPaths::findExecutable(u"ip"_s),
                     { u"-n"_s, _network->name(isolatedSide), u"link"_s, u"delete"_s,
                         _network->interfaceName(isolatedSide) }),
            0);
    }

    void cleanupTestCase() { _network.reset(); }

    // Not "no receiver matches": nothing could have been found.
    void castSaysThereIsNoNetwork()
    {
        QProcess* cli = startCli(
            { u"cast"_s, _clip, u"--to"_s, u"Kitchen"_s, u"--discover-seconds"_s, u"1"_s });
        QVERIFY(cli->waitForFinished(20000));
        const QString output = QString::fromUtf8(cli->readAll());
        QCOMPARE(cli->exitCode(), 1);
        QVERIFY2(output.contains(u"lumivane-cli cast: no network: this computer has no LAN "
                                 "address, so no receiver can be found or reached"_s),
            qPrintable(output));
        QVERIFY2(!output.contains(u"no receiver matches"_s), qPrintable(output));
    }

    // The serve and the watch run until a signal, and end with 128+N after an orderly stop.
    void longRunningCommandsSayWhyTheyEnded_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("ready");
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("message");
        QTest::newRow("serve, SIGINT")
            << QStringList { u"serve"_s, u"--port"_s, u"0"_s } << QByteArray("health\t") << SIGINT
            << u"lumivane-cli serve: no network: the URLs above are loopback-only"_s;
        QTest::newRow("serve, SIGTERM") << QStringList { u"serve"_s, u"--port"_s, u"0"_s }
                                        << QByteArray("health\t") << SIGTERM << u"loopback-only"_s;
        QTest::newRow("discover --watch, SIGINT")
            << QStringList { u"discover"_s, u"--watch"_s }
            << QByteArray("the network is unreachable") << SIGINT
            << u"lumivane-cli discover: the network is unreachable"_s;
    }
    void longRunningCommandsSayWhyTheyEnded()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, ready);
        QFETCH(int, signalNumber);
        QFETCH(QString, message);
        if (arguments.first() == u"serve")
            arguments << _clip;
        QProcess* cli = startCli(arguments);
        QByteArray seen;
        QVERIFY2(
            test::NetworkNamespacePair::waitForOutput(cli, ready, 15000, &seen), seen.constData());
        // `ip netns exec` runs the command in its own process.
        ::kill(pid_t(cli->processId()), signalNumber);
        QVERIFY(cli->waitForFinished(10000));
        seen += cli->readAll();
        QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli->exitCode(), 128 + signalNumber);
        QVERIFY2(QString::fromUtf8(seen).contains(message), seen.constData());
        if (arguments.first() == u"serve")
            QVERIFY2(seen.contains("\thttp://127.0.0.1:"), seen.constData());
    }
};

QTEST_MAIN(TestCliOffline)
#include "tst_cli_offline.moc"
