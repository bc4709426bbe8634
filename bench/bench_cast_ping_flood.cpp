// Memory of the Cast v2 connection while the receiver floods heartbeat PINGs: the test peer
// fake_cast_receiver (built with the tests) runs with "ping-flood" (it reads what we send) or
// "ping-flood,stop-reading" (it never reads our answers), and this process's resident memory
// is printed every second, with the bytes waiting to be sent and whether the connection held.
//
// Usage: bench_cast_ping_flood path/to/fake_cast_receiver [seconds] [--not-reading]

#include "bench_support.h"

#include "features/cast_protocols/data/google_cast/cast_socket_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace lumivane;
using namespace Qt::StringLiterals;

namespace {
qint64 residentKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"lumivane.*.info=false\nlumivane.*.debug=false"_s);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr,
            "usage: bench_cast_ping_flood fake_cast_receiver [seconds] "
            "[--not-reading]\n");
        return 2;
    }
    const int seconds = args.size() > 1 ? args[1].toInt() : 10;
    const bool notReading = args.contains(u"--not-reading"_s);

    QTemporaryDir dir;
    const QString cert = dir.filePath(u"cert.pem"_s);
    const QString key = dir.filePath(u"key.pem"_s);
    QProcess openssl;
    openssl.start(QStandardPaths::findExecutable(u"openssl"_s),
        { u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
            u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-keyout"_s, key, u"-out"_s, cert,
            u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=flood"_s });
    if (!openssl.waitForFinished(15000) || openssl.exitCode() != 0)
        return 1;
    QProcess receiver;
    receiver.start(args[0],
        { u"--cert"_s, cert, u"--key"_s, key, u"--scenario"_s,
            notReading ? u"ping-flood,stop-reading"_s : u"ping-flood"_s });
    if (!receiver.waitForReadyRead(10000))
        return 1;
    // {"event":"listening","port":P}
    const QByteArray first = receiver.readLine();
    const quint16 port = quint16(QJsonDocument::fromJson(first).object().value(u"port"_s).toInt());
    // The peer reports every message it receives; only its pipe must not fill.
    QObject::connect(
        &receiver, &QProcess::readyRead, &receiver, [&receiver] { receiver.readAll(); });

    CastSocketClient client(u"127.0.0.1"_s, port);
    bool lost = false;
    QObject::connect(&client, &CastSocketClient::connectionLost, &client, [&lost] { lost = true; });
    bench::run(client.connect());
    std::printf("%8s %12s %14s %6s\n", "second", "RSS MiB", "queued KiB", "held");
    QElapsedTimer clock;
    clock.start();
    for (int second = 1; second <= seconds; ++second) {
        while (clock.elapsed() < second * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::printf("%8d %12.1f %14lld %6s\n", second, residentKiB() / 1024.0,
            client.queuedBytes() / 1024, lost ? "no" : "yes");
        std::fflush(stdout);
    }
    bench::run(client.dispose());
    receiver.kill();
    receiver.waitForFinished(5000);
    return 0;
}
