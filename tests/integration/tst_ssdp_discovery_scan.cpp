#include "features/discovery/data/ssdp_discovery_engine.h"
#include "features/discovery/data/ssdp_discovery_source.h"

#include "support/await.h"
#include "support/log_capture.h"
#include "support/network_namespace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <map>
#include <memory>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
constexpr int deviceSide = 0;
constexpr int testSide = 1;
constexpr quint16 httpPort = 8000;

// A minimal HTTP/1.0-style server: one canned answer per path, every request recorded.
class CannedHttpServer : public QObject
{
public:
    struct Answer
    {
        QByteArray head; // status line and headers, without the blank line
        QByteArray body {};
        bool hang = false;
    };

    bool listen(const QHostAddress& address, quint16 port)
    {
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    _buffers[socket] += socket->readAll();
                    if (!_buffers[socket].contains("\r\n\r\n"))
                        return;
                    // One request per connection: every answer closes it.
                    const QByteArray path = _buffers.take(socket).split(' ').value(1);
                    requests.append(path);
                    const auto found = answers.find(path);
                    if (found != answers.end() && found->second.hang)
                        return;
                    const Answer answer = found != answers.end()
                        ? found->second
                        : Answer { "HTTP/1.1 404 Not Found" };
                    socket->write(answer.head
                        + "\r\nContent-Length: " + QByteArray::number(answer.body.size())
                        + "\r\nConnection: close\r\n\r\n" + answer.body);
                    socket->disconnectFromHost();
                });
            }
        });
        return _server.listen(address, port);
    }
    quint16 port() const { return _server.serverPort(); }

    std::map<QByteArray, Answer> answers;
    QList<QByteArray> requests;

private:
    QTcpServer _server;
    QHash<QTcpSocket*, QByteArray> _buffers;
};

QByteArray descriptionXml(const QByteArray& name, const QByteArray& padding = {})
{
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
           "<friendlyName>"
        + name
        + "</friendlyName><serviceList><service><serviceType>urn:schemas-upnp-org:service:"
          "AVTransport:1</serviceType><controlURL>/avt</controlURL></service></serviceList>"
        + padding + "</device></root>";
}
} // namespace

