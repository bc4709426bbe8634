/*
 * Casts two generated clips to a gmediarender process and steers the cast with playerctl commands,
 * then compares what playerctl prints with the session state held in the registry. The setup makes
 * a private bus, scratch folders, the clips and a pair of network namespaces, and leaves the test
 * on the side facing the renderer. A command goes from playerctl over the private bus to the MPRIS
 * service, on to the playback session and out to the renderer, and the answers come back the same
 * way. The order matters: the environment is set before the registry is built, and a receiver is
 * selected before anything asks to play.
 */
#include "core/registry/service_registry.h"
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "features/discovery/application/discovery_notifier.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/playlist/application/playlist_notifier.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "ui/window/mpris_service.h"

#include "support/await.h"
#include "support/dlna_renderer.h"
#include "support/media_clips.h"
#include "support/network_namespace.h"
#include "support/playerctl.h"
#include "support/private_dbus_daemon.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// The two ends of the namespace pair, as the index its methods take: gmediarender is started in 0
// and the test enters 1.
constexpr int rendererSide = 0;
constexpr int testSide = 1;
constexpr int rendererPort = 49494;
} // namespace

// The desktop's media controls against a real cast: playerctl, a client of the freedesktop
// interface that this program did not write, drives the session the window drives while
// it casts to gmediarender in a namespace of the test's own.
class TestMprisPlayerctl : public QObject
{
    Q_OBJECT

private:
    // Both playerctl and the MPRIS connection take their address from here, so the two meet on
    // this bus and not on the desktop's.
    std::unique_ptr<test::PrivateDbusDaemon> _bus;
    std::unique_ptr<test::NetworkNamespacePair> _network;
    std::unique_ptr<QTemporaryDir> _scratch;
    // Paths in playing order, Morning before Evening; the expected titles and the step to the next
    // item depend on it.
    QStringList _clips;

