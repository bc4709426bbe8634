#include "app/cli/serve_command.h"
#include "core/lifecycle/single_instance.h"
#include "core/network/local_ip_resolver.h"
#include "core/storage/temp_storage_manager.h"
#include "domain/media_item.h"
#include "features/media_server/application/live_ts_stream_bridge.h"
#include "features/media_server/application/local_http_server.h"
#include "features/playlist/data/playlist_repository.h"

#include "support/await.h"
#include "support/network_namespace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumivane;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Another account on the same computer: the unprivileged "nobody" ids, taken through setpriv
// so that no account is added to the machine.
constexpr int otherUid = 65534;

struct AttackResult
{
    int exitCode = -1;
    QString output;
};

// Runs a Python script as the other user while this thread's event loop keeps serving (the
// server under attack lives in this thread). The script prints what it got and exits 0 when
// the attack worked.
AttackResult attackAsOtherUser(const QString& script, const QStringList& arguments)
{
    QProcess attacker;
    attacker.setProcessChannelMode(QProcess::MergedChannels);
    QStringList command { u"--reuid=%1"_s.arg(otherUid), u"--regid=%1"_s.arg(otherUid),
        u"--clear-groups"_s, u"/usr/bin/python3"_s, u"-c"_s, script };
    command += arguments;
    attacker.start(u"/usr/bin/setpriv"_s, command);
    if (!attacker.waitForStarted(5000))
        return {};
    if (!QTest::qWaitFor([&attacker] { return attacker.state() == QProcess::NotRunning; }, 20000)) {
        attacker.kill();
        attacker.waitForFinished(5000);
        return {};
    }
    AttackResult result;
    result.exitCode = attacker.exitStatus() == QProcess::NormalExit ? attacker.exitCode() : -1;
    result.output = QString::fromUtf8(attacker.readAll());
    return result;
}

int modeOf(const QString& path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

// Connects to a Unix socket and writes a stream of its own, as another user watching for
// the ingest would.
const char* stealIngest = R"(
import socket, sys
s = socket.socket(socket.AF_UNIX)
try:
    s.connect(sys.argv[1])
    s.sendall(b'X' * 65536)
except OSError as e:
    print(e); sys.exit(1)
print('connected'); sys.exit(0)
)";

// Derives a medium's id from its path as a guessable scheme would (SHA-1, first 8 digits),
// tries the URL, and tries to read the key that makes the real id.
const char* guessMediaUrl = R"(
import hashlib, sys, urllib.request
port, path, key = sys.argv[1], sys.argv[2], sys.argv[3]
try:
    open(key, 'rb').read(); print('read the key'); sys.exit(0)
except OSError as e:
    print(e)
guess = hashlib.sha1(path.encode()).hexdigest()[:8]
try:
    body = urllib.request.urlopen('http://127.0.0.1:%s/media/%s/video.mkv' % (port, guess)).read()
    print('downloaded', len(body)); sys.exit(0)
except Exception as e:
    print(e); sys.exit(1)
)";

// Reads a file, or lists a folder and reads everything in it.
const char* readEverything = R"(
import os, sys
target = sys.argv[1]
try:
    if os.path.isdir(target):
        for root, dirs, files in os.walk(target):
            for f in files:
                open(os.path.join(root, f), 'rb').read(1); print('read', f); sys.exit(0)
        print('nothing readable'); sys.exit(1)
    open(target, 'rb').read(); print('read'); sys.exit(0)
except OSError as e:
    print(e); sys.exit(1)
)";

// Takes a name under the shared temporary folder before the program does: a folder open to
// all, with a listening socket inside when `socketName` is given. Stays until killed.
const char* squatName = R"(
import os, socket, sys, time
folder, socket_name = sys.argv[1], sys.argv[2]
os.mkdir(folder); os.chmod(folder, 0o777)
if socket_name:
    s = socket.socket(socket.AF_UNIX); s.bind(os.path.join(folder, socket_name)); s.listen(4)
    os.chmod(os.path.join(folder, socket_name), 0o777)
