#include "support/cli_run.h"
#include "support/dlna_renderer.h"
#include "support/network_namespace.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <memory>
#include <set>

#include <sys/resource.h>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
constexpr int rendererSide = 0;
constexpr int testSide = 1;
constexpr int rendererPort = 49310;
// A line feed in the name must neither split the JSON line nor the text line.
const QString rendererName = u"Chambre\nbleue"_s;

struct TimedRun
{
    test::CliRun run;
    qint64 wallMs = 0;
    qint64 cpuMs = 0; // user and system time of the CLI process
};

qint64 childrenCpuMs()
{
    rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// Runs the CLI inside a namespace, in its default (quiet) logging, and measures it.
TimedRun runCliIn(const QString& space, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(test::quietCliEnvironment());
    const qint64 cpuBefore = childrenCpuMs();
    QElapsedTimer wall;
    wall.start();
    process.start(QStandardPaths::findExecutable(u"ip"_s),
        QStringList { u"netns"_s, u"exec"_s, space, QStringLiteral(LUMIVANE_CLI_PATH) }
            + arguments);
    TimedRun timed;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(2000);
        return timed;
    }
    timed.wallMs = wall.elapsed();
    // The process has been reaped by now, so its times are in the children's account.
    timed.cpuMs = childrenCpuMs() - cpuBefore;
    timed.run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    timed.run.out = QString::fromUtf8(process.readAllStandardOutput());
    timed.run.err = QString::fromUtf8(process.readAllStandardError());
    return timed;
}

// Whether the process has a handler of its own for the signal (the caught-signals mask of
// /proc/PID/status).
bool catchesSignal(qint64 pid, int signalNumber)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    }
    return false;
}
} // namespace

class TestCliDiscover : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::NetworkNamespacePair> _network;

    // The renderer in its namespace, started once for the tests that need it.
    static bool hasPrerequisites()
    {
        return test::NetworkNamespacePair::isRoot()
            && !QStandardPaths::findExecutable(u"gmediarender"_s).isEmpty()
            && !QStandardPaths::findExecutable(u"ip"_s).isEmpty();
    }

    bool startRenderer(QString* error)
    {
        if (_network)
            return true;
        auto network = std::make_unique<test::NetworkNamespacePair>();
        if (!network->create(error))
            return false;
        QString rendererOutput;
        if (!test::startGmediarender(
                *network, rendererSide, rendererName, rendererPort, &rendererOutput)) {
            *error = u"gmediarender did not start: "_s + rendererOutput;
            return false;
        }
        _network = std::move(network);
        return true;
    }

    QString rendererId() const
    {
        return u"dlna:%1:%2"_s.arg(_network->address(rendererSide)).arg(rendererPort);
    }

    // A pair without its link: two namespaces with loopback alone, where multicast has no
    // route. Side 0 is where the CLI runs.
    static bool isolateLoopback(test::NetworkNamespacePair* pair, QString* error)
    {
        if (!pair->create(error))
            return false;
        const int code = QProcess::execute(QStandardPaths::findExecutable(u"ip"_s),
            { u"-n"_s, pair->name(0), u"link"_s, u"delete"_s, pair->interfaceName(0) });
        if (code != 0)
            *error = u"ip link delete failed"_s;
        return code == 0;
    }

