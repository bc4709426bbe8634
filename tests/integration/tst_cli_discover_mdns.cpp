/*
 * Runs the CLI on one side of a namespace pair while a DLNA renderer and an mDNS responder
 * announce receivers from the other, then checks what the CLI prints, either as one timed JSON
 * array or as a running watch. Setup builds the pair first, then starts the renderer and the
 * responder inside it, and leaves one AirPlay receiver registered for the whole run. Each test
 * adds its own Cast receiver and withdraws it again, so the next one starts from the same set.
 */
#include "support/cli_run.h"
#include "support/dlna_renderer.h"
#include "support/mdns_responder.h"
#include "support/network_namespace.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <nlohmann/json.hpp>

#include <csignal>
#include <memory>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
constexpr int deviceSide = 0;
constexpr int testSide = 1;
constexpr int rendererPort = 49311;
} // namespace

// `lumivane-cli discover` lists what the program's discovery finds, mDNS receivers from a
// real responder (python3-zeroconf) beside a real DLNA renderer (gmediarender), all in a
// namespace pair of the test's own.
class TestCliDiscoverMdns : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::NetworkNamespacePair> _network;
    test::MdnsResponder _responder;

    bool command(const nlohmann::json& json, const QByteArray& doneMarker)
    {
        return _responder.send(json, doneMarker);
    }

    // The instance keeps its case in the service name but is lowered in the host:
    // "Chromecast-77aa" gives "cast-chromecast-77aa.local.".
    bool registerCast(const QString& instance, const QString& friendlyName)
    {
        // The double braces after "txt" matter: a list of pairs becomes an object, {"fn":
        // "Cuisine"}, while a single pair would become the array ["fn", "Cuisine"].
        return command({ { "op", "register" }, { "type", "_googlecast._tcp" },
                           { "name", instance.toStdString() }, { "port", 8009 },
                           { "host", "cast-" + instance.toLower().toStdString() + ".local." },
                           { "address", _network->address(deviceSide).toStdString() },
                           { "txt", { { "fn", friendlyName.toStdString() } } } },
            "registered " + instance.toUtf8());
    }

    bool unregister(const QString& instance)
    {
        return command({ { "op", "unregister" }, { "name", instance.toStdString() } },
            "unregistered " + instance.toUtf8());
    }

    // Built from address and port, not from the instance, so every receiver made by registerCast
    // has this same id. The port must match the one registered there.
    QString castId() const { return u"googleCast:%1:8009"_s.arg(_network->address(deviceSide)); }

    // Starts the CLI in the test namespace; its output is read by the caller.
    std::unique_ptr<QProcess> startCli(const QStringList& arguments)
    {
        // Destroying a QProcess kills a child that is still running, so a check that returns early
        // leaves no CLI behind.
        auto cli = std::make_unique<QProcess>();
        cli->setProcessEnvironment(test::quietCliEnvironment());
        cli->start(QStandardPaths::findExecutable(u"ip"_s),
            QStringList {
                u"netns"_s, u"exec"_s, _network->name(testSide), QStringLiteral(LUMIVANE_CLI_PATH) }
                + arguments);
        return cli;
    }

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            test::NetworkNamespacePair::isRoot(), "needs root for network namespaces");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"gmediarender"_s).isEmpty(), "needs gmediarender");
        QProcess check;
        check.start(u"/usr/bin/python3"_s, { u"-c"_s, u"import zeroconf"_s });
        // An interpreter that cannot be started fails the wait, and a missing module gives a
        // non-zero exit code.
        LUMIVANE_REQUIRE_PREREQUISITE(check.waitForFinished(10000) && check.exitCode() == 0,
            "python3-zeroconf not installed");

        _network = std::make_unique<test::NetworkNamespacePair>();
        QString error;
        QVERIFY2(_network->create(&error), qPrintable(error));
        // The error string doubles as the buffer for the renderer's output, which the failure
        // message then shows.
        QVERIFY2(test::startGmediarender(*_network, deviceSide, u"Bureau"_s, rendererPort, &error),
            qPrintable(error));
        QVERIFY2(_responder.start(*_network, deviceSide, _network->address(deviceSide)),
            _responder.output().constData());
        // Registered without a "txt" entry, so there is no "fn" and the instance name is what gets
        // listed.
        QVERIFY(command({ { "op", "register" }, { "type", "_airplay._tcp" }, { "name", "Salon" },
                            { "port", 7000 }, { "host", "salon.local." },
                            { "address", _network->address(deviceSide).toStdString() } },
            "registered Salon"));
    }

    void cleanupTestCase() { _network.reset(); }

    // One JSON array, sorted by name: the Cast receiver under its "fn", the AirPlay one under
    // its instance name, the renderer under its friendly name.
    void listsMdnsReceiversBesideDlnaOnes()
    {
        QVERIFY(registerCast(u"Chromecast-77aa"_s, u"living room TV"_s));
        auto cli = startCli({ u"discover"_s, u"--json"_s, u"--seconds"_s, u"6"_s });
        QVERIFY(cli->waitForFinished(15000));
        QCOMPARE(cli->exitCode(), 0);
        const QByteArray out = cli->readAllStandardOutput();
        // The parser throws on anything after the first document, so a second array or a stray
        // line fails here.
        const auto list = nlohmann::ordered_json::parse(out.toStdString());
        QVERIFY(list.is_array());
        std::vector<std::string> names;
        for (const auto& receiver : list)
            names.push_back(receiver["name"].get<std::string>());
        // The order ignores case: by byte value "living room TV" would come after "Salon". The
        // exact match also guarantees the three elements indexed below.
        QCOMPARE(names, (std::vector<std::string> { "Bureau", "living room TV", "Salon" }));
        QCOMPARE(list[1]["id"].get<std::string>(), castId().toStdString());
        QCOMPARE(list[1]["protocol"].get<std::string>(), std::string("googleCast"));
        QCOMPARE(list[2]["id"].get<std::string>(),
            u"airPlay:%1:7000"_s.arg(_network->address(deviceSide)).toStdString());
        QCOMPARE(list[0]["protocol"].get<std::string>(), std::string("dlna"));
        QVERIFY(unregister(u"Chromecast-77aa"_s));
    }

    void watchPrintsArrivalsAndRemovals_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("text") << false;
        QTest::newRow("json lines") << true;
    }

    void watchPrintsArrivalsAndRemovals()
    {
        QFETCH(bool, json);
        // A separate instance per row keeps the responder's markers distinct, although both rows
        // share the id and the friendly name.
        const QString instance = json ? u"Chromecast-json"_s : u"Chromecast-text"_s;
        QStringList arguments { u"discover"_s, u"--watch"_s };
        if (json)
            arguments.append(u"--json"_s);
        auto cli = startCli(arguments);
        QVERIFY(cli->waitForStarted(5000));
        QVERIFY(registerCast(instance, u"Cuisine"_s));

        QByteArray seen;
        const QString line
            = u"Cuisine\tGoogle Cast\t%1:8009\t%2"_s.arg(_network->address(deviceSide), castId());
        // The JSON marker is only a prefix, which ties "event" and "id" to the first two places
        // and leaves later keys open. The text marker is the whole line with its line feed.
        const QByteArray arrival = json
            ? QByteArray("{\"event\":\"added\",\"id\":\"") + castId().toUtf8()
            : (u"+ "_s + line + u'\n').toUtf8();
        QVERIFY2(test::NetworkNamespacePair::waitForOutput(cli.get(), arrival, 15000, &seen),
            seen.constData());
        // Withdrawn only once the arrival has been printed, otherwise there might be nothing to
        // remove.
        QVERIFY(unregister(instance));
        const QByteArray removal = json
            ? QByteArray("{\"event\":\"removed\",\"id\":\"") + castId().toUtf8()
            : (u"- "_s + line + u'\n').toUtf8();
        QVERIFY2(test::NetworkNamespacePair::waitForOutput(cli.get(), removal, 10000, &seen),
            seen.constData());

        cli->terminate();
        QVERIFY(cli->waitForFinished(5000));
        // A process ended by the signal itself would count as crashed. A normal exit with 128 + 15
        // = 143 shows that the CLI handled it.
        QCOMPARE(cli->exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli->exitCode(), 128 + SIGTERM);
        seen += cli->readAllStandardOutput();
        // The renderer and the AirPlay receiver may be printed too, so only the shape of each line
        // is checked. The final line feed leaves an empty last piece, skipped below.
        for (const QByteArray& printed : seen.split('\n')) {
            if (printed.isEmpty())
                continue;
            if (json) {
                // The ordered type keeps keys as printed. The plain one sorts them, and begin()
                // would no longer show which key came first.
                const auto object = nlohmann::ordered_json::parse(printed.toStdString());
                QCOMPARE(object.begin().key(), std::string("event"));
            } else {
                QVERIFY2(printed.startsWith("+ ") || printed.startsWith("- "), printed.constData());
            }
        }
        // The removal is the last word on that receiver.
        QVERIFY(seen.lastIndexOf(removal) > seen.lastIndexOf(arrival));
    }
};

QTEST_MAIN(TestCliDiscoverMdns)
#include "tst_cli_discover_mdns.moc"
