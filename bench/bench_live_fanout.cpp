// Live MPEG-TS fan-out: one producer process writes a stream into the bridge's ingest as fast
// as it can, 1, 4 and 16 HTTP clients (curl processes) read it through the local server on
// loopback. Prints per-client and aggregate throughput and this process's peak memory (the
// bridge and the server; each client count runs in a fresh process so the peaks are its own).
//
// Usage: bench_live_fanout [MiB]            (default 256 MiB per run; runs 1, 4, 16 clients)
//        bench_live_fanout --clients N MiB  (one run; used by the above)

#include "bench_support.h"

#include "core/network/local_ip_resolver.h"
#include "features/media_server/application/live_ts_stream_bridge.h"
#include "features/media_server/application/local_http_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Writes `total` bytes into 127.0.0.1:port, 1 MiB per call, then closes.
const char* producerScript = R"(
import socket, sys
port, total = int(sys.argv[1]), int(sys.argv[2])
s = socket.create_connection(("127.0.0.1", port))
block = bytes(range(256)) * 4096
sent = 0
while sent < total:
    n = min(len(block), total - sent)
    s.sendall(block[:n])
    sent += n
s.close()
)";

int runOnce(int clients, qint64 total)
{
    LocalIpResolver resolver([] { return std::vector<NetworkInterfaceAddresses> {}; });
    LocalHttpServer server(&resolver, 0);
    if (!bench::run(server.start()).isRunning)
        return 1;
    std::shared_ptr<LiveTsStreamBridge> bridge = bench::run(LiveTsStreamBridge::create());
    const QString url = server.registerLiveStream(u"bench"_s, bridge.get())->url;

    std::vector<std::unique_ptr<QProcess>> readers;
    for (int i = 0; i < clients; ++i) {
        auto curl = std::make_unique<QProcess>();
        const QStringList arguments { u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-w"_s,
            u"%{size_download}"_s, url };
        curl->start(QStandardPaths::findExecutable(u"curl"_s), arguments);
        readers.push_back(std::move(curl));
    }
    QElapsedTimer waitClients;
    waitClients.start();
    while (bridge->clientCount() < clients && waitClients.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (bridge->clientCount() < clients) {
        std::fprintf(stderr, "only %d of %d clients attached\n", bridge->clientCount(), clients);
        return 1;
    }
    const qint64 baselineKiB = bench::peakRssKiB();

    QProcess producer;
    QElapsedTimer clock;
    clock.start();
    const QStringList producerArguments { u"-c"_s, QString::fromUtf8(producerScript),
        QString::number(bridge->ingestPort()), QString::number(total) };
    producer.start(u"/usr/bin/python3"_s, producerArguments);

    int finished = 0;
    QElapsedTimer limit;
    limit.start();
    while (finished < clients && limit.elapsed() < 300000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        finished = 0;
        for (const auto& reader : readers)
            finished += reader->state() == QProcess::NotRunning ? 1 : 0;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    int complete = 0;
    for (const auto& reader : readers)
        complete += reader->readAllStandardOutput().trimmed().toLongLong() == total ? 1 : 0;
    producer.waitForFinished(5000);

    const double perClient = total / double(MiB) / seconds;
    std::printf("%7d %12.0f %14.0f %10.1f %12lld %12lld %9d/%d\n", clients, total / double(MiB),
        perClient, perClient * clients / 1024.0, baselineKiB / 1024, bench::peakRssKiB() / 1024,
        complete, clients);
    std::fflush(stdout);
    server.unregisterLiveStream(u"bench"_s);
    bench::run(bridge->close());
    bench::run(server.stop());
    return complete == clients ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"lumivane.*.info=false\nlumivane.*.debug=false"_s);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == u"--clients")
        return runOnce(args[1].toInt(), args[2].toLongLong() * MiB);

    const QString mib = args.value(0, u"256"_s);
    std::printf("%7s %12s %14s %10s %12s %12s %11s\n", "clients", "stream MiB", "MiB/s/client",
        "GiB/s all", "RSS base MiB", "RSS peak MiB", "complete");
    std::fflush(stdout);
    int status = 0;
    for (const int clients : { 1, 4, 16 }) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        const QStringList childArguments { u"--clients"_s, QString::number(clients), mib };
        child.start(app.applicationFilePath(), childArguments);
        child.waitForFinished(600000);
        status |= child.exitCode();
    }
    return status;
}