print('ready', flush=True)
if socket_name:
    s.settimeout(15)
    try:
        c, _ = s.accept(); print('received', c.recv(4096)); sys.exit(0)
    except socket.timeout:
        sys.exit(1)
)";

} // namespace

// What another user of the same computer can reach of ours: each row sets up what the
// program makes (the live ingest, a served file, the playlist, the HLS folder, the
// single-instance socket), then runs an attack as another uid and checks that it fails while
// the program still works.
class TestOtherLocalUsers : public QObject
{
    Q_OBJECT

private:
    // A shared temporary folder, like /tmp: every user may create names in it.
    std::unique_ptr<QTemporaryDir> _shared;

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(::geteuid() == 0, "needs root to act as another user");
        LUMIVANE_REQUIRE_PREREQUISITE(
            QFileInfo(u"/usr/bin/setpriv"_s).isExecutable(), "setpriv is missing");
    }
    void init()
    {
        _shared = std::make_unique<QTemporaryDir>();
        QVERIFY(_shared->isValid());
        QVERIFY(::chmod(QFile::encodeName(_shared->path()).constData(), 01777) == 0);
    }
    void cleanup() { _shared.reset(); }

    void attackFails_data()
    {
        QTest::addColumn<QString>("attack");
        QTest::newRow("takes over the live ingest") << u"ingest"_s;
        QTest::newRow("guesses a served file's URL") << u"media id"_s;
        QTest::newRow("reads the playlist") << u"playlist"_s;
        QTest::newRow("takes the HLS folder's name first") << u"hls folder"_s;
        QTest::newRow("takes the single-instance folder first") << u"single instance"_s;
    }

    void attackFails()
    {
        QFETCH(QString, attack);
        const QString shared = _shared->path();
        if (attack == u"ingest") {
            TempStorageManager storage(shared);
            const QString folder = test::await(storage.getProcessDirectory());
            auto bridge = test::await(LiveTsStreamBridge::create(folder));
            const AttackResult stolen
                = attackAsOtherUser(QString::fromUtf8(stealIngest), { bridge->ingestSocketPath() });
            QVERIFY2(stolen.exitCode == 1, qPrintable(stolen.output));
            QVERIFY(!bridge->hasIngest());
            QCOMPARE(bridge->totalBytes(), 0);
            test::await(bridge->close());
        } else if (attack == u"media id") {
            const QString data = shared + u"/home/.local/share/Lumivane"_s;
            const QString film = shared + u"/home/private film.mkv"_s;
            QVERIFY(QDir().mkpath(data));
            QFile file(film);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'f'));
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            LocalIpResolver resolver([] { return std::vector<NetworkInterfaceAddresses> {}; });
            LocalHttpServer server(&resolver, 0);
            QVERIFY(test::await(server.start()).isRunning);
            const QByteArray key = serveKey(data);
            const QString id = serveMediaId(film, key);
            QVERIFY(server.registerMediaFile(id, film));
            const AttackResult guessed = attackAsOtherUser(QString::fromUtf8(guessMediaUrl),
                { QString::number(*server.port()), film, data + u"/serve.key"_s });
            QVERIFY2(guessed.exitCode == 1, qPrintable(guessed.output));
            QVERIFY2(guessed.output.contains(u"404"_s), qPrintable(guessed.output));
            // The same key, hence the same URL, at the next run.
            QCOMPARE(serveMediaId(film, serveKey(data)), id);
            test::await(server.stop());
        } else if (attack == u"playlist") {
            const QString data = shared + u"/home/.local/share/Lumivane"_s;
            PlaylistRepository repository(data);
            MediaItem item;
            item.id = u"0b5f2f0e-3c4e-4c39-9d7e-0e1f2a3b4c5d"_s;
            item.filePath = u"/home/me/Videos/private.mkv"_s;
            item.title = u"private"_s;
            test::await(repository.save({ item }));
            const AttackResult read = attackAsOtherUser(
                QString::fromUtf8(readEverything), { data + u"/playlist.json"_s });
            QVERIFY2(read.exitCode == 1, qPrintable(read.output));
            QCOMPARE(modeOf(data + u"/playlist.json"_s), 0600);
        } else if (attack == u"hls folder") {
            TempStorageManager storage(shared);
            QProcess squatter;
            squatter.start(u"/usr/bin/setpriv"_s,
                { u"--reuid=%1"_s.arg(otherUid), u"--regid=%1"_s.arg(otherUid), u"--clear-groups"_s,
                    u"/usr/bin/python3"_s, u"-c"_s, QString::fromUtf8(squatName),
                    storage.rootPath(), u""_s });
            QVERIFY(squatter.waitForFinished(10000));
            QCOMPARE(squatter.exitCode(), 0);
            // The program still casts, from a folder the squatter cannot enter.
            const QString session = test::await(storage.createSessionDirectory(u"s1"_s));
            QFile segment(session + u"/index.m3u8"_s);
            QVERIFY(segment.open(QIODevice::WriteOnly));
            segment.write("#EXTM3U\n");
            segment.close();
            const QString taken
                = shared + u"/lumivane_hls_sessions-"_s + QString::number(::geteuid());
            QVERIFY(storage.rootPath() != taken);
            QVERIFY2(session.startsWith(storage.rootPath() + u'/'), qPrintable(session));
            const AttackResult read
                = attackAsOtherUser(QString::fromUtf8(readEverything), { storage.rootPath() });
            QVERIFY2(read.exitCode == 1, qPrintable(read.output));
            const AttackResult squatted
                = attackAsOtherUser(QString::fromUtf8(readEverything), { taken });
            QVERIFY2(squatted.output.contains(u"nothing readable"_s), qPrintable(squatted.output));
        } else if (attack == u"single instance") {
            const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
            const QByteArray tmp = qgetenv("TMPDIR");
            qunsetenv("XDG_RUNTIME_DIR");
            qputenv("TMPDIR", shared.toUtf8());
            const auto restore = qScopeGuard([&] {
                qputenv("XDG_RUNTIME_DIR", runtime);
                qputenv("TMPDIR", tmp);
            });
            const QString socketName
                = u"net.orvelk.lumivane.single_instance."_s + QString::number(::getuid());
            QProcess squatter;
            squatter.setProcessChannelMode(QProcess::MergedChannels);
            squatter.start(u"/usr/bin/setpriv"_s,
                { u"--reuid=%1"_s.arg(otherUid), u"--regid=%1"_s.arg(otherUid), u"--clear-groups"_s,
                    u"/usr/bin/python3"_s, u"-c"_s, QString::fromUtf8(squatName),
                    shared + u"/lumivane-"_s + QString::number(::geteuid()), socketName });
            QVERIFY(squatter.waitForReadyRead(10000));
            SingleInstance first;
            QCOMPARE(first.listen(), SingleInstance::ListenResult::listening);
            QVERIFY2(QFileInfo(SingleInstance::serverName()).absolutePath()
                    == shared + u"/lumivane-"_s + QString::number(::geteuid()) + u"-2"_s,
                qPrintable(SingleInstance::serverName()));
            // This thread cannot answer while it sends, so the forward itself times out; what
            // matters is where it went.
            SingleInstance::forwardToRunningInstance({ u"/home/me/secret.mkv"_s }, 200);
            squatter.kill();
            squatter.waitForFinished(5000);
            QVERIFY2(!squatter.readAll().contains("received"), "the squatter got our files");
        }
    }
};

QTEST_GUILESS_MAIN(TestOtherLocalUsers)
#include "tst_other_local_users.moc"