private Q_SLOTS:
    void cleanupTestCase() { _network.reset(); }

    void rejectsBadArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("seconds not a number") << QStringList { u"--seconds"_s, u"abc"_s };
        QTest::newRow("seconds zero") << QStringList { u"--seconds"_s, u"0"_s };
        QTest::newRow("seconds missing") << QStringList { u"--seconds"_s };
        QTest::newRow("unknown option") << QStringList { u"--yaml"_s };
    }

    void rejectsBadArguments()
    {
        // Rejected before any discovery starts, so this runs on the host safely.
        QFETCH(QStringList, arguments);
        QProcess cli;
        cli.start(QStringLiteral(LUMIVANE_CLI_PATH), QStringList { u"discover"_s } + arguments);
        QVERIFY(cli.waitForFinished(5000));
        QCOMPARE(cli.exitCode(), 2);
        QVERIFY(cli.readAllStandardOutput().isEmpty());
        QVERIFY(!cli.readAllStandardError().isEmpty());
    }

    void jsonListsTheRendererOnceInOneArray()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(hasPrerequisites(), "needs root, iproute2 and gmediarender");
        QString error;
        QVERIFY2(startRenderer(&error), qPrintable(error));
        constexpr int seconds = 5;
        const TimedRun timed = runCliIn(_network->name(testSide),
            { u"discover"_s, u"--json"_s, u"--seconds"_s, QString::number(seconds) });
        QCOMPARE(timed.run.exitCode, 0);
        QVERIFY2(timed.wallMs < (seconds + 1) * 1000, qPrintable(QString::number(timed.wallMs)));
        // One document: the whole output parses as a single array.
        const auto list = nlohmann::ordered_json::parse(timed.run.out.toStdString());
        QVERIFY(list.is_array());
        int matches = 0;
        for (const auto& object : list) {
            std::vector<std::string> keys;
            for (const auto& item : object.items())
                keys.push_back(item.key());
            QCOMPARE(keys,
                (std::vector<std::string> { "id", "name", "protocol", "host", "port",
                    "avTransportControlUrl", "renderingControlUrl", "isManual", "model",
                    "accepts" }));
            if (object["id"] != rendererId().toStdString())
                continue;
            ++matches;
            const std::string base = u"http://%1:%2"_s.arg(_network->address(rendererSide))
                                         .arg(rendererPort)
                                         .toStdString();
            QCOMPARE(object["name"].get<std::string>(), rendererName.toStdString());
            QCOMPARE(object["protocol"].get<std::string>(), std::string("dlna"));
            QCOMPARE(
                object["host"].get<std::string>(), _network->address(rendererSide).toStdString());
            QCOMPARE(object["port"].get<int>(), rendererPort);
            QCOMPARE(object["avTransportControlUrl"].get<std::string>(),
                base + "/upnp/control/rendertransport1");
            QCOMPARE(object["renderingControlUrl"].get<std::string>(),
                base + "/upnp/control/rendercontrol1");
            QCOMPARE(object["isManual"].get<bool>(), false);
            QVERIFY(object["model"].is_string());
            // What its ConnectionManager declares (its GStreamer's types), each once.
            const auto accepts = object["accepts"].get<std::vector<std::string>>();
            QVERIFY(std::find(accepts.begin(), accepts.end(), "video/x-matroska") != accepts.end());
            QCOMPARE(std::set<std::string>(accepts.begin(), accepts.end()).size(), accepts.size());
        }
        QVERIFY2(matches == 1, qPrintable(timed.run.out));
    }

    void textLinesShowNameProtocolEndpointAndId()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(hasPrerequisites(), "needs root, iproute2 and gmediarender");
        QString error;
        QVERIFY2(startRenderer(&error), qPrintable(error));
        const TimedRun timed
            = runCliIn(_network->name(testSide), { u"discover"_s, u"--seconds"_s, u"5"_s });
        QCOMPARE(timed.run.exitCode, 0);
        const QByteArray output = timed.run.out.toUtf8();
        const QString expected
            = u"Chambre bleue\tDLNA\t%1:%2\t%3"_s.arg(_network->address(rendererSide))
                  .arg(rendererPort)
                  .arg(rendererId());
        QVERIFY2(QString::fromUtf8(output).split(u'\n').contains(expected), output.constData());
        QVERIFY(!timed.run.out.contains(u"No receivers found"_s));
    }

    // A renderer switched on while the watch runs is listed from its announcement (long
    // before the next periodic search), and leaves when it stops cleanly (its byebye).
    void watchListsALateRendererAndItsDeparture()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(hasPrerequisites(), "needs root, iproute2 and gmediarender");
        test::NetworkNamespacePair network;
        QString error;
        QVERIFY2(network.create(&error), qPrintable(error));
        QProcess cli;
        cli.setProcessEnvironment(test::quietCliEnvironment());
        cli.start(QStandardPaths::findExecutable(u"ip"_s),
            { u"netns"_s, u"exec"_s, network.name(testSide), QStringLiteral(LUMIVANE_CLI_PATH),
                u"discover"_s, u"--watch"_s });
        QVERIFY(cli.waitForStarted(5000));
        // Past the first search's answers window for this renderer: only its own
        // announcement or a later repetition can find it.
        QTest::qWait(1000);
        constexpr int port = 49311;
        QElapsedTimer sinceStart;
        sinceStart.start();
        QProcess* renderer = network.startProcess(rendererSide, u"gmediarender"_s,
            { u"-I"_s, network.interfaceName(rendererSide), u"-f"_s, u"Tardif"_s, u"-u"_s,
                QUuid::createUuid().toString(QUuid::WithoutBraces), u"-p"_s, QString::number(port),
                u"--gstout-videopipe"_s, u"fakesink sync=true"_s, u"--gstout-audiopipe"_s,
                u"fakesink sync=true"_s, u"--logfile"_s, u"stdout"_s });
        QByteArray rendererLog;
        QVERIFY2(test::NetworkNamespacePair::waitForOutput(
                     renderer, "Ready for rendering", 20000, &rendererLog),
            rendererLog.right(1000).constData());

        const QString line
            = u"Tardif	DLNA	%1:%2	dlna:%1:%2"_s.arg(network.address(rendererSide)).arg(port);
        QByteArray seen;
        QVERIFY2(test::NetworkNamespacePair::waitForOutput(
                     &cli, (u"+ "_s + line + u'\n').toUtf8(), 5000, &seen),
            QByteArray(seen + cli.readAllStandardError()).constData());
        qInfo("listed %lld ms after the renderer started", sinceStart.elapsed());

        // gmediarender says it is ready a moment before it handles SIGTERM: a signal in
        // between (a busy machine widens the gap) ends it without its goodbye.
        QTRY_VERIFY_WITH_TIMEOUT(catchesSignal(renderer->processId(), SIGTERM), 5000);
        sinceStart.restart();
        renderer->terminate();
        QVERIFY(renderer->waitForFinished(5000));
        QVERIFY2(test::NetworkNamespacePair::waitForOutput(
                     &cli, (u"- "_s + line + u'\n').toUtf8(), 5000, &seen),
            QByteArray(seen + cli.readAllStandardError()).constData());
        qInfo("removed %lld ms after the renderer was told to stop", sinceStart.elapsed());

        cli.terminate();
        QVERIFY(cli.waitForFinished(5000));
        QCOMPARE(cli.exitCode(), 128 + SIGTERM);
    }

    // Without a route for multicast the search cannot be sent: the command still waits out
    // its time (it does not retry in a tight loop), says that nothing was found and why, and
    // ends on time.
    void unreachableNetworkIsReportedWithoutSpinning_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("logLines"); // "Envoi SSDP impossible" lines on standard error
        QTest::newRow("text") << QStringList {} << 2 << u"No receivers found.\n"_s << 0;
        QTest::newRow("json") << QStringList { u"--json"_s } << 2 << u"[]\n"_s << 0;
        // Searches run every 15 s as in the application: one in 6 s, logged once.
        QTest::newRow("verbose") << QStringList { u"-v"_s } << 6 << u"No receivers found.\n"_s << 1;
    }
    void unreachableNetworkIsReportedWithoutSpinning()
    {
        QFETCH(QStringList, options);
        QFETCH(int, seconds);
        QFETCH(QString, output);
        QFETCH(int, logLines);
        LUMIVANE_REQUIRE_PREREQUISITE(test::NetworkNamespacePair::isRoot()
                && !QStandardPaths::findExecutable(u"ip"_s).isEmpty(),
            "needs root and iproute2");
        test::NetworkNamespacePair isolated;
        QString error;
        QVERIFY2(isolateLoopback(&isolated, &error), qPrintable(error));

        const TimedRun timed = runCliIn(isolated.name(0),
            QStringList { u"discover"_s, u"--seconds"_s, QString::number(seconds) } + options);
        QCOMPARE(timed.run.exitCode, 1);
        QCOMPARE(timed.run.out, output);
        QVERIFY2(timed.run.err.contains(u"lumivane-cli discover: the network is unreachable"_s),
            qPrintable(timed.run.err));
        QVERIFY2(timed.wallMs >= seconds * 1000 * 9 / 10 && timed.wallMs < (seconds + 1) * 1000,
            qPrintable(QString::number(timed.wallMs)));
        // A retry loop keeps a core busy for the whole time; waiting costs next to nothing.
        QVERIFY2(timed.cpuMs < timed.wallMs / 4,
            qPrintable(u"%1 ms CPU in %2 ms"_s.arg(timed.cpuMs).arg(timed.wallMs)));
        QCOMPARE(timed.run.err.count(u"lumivane.SsdpDiscoverySource: Envoi SSDP impossible"_s),
            logLines);
    }
};

QTEST_MAIN(TestCliDiscover)
#include "tst_cli_discover.moc"