class TestSsdpDiscoveryScan : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::NetworkNamespacePair> _network;
    std::unique_ptr<QUdpSocket> _responder;
    std::unique_ptr<CannedHttpServer> _device;
    std::unique_ptr<CannedHttpServer> _trap; // a service on the test side's own loopback
    QList<QByteArray> _locations;
    QList<QByteArray> _searches;

    QByteArray deviceUrl(const QByteArray& path) const
    {
        return "http://" + _network->address(deviceSide).toUtf8() + ':'
            + QByteArray::number(httpPort) + path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            test::NetworkNamespacePair::isRoot(), "needs root for network namespaces");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"ip"_s).isEmpty(), "iproute2 not installed");
        _network = std::make_unique<test::NetworkNamespacePair>();
        QString error;
        QVERIFY2(_network->create(&error), qPrintable(error));

        // The fake device: sockets made while the thread is in the device namespace stay
        // there after the thread moves on.
        QVERIFY2(_network->enter(deviceSide, &error), qPrintable(error));
        _responder = std::make_unique<QUdpSocket>();
        QVERIFY(_responder->bind(QHostAddress::AnyIPv4, 1900, QUdpSocket::ShareAddress));
        QVERIFY(_responder->joinMulticastGroup(QHostAddress(u"239.255.255.250"_s),
            QNetworkInterface::interfaceFromName(_network->interfaceName(deviceSide))));
        QObject::connect(_responder.get(), &QUdpSocket::readyRead, this, [this] {
            while (_responder->hasPendingDatagrams()) {
                const QNetworkDatagram search = _responder->receiveDatagram();
                _searches.append(search.data());
                // In bursts of 32, so that many answers do not overflow the receive buffer.
                for (qsizetype i = 0; i < _locations.size(); i += 32) {
                    const QByteArray answers = _locations.mid(i, 32).join('\n');
                    QTimer::singleShot(10 * (i / 32), _responder.get(),
                        [this, answers, sender = search.senderAddress(),
                            port = search.senderPort()] {
                            for (const QByteArray& location : answers.split('\n')) {
                                _responder->writeDatagram(
                                    "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nlocation:  "
                                        + location + "  \r\nST: upnp:rootdevice\r\n\r\n",
                                    sender, port);
                            }
                        });
                }
            }
        });
        _device = std::make_unique<CannedHttpServer>();
        QVERIFY(_device->listen(QHostAddress::AnyIPv4, httpPort));
        QVERIFY(_network->leave());

        QVERIFY2(_network->enter(testSide, &error), qPrintable(error));
        _trap = std::make_unique<CannedHttpServer>();
        QVERIFY(_trap->listen(QHostAddress::LocalHost, 0));
    }

    void cleanupTestCase()
    {
        _responder.reset();
        _device.reset();
        _trap.reset();
        _network.reset();
    }

    void init()
    {
        _device->requests.clear();
        _trap->requests.clear();
        _searches.clear();
        _locations.clear();
    }

    void silentNetworkGivesAnEmptyListAfterTheWindow()
    {
        SsdpDiscoverySource source;
        QElapsedTimer elapsed;
        elapsed.start();
        const QList<TvReceiver> found = test::await(source.scan(), 12s);
        QVERIFY(found.isEmpty());
        // Three rounds at 0, 1 and 2.5 s, then MX + 0.5 s of listening.
        QVERIFY2(elapsed.elapsed() >= 5400 && elapsed.elapsed() < 7500,
            qPrintable(QString::number(elapsed.elapsed())));
        const QList<QByteArray> round { SsdpDiscoverySource::searchDatagram(
                                            SsdpDiscoverySource::searchTargets[0]),
            SsdpDiscoverySource::searchDatagram(SsdpDiscoverySource::searchTargets[1]) };
        QCOMPARE(_searches, round + round + round);
        QVERIFY(_device->requests.isEmpty());
    }

    void fetchesEachAcceptableDescriptionOnce()
    {
        _device->answers = {
            { "/good.xml", { "HTTP/1.1 200 OK\r\nContent-Type: text/xml", descriptionXml("Bon") } },
            { "/latin1.xml",
                { "HTTP/1.1 200 OK\r\nContent-Type: text/xml", descriptionXml("T\xe9l\xe9") } },
            { "/badutf8.xml",
                { "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=\"utf-8\"",
                    descriptionXml("T\xe9l\xe9") } },
            { "/redirect.xml",
                { "HTTP/1.1 302 Found\r\nLocation: " + deviceUrl("/target.xml"), {} } },
            { "/target.xml",
                { "HTTP/1.1 200 OK\r\nContent-Type: text/xml", descriptionXml("Suivi") } },
            { "/huge.xml",
                { "HTTP/1.1 200 OK\r\nContent-Type: text/xml",
                    descriptionXml("Enorme", QByteArray(1100 * 1024, ' ')) } },
            { "/slow.xml", { {}, {}, true } },
        };
        _locations = { deviceUrl("/good.xml"), deviceUrl("/latin1.xml"), deviceUrl("/badutf8.xml"),
            deviceUrl("/redirect.xml"), deviceUrl("/huge.xml"), deviceUrl("/missing.xml"),
            deviceUrl("/slow.xml"),
            "http://127.0.0.1:" + QByteArray::number(_trap->port()) + "/desc.xml",
            "https://" + _network->address(deviceSide).toUtf8() + "/secure.xml" };

        test::LogCapture logs;
        SsdpDiscoverySource source;
        QElapsedTimer elapsed;
        elapsed.start();
        QList<QString> reported;
        QObject::connect(&source, &SsdpDiscoverySource::receiverFound, &source,
            [&reported](const TvReceiver& receiver) { reported.append(receiver.name); });
        QCoro::Task<QList<TvReceiver>> scan = source.scan();
        // Each description is read at its first answer and reported then, long before the
        // window ends.
        QTRY_COMPARE_WITH_TIMEOUT(reported.size(), 2, 5000);
        QVERIFY2(elapsed.elapsed() < 4000, qPrintable(QString::number(elapsed.elapsed())));
        const QList<TvReceiver> found = test::await(std::move(scan), 15s);
        // The window ends 6 s after the start; the hung description was given up at 3 s.
        QVERIFY2(elapsed.elapsed() < 8500, qPrintable(QString::number(elapsed.elapsed())));

        QStringList names;
        for (const TvReceiver& receiver : found) {
            names.append(receiver.name);
            QCOMPARE(receiver.id, u"dlna:%1:%2"_s.arg(_network->address(deviceSide)).arg(httpPort));
            QCOMPARE(receiver.avTransportControlUrl,
                std::optional(QString::fromUtf8(deviceUrl("/avt"))));
        }
        names.sort();
        QCOMPARE(names, (QStringList { u"Bon"_s, u"Télé"_s }));

        // Every search named every location; each distinct one was fetched once, the
        // redirect was not followed, and nothing outside the sender was contacted.
        QCOMPARE(_searches.size(), 6);
        QList<QByteArray> requested = _device->requests;
        std::sort(requested.begin(), requested.end());
        QCOMPARE(requested,
            (QList<QByteArray> { "/badutf8.xml", "/good.xml", "/huge.xml", "/latin1.xml",
                "/missing.xml", "/redirect.xml", "/slow.xml" }));
        QVERIFY(_trap->requests.isEmpty());

        const QString category = u"lumivane.SsdpDiscoverySource"_s;
        for (const QByteArray path : { "/badutf8.xml", "/huge.xml", "/slow.xml" }) {
            QVERIFY2(logs.contains(category,
                         u"Impossible de lire la description UPnP "_s
                             + QString::fromUtf8(deviceUrl(path))),
                path.constData());
        }
        QVERIFY(!logs.containsFragment(category, QString::fromUtf8(deviceUrl("/missing.xml"))));
        QVERIFY(!logs.containsFragment(category, QString::fromUtf8(deviceUrl("/redirect.xml"))));
    }

    // Answers from a device that names ever new locations are bounded: the sender's burst
    // and rate, and the number of devices tracked.
    void aFloodOfLocationsIsBounded()
    {
        for (int i = 0; i < SsdpDiscoveryEngine::maxDevices + 50; ++i)
            _locations.append(deviceUrl("/d" + QByteArray::number(i) + ".xml"));
        SsdpDiscoverySource source;
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(test::await(source.scan(), 15s).isEmpty());
        // Each search brings every location again, so the datagrams the sender may send hold
        // fewer distinct devices than that.
        const qsizetype fetched = _device->requests.size();
        const qsizetype allowed = SsdpDiscoveryEngine::senderBurst
            + SsdpDiscoveryEngine::senderRatePerSecond * (elapsed.elapsed() / 1000 + 1);
        QVERIFY2(fetched > 0 && fetched <= allowed, qPrintable(QString::number(fetched)));
    }

    // A renderer on a second network of this computer (a second link between the two
    // namespaces, with no multicast route of its own) answers a search that went out on that
    // link too, and is fetched at its address there.
    void searchesGoOutOnEveryInterface()
    {
        const QString ip = QStandardPaths::findExecutable(u"ip"_s);
        const QString subnet = QString::number(100 + QCoreApplication::applicationPid() % 100);
        const QString deviceLink = u"s2d"_s + QString::number(QCoreApplication::applicationPid());
        const QString testLink = u"s2t"_s + QString::number(QCoreApplication::applicationPid());
        const QString deviceAddress = u"10.211.%1.1"_s.arg(subnet);
        QCOMPARE(QProcess::execute(ip,
                     { u"link"_s, u"add"_s, deviceLink, u"netns"_s, _network->name(deviceSide),
                         u"type"_s, u"veth"_s, u"peer"_s, u"name"_s, testLink, u"netns"_s,
                         _network->name(testSide) }),
            0);
        // Gone with the case, also when it fails: the later cases see one link.
        struct LinkGuard
        {
            QString ip, space, link;
            ~LinkGuard()
            {
                QProcess::execute(ip, { u"-n"_s, space, u"link"_s, u"delete"_s, link });
            }
        } linkGuard { ip, _network->name(deviceSide), deviceLink };
        QCOMPARE(_network->run(deviceSide,
                     { ip, u"addr"_s, u"add"_s, deviceAddress + u"/24"_s, u"dev"_s, deviceLink }),
            0);
        QCOMPARE(
            _network->run(testSide,
                { ip, u"addr"_s, u"add"_s, u"10.211.%1.2/24"_s.arg(subnet), u"dev"_s, testLink }),
            0);
        QCOMPARE(_network->run(deviceSide, { ip, u"link"_s, u"set"_s, deviceLink, u"up"_s }), 0);
        QCOMPARE(_network->run(testSide, { ip, u"link"_s, u"set"_s, testLink, u"up"_s }), 0);

        // The device answers only what reaches it over the second link.
        QString error;
        QVERIFY2(_network->enter(deviceSide, &error), qPrintable(error));
        QUdpSocket second;
        const bool bound = second.bind(QHostAddress::AnyIPv4, 1900, QUdpSocket::ShareAddress);
        const QNetworkInterface link = QNetworkInterface::interfaceFromName(deviceLink);
        const bool joined = second.joinMulticastGroup(QHostAddress(u"239.255.255.250"_s), link);
        QVERIFY(_network->leave());
        QVERIFY2(_network->enter(testSide, &error), qPrintable(error));
        QVERIFY(bound && joined);
        int searchesOnSecondLink = 0;
        QObject::connect(&second, &QUdpSocket::readyRead, &second, [&] {
            while (second.hasPendingDatagrams()) {
                const QNetworkDatagram search = second.receiveDatagram();
                if (search.interfaceIndex() != uint(link.index())
                    || !search.data().startsWith("M-SEARCH"))
                    continue;
                ++searchesOnSecondLink;
                second.writeDatagram("HTTP/1.1 200 OK\r\nLOCATION: http://" + deviceAddress.toUtf8()
                        + ':' + QByteArray::number(httpPort)
                        + "/second.xml\r\nUSN: uuid:second-link::upnp:rootdevice\r\n\r\n",
                    search.senderAddress(), search.senderPort());
            }
        });
        _device->answers = { { "/second.xml",
            { "HTTP/1.1 200 OK\r\nContent-Type: text/xml", descriptionXml("Second") } } };

        // A veth end runs once both ends are up.
        QTRY_VERIFY_WITH_TIMEOUT(QNetworkInterface::interfaceFromName(testLink).flags().testFlag(
                                     QNetworkInterface::IsRunning),
            5000);
        SsdpDiscoverySource source;
        const QList<TvReceiver> found = test::await(source.scan(), 15s);
        QCOMPARE(searchesOnSecondLink, 6);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().name, u"Second"_s);
        QCOMPARE(found.first().host, deviceAddress);
        QCOMPARE(_device->requests, QList<QByteArray> { "/second.xml" });
    }

    // A small announcer of the test's own on the device side: an alive is listed (its
    // description read at once), a LOCATION on another host is never followed, and a device
    // that goes silent leaves after its max-age. The source's clock runs ten times faster
    // than real time, so the 30 s floor of max-age passes in 3 s.
    void announcementsListAndExpireRenderers()
    {
        _device->answers = {
            { "/good.xml", { "HTTP/1.1 200 OK\r\nContent-Type: text/xml", descriptionXml("Bon") } },
        };
        QElapsedTimer real;
        real.start();
        SsdpDiscoverySource source(
            nullptr, [&real] { return std::chrono::milliseconds(real.elapsed() * 10); });
        QList<TvReceiver> found;
        QStringList lost;
        QObject::connect(&source, &SsdpDiscoverySource::receiverFound, &source,
            [&found](const TvReceiver& receiver) { found.append(receiver); });
        QObject::connect(&source, &SsdpDiscoverySource::receiverLost, &source,
            [&lost](const QString& id) { lost.append(id); });
        source.start();
        QVERIFY(source.isListening());

        QString error;
        QVERIFY2(_network->enter(deviceSide, &error), qPrintable(error));
        QUdpSocket announcer;
        const bool bound = announcer.bind(QHostAddress::AnyIPv4, 0);
        announcer.setMulticastInterface(
            QNetworkInterface::interfaceFromName(_network->interfaceName(deviceSide)));
        QVERIFY(_network->leave());
        QVERIFY2(_network->enter(testSide, &error), qPrintable(error));
        QVERIFY(bound);
        const auto announce = [&announcer](const QByteArray& location) {
            announcer.writeDatagram("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                                    "CACHE-CONTROL: max-age=30\r\nLOCATION: "
                    + location
                    + "\r\nNT: urn:schemas-upnp-org:device:MediaRenderer:1\r\nNTS: "
                      "ssdp:alive\r\nUSN: uuid:announcer-1::urn:schemas-upnp-org:device:"
                      "MediaRenderer:1\r\n\r\n",
                SsdpDiscoverySource::_multicastAddress(), 1900);
        };
        // Received in order: by the time the second is listed, the first was dropped.
        announce("http://127.0.0.1:" + QByteArray::number(_trap->port()) + "/desc.xml");
        announce(deviceUrl("/good.xml"));
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, 5000);
        QCOMPARE(found.first().name, u"Bon"_s);
        QVERIFY(_trap->requests.isEmpty());
        QCOMPARE(_device->requests, QList<QByteArray> { "/good.xml" });
        const qint64 announcedAt = real.elapsed();

        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 8000);
        QCOMPARE(lost.first(), found.first().id);
        const qint64 goneAfter = real.elapsed() - announcedAt;
        QVERIFY2(goneAfter >= 2500, qPrintable(QString::number(goneAfter)));
        QVERIFY(source.receivers().isEmpty());
        QCOMPARE(_device->requests.size(), 1);
    }

    // The registry may tear the source down while a scan waits on a hung description: the
    // scan must end at once instead of waiting forever on a reply that no longer exists.
    void destroyingTheSourceEndsAPendingScan()
    {
        _device->answers = { { "/slow.xml", { {}, {}, true } } };
        _locations = { deviceUrl("/slow.xml") };
        auto source = std::make_unique<SsdpDiscoverySource>();
        QCoro::Task<QList<TvReceiver>> scan = source->scan();
        QTRY_COMPARE_WITH_TIMEOUT(_device->requests.size(), 1, 6000);
        source.reset();
        QVERIFY(test::await(std::move(scan), 1s).isEmpty());
    }
};

QTEST_MAIN(TestSsdpDiscoveryScan)
#include "tst_ssdp_discovery_scan.moc"