    // Returns what the command answered as text, so callers compare strings or convert the numbers
    // themselves.
    QString playerctl(const QStringList& arguments)
    {
        return test::playerctl(_bus->address(), arguments);
    }

private Q_SLOTS:
    void initTestCase()
    {
        LUMIVANE_REQUIRE_PREREQUISITE(
            test::NetworkNamespacePair::isRoot(), "needs root for network namespaces");
        LUMIVANE_REQUIRE_PREREQUISITE(!QStandardPaths::findExecutable(u"gmediarender"_s).isEmpty(),
            "gmediarender not installed");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty(), "ffmpeg not installed");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"playerctl"_s).isEmpty(), "playerctl not installed");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty(), "dbus-daemon missing");

        _bus = std::make_unique<test::PrivateDbusDaemon>();
        QVERIFY2(_bus->isRunning(), qPrintable(_bus->error()));

        // The registry's entries use places of the test's own, and no bus for the wake lock.
        _scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(_scratch->isValid());
        // The temporary folder has to exist before TMPDIR names it, since files cannot be created
        // in a missing one.
        const QString temporary = _scratch->filePath(u"tmp"_s);
        QVERIFY(QDir().mkpath(temporary));
        // The environment belongs to the whole process and is inherited by its children, so it is
        // set before the test builds its registry.
        qputenv("TMPDIR", temporary.toUtf8());
        qputenv("XDG_DATA_HOME", _scratch->filePath(u"data"_s).toUtf8());
        qputenv("XDG_CONFIG_HOME", _scratch->filePath(u"config"_s).toUtf8());
        qputenv("XDG_CACHE_HOME", _scratch->filePath(u"cache"_s).toUtf8());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus");

        QString error;
        for (const QString& name : { u"Morning.mp4"_s, u"Evening.mp4"_s }) {
            // Twenty seconds leaves time to read positions, pause and resume before the first clip
            // ends by itself.
            QStringList arguments = test::h264AacClipArguments(20);
            arguments << u"-movflags"_s << u"+faststart"_s;
            const auto clip = test::makeClip(name, arguments, &error);
            QVERIFY2(clip, qPrintable(error));
            _clips << *clip;
        }

        _network = std::make_unique<test::NetworkNamespacePair>();
        QVERIFY2(_network->create(&error), qPrintable(error));
        QVERIFY2(test::startGmediarender(
                     *_network, rendererSide, u"Salon MPRIS"_s, rendererPort, &error),
            qPrintable(error));
        // Entered last: sockets this thread opens from here on belong to the test side, while
        // gmediarender stays on the other.
        QVERIFY2(_network->enter(testSide, &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        _network.reset();
        _bus.reset();
    }

    void playerctlDrivesACastToARealRenderer()
    {
        auto registry = std::make_unique<ServiceRegistry>();
        PlaybackSessionNotifier& session = registry->read(playbackSessionProvider);
        PlaylistNotifier& playlist = registry->read(playlistProvider);
        DiscoveryNotifier& discovery = registry->read(discoveryProvider);
        // The files are added only to a settled list, once the restore is over.
        QTRY_VERIFY_WITH_TIMEOUT(playlist.isRestoreCompleted(), 10000);
        QCOMPARE(test::await(playlist.addFilesFromPaths(_clips)), 2);
        // Both counts have to be zero, because with none running a probe could still be waiting in
        // the queue.
        QTRY_VERIFY_WITH_TIMEOUT(
            playlist.runningProbeCount() == 0 && playlist.queuedProbeCount() == 0, 20000);

        // The renderer is found on the namespace's network, as the window finds it.
        const auto findRenderer = [&discovery]() -> std::optional<QString> {
            for (const TvReceiver& receiver : discovery.state().receivers) {
                if (receiver.name == u"Salon MPRIS")
                    return receiver.id;
            }
            return std::nullopt;
        };
        QTRY_VERIFY_WITH_TIMEOUT(findRenderer().has_value(), 20000);
        discovery.selectReceiver(*findRenderer());

        // A connection under its own name, which the teardown below needs to close it again.
        QDBusConnection bus = QDBusConnection::connectToBus(_bus->address(), u"mpris-cast"_s);
        int raised = 0;
        auto mpris = std::make_unique<MprisService>(
            *registry, MprisService::Callbacks { .raise = [&raised] { ++raised; }, .quit = {} });
        // Until the service is registered, playerctl has no player to talk to on this bus.
        QVERIFY(mpris->registerOn(bus));

        QCOMPARE(playerctl({ u"status"_s }), u"Stopped"_s);
        // Play casts the active item, as the window's round button does.
        playerctl({ u"play"_s });
        // The state is awaited here instead of trusting the command's return, since loading the
        // medium on the renderer takes its own time.
        QTRY_COMPARE_WITH_TIMEOUT(session.state().status, CastPlaybackStatus::playing, 30000);
        QCOMPARE(playerctl({ u"status"_s }), u"Playing"_s);
        QCOMPARE(playerctl({ u"metadata"_s, u"xesam:title"_s }), u"Morning"_s);
        // The length is in microseconds, so the 20 s clip should give about 20,000,000, with a
        // second's tolerance either way. Text that is no number converts to 0 and fails the range
        // check.
        const qlonglong length = playerctl({ u"metadata"_s, u"mpris:length"_s }).toLongLong();
        QVERIFY2(length > 19'000'000 && length <= 21'000'000, qPrintable(QString::number(length)));

        // The position the renderer reports moves on, as playerctl reads it. Timed by the
        // clock rather than by retries: each reading is a process of its own, slow on a busy
        // machine, and one that gets no answer says nothing.
        const auto positionReaches = [this](double target, QString* readings) {
            // Gives the first reading at or past the target, or -1 after 20 s without one. Each
            // reading is kept in the string, so a failure message shows the whole series.
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 20000) {
                const QString reading = playerctl({ u"position"_s });
                *readings += reading + u' ';
                bool ok = false;
                const double position = reading.toDouble(&ok);
                if (ok && position >= target)
                    return position;
                // Waiting through the event loop lets the session and the service go on working
                // between two readings.
                QTest::qWait(200);
            }
            return -1.0;
        };
        QString readings;
        const double first = positionReaches(1.0, &readings);
        QVERIFY2(first >= 1.0, qPrintable(readings));
        // The second target depends on the first reading: after 1.4 the position has to reach 2.4,
        // so a position that stands still cannot pass.
        QVERIFY2(positionReaches(first + 1.0, &readings) > 0, qPrintable(readings));

        // The same command pauses and resumes. The paused state is awaited in between, so the
        // second toggle cannot act on a session that is still playing.
        playerctl({ u"play-pause"_s });
        QTRY_COMPARE_WITH_TIMEOUT(session.state().status, CastPlaybackStatus::paused, 10000);
        QCOMPARE(playerctl({ u"status"_s }), u"Paused"_s);
        playerctl({ u"play-pause"_s });
        QTRY_COMPARE_WITH_TIMEOUT(session.state().status, CastPlaybackStatus::playing, 10000);

        // Next plays the second video on the renderer.
        const QString second = playlist.state().items.at(1).id;
        playerctl({ u"next"_s });
        // The status alone would pass at once, as the first video is still playing when the
        // command returns; the id shows that the item has changed.
        QTRY_VERIFY_WITH_TIMEOUT(session.state().activeMediaId == second
                && session.state().status == CastPlaybackStatus::playing,
            30000);
        QCOMPARE(playerctl({ u"metadata"_s, u"xesam:title"_s }), u"Evening"_s);

        playerctl({ u"stop"_s });
        QTRY_COMPARE_WITH_TIMEOUT(session.state().status, CastPlaybackStatus::idle, 10000);
        QCOMPARE(playerctl({ u"status"_s }), u"Stopped"_s);

        // The service was given the registry by reference, so it goes first, then its bus
        // connection, and the registry is disposed of last.
        mpris.reset();
        QDBusConnection::disconnectFromBus(u"mpris-cast"_s);
        test::await(registry->disposeAsync(), 30s);
    }
};

QTEST_MAIN(TestMprisPlayerctl)
#include "tst_mpris_playerctl.moc"
