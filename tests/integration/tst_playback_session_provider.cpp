#include "core/lifecycle/background_providers.h"
#include "core/registry/service_registry.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/media_server/application/server_providers.h"
#include "features/playlist/application/playlist_notifier.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "features/streaming_engine/application/hls_pipeline_manager.h"
#include "features/streaming_engine/application/hls_pipeline_manager_providers.h"

#include "support/await.h"
#include "support/fake_cast_receiver.h"
#include "support/media_clips.h"
#include "support/network_namespace.h"
#include "support/storage_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
constexpr int testSide = 1;

// The names of this process's children still running.
QStringList childProgramNames()
{
    QStringList names;
    const QString self = QString::number(::getpid());
    QDirIterator it(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile stat(it.next() + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid …"; the name may hold spaces and parentheses.
        const QString text = QString::fromLatin1(stat.readAll());
        const qsizetype open = text.indexOf(u'(');
        const qsizetype close = text.lastIndexOf(u')');
        if (open < 0 || close < open)
            continue;
        const QStringList rest = text.mid(close + 2).split(u' ');
        if (rest.size() > 1 && rest[1] == self)
            names << text.mid(open + 1, close - open - 1);
    }
    return names;
}
} // namespace

// The playback session as the registry builds it, over the real playlist, discovery, server,
// pipeline, media backend, wake lock and background entries (discovery starts with it, hence
// the network namespace of the test's own), and the registry's awaited teardown.
class TestPlaybackSessionProvider : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::NetworkNamespacePair> _network;
    std::unique_ptr<QTemporaryDir> _scratch;
    QString _temporaryDirectory;

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            test::NetworkNamespacePair::isRoot(), "needs root for network namespaces");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty(), "ffmpeg not installed");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"openssl"_s).isEmpty(), "openssl not installed");
        const test::MediaClips& clips = test::mediaClips();
        QVERIFY2(clips.ready(), qPrintable(clips.error));

        // The registry's entries use the standard places: all of them under the scratch
        // directory, and no bus to take a real wake lock on.
        _scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(_scratch->isValid());
        _temporaryDirectory = _scratch->filePath(u"tmp"_s);
        QVERIFY(QDir().mkpath(_temporaryDirectory));
        qputenv("TMPDIR", _temporaryDirectory.toUtf8());
        qputenv("XDG_DATA_HOME", _scratch->filePath(u"data"_s).toUtf8());
        qputenv("XDG_CONFIG_HOME", _scratch->filePath(u"config"_s).toUtf8());
        qputenv("XDG_CACHE_HOME", _scratch->filePath(u"cache"_s).toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session_bus");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus");

        _network = std::make_unique<test::NetworkNamespacePair>();
        QString error;
        QVERIFY2(_network->create(&error), qPrintable(error));
        QVERIFY2(_network->enter(testSide, &error), qPrintable(error));
    }

    void cleanupTestCase() { _network.reset(); }

    void theEntryCastsAndTheTeardownEndsTheCast()
    {
        // Added by address below: the receiver listens where the protocol's port is.
        test::FakeCastReceiver fake;
        QString error;
        QVERIFY2(fake.start({}, &error, std::nullopt, u"127.0.0.1"_s, 8009), qPrintable(error));

        auto registry = std::make_unique<ServiceRegistry>();
        PlaybackSessionNotifier& session = registry->read(playbackSessionProvider);
        // Everything it stands on came from the registry.
        for (const ProviderBase* entry :
            std::initializer_list<const ProviderBase*> { &playlistProvider, &discoveryProvider,
                &localHttpServerProvider, &hlsPipelineManagerProvider, &wakelockServiceProvider,
                &mobileBackgroundServiceProvider })
            QVERIFY2(registry->contains(*entry), entry->name());

        PlaylistNotifier& playlist = registry->read(playlistProvider);
        DiscoveryNotifier& discovery = registry->read(discoveryProvider);
        QTRY_VERIFY_WITH_TIMEOUT(playlist.isRestoreCompleted(), 10000);
        // An MKV: it goes through the pipeline, which leaves a session directory.
        QCOMPARE(test::await(playlist.addFilesFromPaths({ test::mediaClips().twoAudioSrtMkv })), 1);
        QTRY_VERIFY_WITH_TIMEOUT(
            playlist.runningProbeCount() == 0 && playlist.queuedProbeCount() == 0, 20000);
        QVERIFY(test::await(
            discovery.addManualReceiver(u"127.0.0.1"_s, u"Salon"_s, CastProtocolType::googleCast),
            20s));
        const QList<TvReceiver> receivers = discovery.state().receivers;
        const auto salon = std::find_if(receivers.cbegin(), receivers.cend(),
            [](const TvReceiver& receiver) { return receiver.name == u"Salon"; });
        QVERIFY(salon != receivers.cend());
        discovery.selectReceiver(salon->id);

        test::await(session.castItem(), 60s);
        QTRY_COMPARE_WITH_TIMEOUT(session.state().status, CastPlaybackStatus::playing, 20000);
        QCOMPARE(session.state().activeMediaId, playlist.state().items.first().id);
        HlsPipelineManager& pipeline = registry->read(hlsPipelineManagerProvider);
        QVERIFY(pipeline.currentSessionId());
        QVERIFY(!test::temporaryStorageFiles(_temporaryDirectory).isEmpty());

        test::await(registry->disposeAsync(), 30s);
        registry.reset();

        // The receiver was told goodbye (CLOSE, then the connection closed), FFmpeg is gone
        // and nothing of the cast is left.
        const auto saidGoodbye = [&fake] {
            const auto received = fake.received();
            return fake.count(u"closed"_s) >= 1
                && std::any_of(received.cbegin(), received.cend(),
                    [](const auto& event) { return event.type() == u"CLOSE"; });
        };
        QVERIFY2(fake.waitFor(saidGoodbye, 10s), qPrintable(fake.transcript()));
        QVERIFY2(
            !childProgramNames().contains(u"ffmpeg"_s), qPrintable(childProgramNames().join(u' ')));
        QCOMPARE(test::temporaryStorageFiles(_temporaryDirectory), QStringList());
    }
};

QTEST_MAIN(TestPlaybackSessionProvider)
#include "tst_playback_session_provider.moc"
