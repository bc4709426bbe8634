#include "support/network_namespace.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <memory>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
constexpr int rendererSide = 0;
constexpr int testSide = 1;
constexpr int rendererPort = 49310;
// A line feed in the name must neither split the JSON line nor the text line.
const QString rendererName = u"Chambre\nbleue"_s;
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
        QProcess* renderer = network->startProcess(rendererSide, u"gmediarender"_s,
            { u"-I"_s, network->interfaceName(rendererSide), u"-f"_s, rendererName, u"-u"_s,
                QUuid::createUuid().toString(QUuid::WithoutBraces), u"-p"_s,
                QString::number(rendererPort), u"--gstout-videopipe"_s, u"fakesink sync=true"_s,
                u"--gstout-audiopipe"_s, u"fakesink sync=true"_s, u"--logfile"_s, u"stdout"_s });
        QByteArray output;
        if (!test::NetworkNamespacePair::waitForOutput(
                renderer, "Ready for rendering", 20000, &output)) {
            *error = u"gmediarender did not start: "_s + QString::fromUtf8(output.right(1000));
            return false;
        }
        _network = std::move(network);
        return true;
    }

    QString rendererId() const
    {
        return u"dlna:%1:%2"_s.arg(_network->address(rendererSide)).arg(rendererPort);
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

    void jsonLinesListTheRendererOnce()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(hasPrerequisites(), "needs root, iproute2 and gmediarender");
        QString error;
        QVERIFY2(startRenderer(&error), qPrintable(error));
        QByteArray output;
        const int code = _network->run(testSide,
            { QStringLiteral(LUMIVANE_CLI_PATH), u"discover"_s, u"--json"_s, u"--seconds"_s,
                u"3"_s },
            &output);
        QCOMPARE(code, 0);
        int matches = 0;
        for (const QByteArray& line : output.split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const auto object = nlohmann::ordered_json::parse(line.toStdString());
            std::vector<std::string> keys;
            for (const auto& item : object.items())
                keys.push_back(item.key());
            QCOMPARE(keys,
                (std::vector<std::string> { "id", "name", "protocol", "host", "port",
                    "avTransportControlUrl", "renderingControlUrl", "isManual" }));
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
        }
        QVERIFY2(matches == 1, output.constData());
    }

    void textLinesShowNameProtocolEndpointAndId()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(hasPrerequisites(), "needs root, iproute2 and gmediarender");
        QString error;
        QVERIFY2(startRenderer(&error), qPrintable(error));
        QByteArray output;
        const int code = _network->run(testSide,
            { QStringLiteral(LUMIVANE_CLI_PATH), u"discover"_s, u"--seconds"_s, u"1"_s }, &output);
        QCOMPARE(code, 0);
        const QString expected
            = u"Chambre bleue\tDLNA\t%1:%2\t%3"_s.arg(_network->address(rendererSide))
                  .arg(rendererPort)
                  .arg(rendererId());
        QVERIFY2(QString::fromUtf8(output).split(u'\n').contains(expected), output.constData());
    }
};

QTEST_MAIN(TestCliDiscover)
#include "tst_cli_discover.moc"
