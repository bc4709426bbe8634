/*
 * Runs the registry's wiring of the local media server through one full life: reading the status
 * brings the server up, a request proves that it answers, and disposal takes it down. Temporary
 * storage and address lookup are overridden, and the lookup doubles as a probe that notes whether
 * the leftover file still existed when it was called.
 */
#include "features/media_server/application/server_providers.h"
#include "support/await.h"
#include "support/http_test_client.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumivane;
using namespace lumivane::test;
using namespace Qt::StringLiterals;

class TestServerProviders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first read of the status purges what a previous run left behind, before the
    // server goes on to resolve its address and take requests; disposal stops it.
    void statusPurgesThenStartsAndDisposalStops()
    {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString root = TempStorageManager(scratch.path()).rootPath();
        QVERIFY(QDir().mkpath(root + u"/abcd1234"_s));
        QFile leftover(root + u"/abcd1234/seg0.ts"_s);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();

        auto registry = std::make_unique<ServiceRegistry>();
        // Starts as true so that a resolver that is never called cannot pass for a finished purge.
        bool leftoverSeenAtStart = true;
        bool resolverAsked = false;
        registry->overrideWith(tempStorageManagerProvider,
            [&](ServiceRegistry&) { return std::make_unique<TempStorageManager>(scratch.path()); });
        registry->overrideWith(localIpResolverProvider, [&](ServiceRegistry&) {
            return std::make_unique<LocalIpResolver>([&] {
                resolverAsked = true;
                leftoverSeenAtStart = QFile::exists(leftover.fileName());
                return std::vector<NetworkInterfaceAddresses> {};
            });
        });
        // The real server entry: port 8089, or a free one when another program holds it.
        QVERIFY(!registry->contains(localHttpServerProvider));
        // Reading the status is what creates the server entry: the registry does not contain it
        // just before this line and does right after.
        auto& status = registry->read(localServerStatusProvider);
        QVERIFY(registry->contains(localHttpServerProvider));
        QVERIFY(registry->contains(tempStorageManagerProvider));
        const LocalServerStatus value = await(status.get());
        QVERIFY(value.isRunning);
        QVERIFY(resolverAsked);
        QVERIFY(!leftoverSeenAtStart);
        // The purge takes out the abcd1234 folder with its file but leaves the root itself in
        // place.
        QVERIFY(QDir(root).isEmpty());
        QVERIFY(QDir(root).exists());
        QCOMPARE(&registry->read(localServerStatusProvider), &status);

        const quint16 port = quint16(*value.port);
        QCOMPARE(HttpTestClient::fetch(port, "GET", "/health")->status, 200);
        // Left connected and idle so that disposal has a live client to close, not only a
        // listening socket.
        HttpTestClient open;
        QVERIFY(open.connectTo(port));

        registry->dispose();
        QVERIFY(open.waitForClosed());
        QTcpSocket probe;
        probe.connectToHost(u"127.0.0.1"_s, port);
        QVERIFY(!probe.waitForConnected(2000));
    }
};

QTEST_GUILESS_MAIN(TestServerProviders)
#include "tst_server_providers.moc"
