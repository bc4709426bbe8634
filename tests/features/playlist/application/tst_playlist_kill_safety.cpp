#include "features/playlist/application/playlist_notifier.h"

#include "core/network/local_ip_resolver.h"
#include "features/media_server/application/local_http_server.h"
#include "features/playlist/data/playlist_json_codec.h"
#include "features/playlist/data/playlist_repository.h"
#include "features/streaming_engine/domain/media_backend.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int fileCount = 4000;
constexpr int filesPerRound = 200;
const char* writerVariable = "LUMIVANE_PLAYLIST_WRITER";

QString mediaName(int index)
{
    return u"clip%1.mkv"_s.arg(index, 4, 10, QChar(u'0'));
}

// Knows nothing about any file: every probe answers at once with nothing, so the writer
// spends its time on the playlist and its saves.
class SilentBackend : public MediaBackend
{
public:
    QCoro::Task<bool> isAvailable() override { co_return true; }
    QCoro::Task<std::optional<ProbeResult>> probe(QString) override { co_return std::nullopt; }
    QCoro::Task<> startHls(QString, QString, StreamingPlan, std::optional<QString>) override
    {
        co_return;
    }
    QCoro::Task<> startLiveTs(QString, QString, StreamingPlan, std::optional<QString>) override
    {
        co_return;
    }
    QCoro::Task<bool> extractEmbeddedSubtitle(QString, QString, int) override { co_return false; }
    QCoro::Task<HwAccelerator> detectHardwareAccelerator() override
    {
        co_return HwAccelerator::openH264;
    }
    QCoro::Task<HwAccelerator> fallbackEncoder() override { co_return HwAccelerator::openH264; }
    QCoro::Task<bool> supportsSubtitleBurnIn() override { co_return false; }
    QCoro::Task<> stopCurrentProcess() override { co_return; }
    bool isProcessRunning() const override { return false; }
    std::optional<QString> lastProcessError() const override { return std::nullopt; }
};

// The program side: restores the playlist, then keeps adding files and switching an item's
// burn-in, several changes at a time, and prints the number of items after every change the
// notifier reports written.
QCoro::Task<> keepChanging(PlaylistNotifier& notifier, QString media)
{
    while (!notifier.isRestoreCompleted())
        co_await QCoro::sleepFor(5ms);
    bool burnIn = false;
    while (true) {
        const int first = int(notifier.state().items.size());
        QStringList paths;
        for (int i = first; i < std::min(first + filesPerRound, fileCount); ++i)
            paths << QDir(media).filePath(mediaName(i));
        QCoro::Task<int> adding = notifier.addFilesFromPaths(paths);
        burnIn = !burnIn;
        const QString firstId = notifier.state().items.value(0).id;
        QCoro::Task<> switching = notifier.setBurnInSubtitles(firstId, burnIn);
        co_await std::move(adding);
        co_await std::move(switching);
        std::printf("%lld\n", static_cast<long long>(notifier.state().items.size()));
        std::fflush(stdout);
    }
}

int runWriter(const QString& support, const QString& media)
{
    LocalIpResolver resolver([] { return std::vector<NetworkInterfaceAddresses> {}; });
    LocalHttpServer server(&resolver, quint16(0));
    PlaylistRepository repository(support);
    SilentBackend backend;
    PlaylistNotifier notifier(repository, server, backend);
    QCoro::Task<> changing = keepChanging(notifier, media);
    return QCoreApplication::exec();
}

} // namespace

class TestPlaylistKillSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The program is killed (SIGKILL, no chance to clean up) at random moments while it saves
    // a growing playlist, again and again: each time, the file left behind reads whole and
    // holds at least every item whose save had been reported done; nothing is set aside as
    // unreadable by the next start.
    void killedWhileSavingLeavesACompleteFile()
    {
        QTemporaryDir support;
        QTemporaryDir media;
        QVERIFY(support.isValid() && media.isValid());
        for (int i = 0; i < fileCount; ++i) {
            QFile file(QDir(media.path()).filePath(mediaName(i)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString playlistPath = QDir(support.path()).filePath(u"playlist.json"_s);

        qint64 acknowledged = 0;
        for (int round = 0; round < 10; ++round) {
            QProcess writer;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(writerVariable),
                support.path() + QDir::listSeparator() + media.path());
            writer.setProcessEnvironment(environment);
            writer.start(QCoreApplication::applicationFilePath(), QStringList {});
            QVERIFY(writer.waitForStarted(5000));
            const auto readAcknowledged = [&] {
                while (writer.canReadLine())
                    acknowledged = std::max(acknowledged, writer.readLine().trimmed().toLongLong());
            };
            // At least one save of this run reported; then, every other round, the first sign
            // of the next write (its file appearing or changing), or else any moment.
            QVERIFY(writer.waitForReadyRead(10000));
            readAcknowledged();
            if (round % 2 == 0) {
                QFileSystemWatcher watcher({ support.path(), playlistPath });
                QSignalSpy created(&watcher, &QFileSystemWatcher::directoryChanged);
                QSignalSpy changed(&watcher, &QFileSystemWatcher::fileChanged);
                QTRY_VERIFY_WITH_TIMEOUT(created.size() + changed.size() > 0, 10000);
            } else {
                QTest::qWait(int(QRandomGenerator::global()->bounded(300)));
            }
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(5000));
            readAcknowledged();

            QFile file(playlistPath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const std::optional<QList<MediaItem>> items = PlaylistJsonCodec::decode(file.readAll());
            QVERIFY2(items, qPrintable(u"round %1: the file does not read whole"_s.arg(round)));
            QVERIFY2(items->size() >= acknowledged,
                qPrintable(u"round %1: %2 items, %3 reported saved"_s.arg(round)
                               .arg(items->size())
                               .arg(acknowledged)));
            for (const QString& entry : QDir(support.path()).entryList(QDir::Files))
                QVERIFY2(!entry.contains(u"corrupt"_s), qPrintable(entry));
        }
        QVERIFY(acknowledged > filesPerRound);
        // What an interrupted atomic write leaves: its temporary file, never a damaged list.
        const qsizetype interrupted = QDir(support.path()).entryList(QDir::Files).size() - 1;
        qInfo("%lld items saved; %lld writes were cut by a kill",
            static_cast<long long>(acknowledged), static_cast<long long>(interrupted));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString writer = qEnvironmentVariable(writerVariable);
    if (!writer.isEmpty()) {
        const QStringList directories = writer.split(QDir::listSeparator());
        return runWriter(directories.value(0), directories.value(1));
    }
    TestPlaylistKillSafety test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_playlist_kill_safety.moc"
