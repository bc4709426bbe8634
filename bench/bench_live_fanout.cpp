// Live MPEG-TS fan-out: one producer process writes a stream into the bridge's ingest as fast
// as it can, 1, 4 and 16 HTTP clients (curl processes) read it through the local server on
// loopback. Prints per-client and aggregate throughput and this process's peak memory (the
// bridge and the server; each client count runs in a fresh process so the peaks are its own).
//
// The peer figure is the same producer writing into a plain socket whose reader discards
// everything ("plain"): what one client could get at best.
//
// Usage: bench_live_fanout [MiB] [rounds]   (default 256 MiB, 1 round; plain, 1, 4, 16 clients,
//                                            the rounds alternating; medians and spread last)
//        bench_live_fanout --clients N MiB  (one run; N = 0 is the plain socket)

#include "bench_support.h"

#include "core/network/local_ip_resolver.h"
#include "features/media_server/application/live_ts_stream_bridge.h"
#include "features/media_server/application/local_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Writes `total` bytes into the ingest socket, 1 MiB per call, then closes.
const char* producerScript = R"(
import socket, sys
path, total = sys.argv[1], int(sys.argv[2])
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(path)
block = bytes(range(256)) * 4096
sent = 0
while sent < total:
    n = min(len(block), total - sent)
    s.sendall(block[:n])
    sent += n
s.close()
)";

// Listens on the Unix socket given, says so, reads one connection to its end into a reused
// buffer and throws the bytes away: the same kind of socket the producer writes into the
// bridge through.
const char* discardScript = R"(
import socket, sys
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(sys.argv[1])
listener.listen(1)
print("ready", flush=True)
connection, _ = listener.accept()
buffer = bytearray(1024 * 1024)
total = 0
while True:
    n = connection.recv_into(buffer)
    if n == 0:
        break
    total += n
print(total, flush=True)
)";

// The producer into a plain socket: the rate a single client could reach at best.
int runPlain(qint64 total)
{
    QTemporaryDir scratch;
    const QString path = QDir(scratch.path()).filePath(u"plain.sock"_s);
    QProcess reader;
    reader.start(u"/usr/bin/python3"_s, { u"-c"_s, QString::fromUtf8(discardScript), path });
    if (!reader.waitForReadyRead(10000))
        return 1;
    reader.readLine();
    QProcess producer;
    QElapsedTimer clock;
    clock.start();
    const QStringList producerArguments { u"-c"_s, QString::fromUtf8(producerScript), path,
        QString::number(total) };
    producer.start(u"/usr/bin/python3"_s, producerArguments);
    reader.waitForFinished(300000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const bool complete = reader.readAll().trimmed().toLongLong() == total;
    producer.waitForFinished(5000);
    const double rate = total / double(MiB) / seconds;
    std::printf("%7s %12.0f %14.0f %10.1f %12s %12s %9d/%d\n", "plain", total / double(MiB), rate,
        rate / 1024.0, "-", "-", complete ? 1 : 0, 1);
    std::fflush(stdout);
    return complete ? 0 : 2;
}

int runOnce(int clients, qint64 total)
{
    if (clients == 0)
        return runPlain(total);
    LocalIpResolver resolver([] { return std::vector<NetworkInterfaceAddresses> {}; });
    LocalHttpServer server(&resolver, 0);
    if (!bench::run(server.start()).isRunning)
        return 1;
    QTemporaryDir ingestDirectory;
    std::shared_ptr<LiveTsStreamBridge> bridge
        = bench::run(LiveTsStreamBridge::create(ingestDirectory.path()));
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
        bridge->ingestSocketPath(), QString::number(total) };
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
    const int rounds = std::max(1, args.value(1, u"1"_s).toInt());
    std::printf("%7s %12s %14s %10s %12s %12s %11s\n", "clients", "stream MiB", "MiB/s/client",
        "GiB/s all", "RSS base MiB", "RSS peak MiB", "complete");
    std::fflush(stdout);
    const int counts[] = { 0, 1, 4, 16 };
    std::map<int, std::vector<double>> perClient;
    int status = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const int clients : counts) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const QStringList childArguments { u"--clients"_s, QString::number(clients), mib };
            child.start(app.applicationFilePath(), childArguments);
            child.waitForFinished(600000);
            const QByteArray line = child.readAllStandardOutput();
            std::fputs(line.constData(), stdout);
            std::fflush(stdout);
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 2)
                perClient[clients].push_back(fields[2].toDouble());
            status |= child.exitCode();
        }
    }
    const auto sorted = [&](int clients) {
        std::vector<double> values = perClient[clients];
        std::sort(values.begin(), values.end());
        return values;
    };
    const std::vector<double> plain = sorted(0);
    const double plainMedian = plain.empty() ? 0 : plain[plain.size() / 2];
    // The plain socket's own rate moves a lot from one minute to the next on a shared machine:
    // each round's clients are also set against that round's plain run, and the median of
    // those ratios is the steadier figure.
    const auto roundRatios = [&](int clients) {
        std::vector<double> ratios;
        const std::vector<double>& values = perClient[clients];
        const std::vector<double>& plains = perClient[0];
        for (size_t round = 0; round < std::min(values.size(), plains.size()); ++round) {
            if (plains[round] > 0)
                ratios.push_back(values[round] / plains[round]);
        }
        std::sort(ratios.begin(), ratios.end());
        return ratios;
    };
    std::printf("\nmedians over %d rounds (min-max), ratio to the plain socket (median of the "
                "rounds' own ratios, min-max):\n",
        rounds);
    for (const int clients : counts) {
        const std::vector<double> values = sorted(clients);
        if (values.empty())
            continue;
        const double median = values[values.size() / 2];
        const std::vector<double> ratios = roundRatios(clients);
        std::printf("%7d %10.0f MiB/s/client (%.0f-%.0f) %8.2f GiB/s all %6.2f x plain", clients,
            median, values.front(), values.back(), median * std::max(clients, 1) / 1024.0,
            plainMedian > 0 ? median / plainMedian : 0.0);
        if (clients > 0 && !ratios.empty())
            std::printf(" (rounds %.2f, %.2f-%.2f)", ratios[ratios.size() / 2], ratios.front(),
                ratios.back());
        std::printf("\n");
    }
    return status;
}
