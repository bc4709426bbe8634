/*
 * Drives the root app state with a fake window, a fake tray and a playlist session held in memory,
 * and compares the calls the fakes recorded with the order expected. Apart from the window
 * preparation test, the tests build a Fixture, get a started state from makeState, then act
 * through signals or by awaiting its tasks. Work begun by a signal is still running when the emit
 * returns, so those tests poll for the result, while awaited tasks can be checked at once. The
 * fixture is declared before the state, so the fakes outlive the object that points to them.
 */
#include "app/lumivane_app_state.h"
#include "core/lifecycle/desktop_shell_providers.h"
#include "core/lifecycle/desktop_shell_service.h"
#include "core/lifecycle/open_files_channel.h"
#include "core/registry/service_registry.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "features/media_server/application/server_providers.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "features/playlist/data/playlist_providers.h"
#include "features/streaming_engine/application/hls_pipeline_manager_providers.h"
#include "features/streaming_engine/application/streaming_engine_providers.h"
#include "support/await.h"
#include "support/fake_shell.h"
#include "support/media_clips.h"
#include "support/memory_playlist.h"

#include <QCoroTimer>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Registers the enum as a metatype so that it can be a column of a data table. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(CastPlaybackStatus)

namespace {

using test::FakeTray;
using test::FakeWindow;

// One exit step that only leaves marks: "+" when it starts and "-" when it ends. Steps that
// overlapped would show as "session+", "pipeline+" before "session-", and a failing step leaves
// its "+" without a "-". The name is taken by value because the coroutine still needs it after the
// sleep; the log is a pointer and must outlive the task.
QCoro::Task<> recordedStep(QStringList* log, QString name, bool fail)
{
    log->append(name + u"+"_s);
    // A real suspension: steps that never yielded would look sequential even if the caller had
    // started them all together.
    co_await QCoro::sleepFor(5ms);
    if (fail)
        throw std::runtime_error("step failed");
    log->append(name + u"-"_s);
}

// A registry whose playback session reads a playlist in memory (no discovery, no multicast).
struct Fixture
{
    // Declared ahead of the registry, so the folder is removed only after the registry has been
    // destroyed.
    QTemporaryDir dir;
    ServiceRegistry registry;
    test::MemoryPlaylist playlist;
    // The session dependencies get its address. No test here gives it a value.
    std::optional<TvReceiver> receiver;
    FakeWindow window;
    FakeTray tray;
    OpenFilesChannel channel;
    QStringList steps;
    // Compared when a step runs, not when it is built, so it only has to be set before the cleanup
    // starts.
    QString failingStep;

    Fixture()
    {
        // The factories run when a provider is first read, not here, so a test that never touches
        // the session never builds one. They capture this, so a Fixture must stay where it was
        // made.
        registry.overrideWith(playbackSessionProvider, [this](ServiceRegistry& r) {
            return std::make_unique<PlaybackSessionNotifier>(test::sessionDependencies(
                r.read(localHttpServerProvider), r.read(hlsPipelineManagerProvider),
                r.read(mediaBackendProvider), playlist, &receiver));
        });
        // Keeps the saved playlist in the temporary folder instead of the user's own data.
        registry.overrideWith(playlistRepositoryProvider,
            [this](ServiceRegistry&) { return std::make_unique<PlaylistRepository>(dir.path()); });
    }

    LumivaneAppState::ExitSteps recordingSteps()
    {
        // The outer lambda binds a name and returns the callable that a cleanup invokes. That
        // callable is no coroutine itself: it hands its values to recordedStep and returns the
        // task, so its captures are not needed once the call is over.
        auto step = [this](QString name) {
            return [this, name] { return recordedStep(&steps, name, name == failingStep); };
        };
        return { step(u"session"_s), step(u"pipeline"_s), step(u"storage"_s), step(u"server"_s) };
    }

    // Returns a state whose initState() has already run, so start-up work such as tray setup may
    // still be under way. The window, tray and channel are passed as pointers into this fixture.
    // The empty quit callback keeps a finished shutdown from ending the test program, and withTray
    // = false passes a null tray.
    std::unique_ptr<LumivaneAppState> makeState(QStringList arguments = {}, bool withTray = true)
    {
        auto state = std::make_unique<LumivaneAppState>(registry, arguments,
            LumivaneAppState::Platform { .window = &window,
                .tray = withTray ? &tray : nullptr,
                .channel = &channel,
                .trayIconPath = u"/icons/tray_icon.png"_s,
                .quit = [] {},
                .watchTerminationSignals = false },
            recordingSteps());
        state->initState();
        return state;
    }

    // Reading the provider creates the session if there was none, so this call also decides
    // whether a session exists at all. Only the status is replaced; the rest of the state is
    // copied.
    void setStatus(CastPlaybackStatus status)
    {
        PlaybackSessionNotifier& session = registry.read(playbackSessionProvider);
        session.setState(session.state().copyWith({ .status = status }));
    }
};

// The log of one full cleanup: each step ends before the next begins.
const QStringList allSteps { u"session+"_s, u"session-"_s, u"pipeline+"_s, u"pipeline-"_s,
    u"storage+"_s, u"storage-"_s, u"server+"_s, u"server-"_s };

} // namespace

// The root state: how the window, the tray and opened files reach the session and the
// playlist, and the orderly stop before the program ends.
class TestLumivaneAppState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowIsPreparedBeforeAnything()
    {
        FakeWindow window;
        test::await(DesktopShellService::ensureWindowInitialized(window));
        // The order counts: size, colour and close interception are in place before the window
        // becomes visible, and focus comes after show.
        QCOMPARE(window.calls,
            (QStringList { u"prepare 780x620 min 460x420 Lumivane #ff0b0e14"_s, u"preventClose"_s,
                u"show"_s, u"focus"_s }));
    }

    void cleanupRunsItsFourStepsOneAfterTheOther()
    {
        Fixture f;
        auto state = f.makeState();
        test::await(state->_cleanupBeforeExit());
        QCOMPARE(f.steps, allSteps);
    }

    void failingPipelineStopSkipsTheRestAndReachesTheCaller()
    {
        Fixture f;
        f.failingStep = u"pipeline"_s;
        auto state = f.makeState();
        // The error passes through the awaited task to the caller, who has to handle it.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(state->_cleanupBeforeExit()));
        // The pipeline step throws after its sleep, so it has a "+" but no "-", and storage and
        // server never start.
        QCOMPARE(f.steps, (QStringList { u"session+"_s, u"session-"_s, u"pipeline+"_s }));
    }

    void endOfEventLoopWithoutAStopRunsOne()
    {
        Fixture f;
        auto state = f.makeState();
        // What QCoreApplication emits once its loop has ended for a reason of its own.
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
        // Compared without polling: the loop is over when this signal comes, so its handler has to
        // finish all the steps before it returns.
        QCOMPARE(f.steps, allSteps);
        test::await(state->_cleanupBeforeExit());
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
        // Three triggers but only two runs, 2 * 8 = 16 entries: the explicit cleanup and the
        // second signal add one run between them.
        QCOMPARE(f.steps.size(), 2 * allSteps.size());
    }

    // The line runs between a cast under way and none: connecting and paused already count as
    // casting, while finished and error do not.
    void closeRequest_data()
    {
        QTest::addColumn<CastPlaybackStatus>("status");
        QTest::addColumn<bool>("hides");
        QTest::newRow("idle") << CastPlaybackStatus::idle << false;
        QTest::newRow("finished") << CastPlaybackStatus::finished << false;
        QTest::newRow("error") << CastPlaybackStatus::error << false;
        QTest::newRow("connecting") << CastPlaybackStatus::connecting << true;
        QTest::newRow("buffering") << CastPlaybackStatus::buffering << true;
        QTest::newRow("playing") << CastPlaybackStatus::playing << true;
        QTest::newRow("paused") << CastPlaybackStatus::paused << true;
    }

    // Closing while a cast runs hides to the tray; otherwise it stops everything and ends.
    void closeRequest()
    {
        QFETCH(CastPlaybackStatus, status);
        QFETCH(bool, hides);
        Fixture f;
        auto state = f.makeState();
        f.setStatus(status);
        Q_EMIT f.window.closeRequested();
        if (hides) {
            // value(0) gives an empty string while nothing has been recorded yet, so polling never
            // indexes an empty list.
            QTRY_COMPARE(f.window.calls.value(0), u"hide"_s);
            // Something that must not happen cannot be polled for. The wait is longer than the
            // four 5 ms sleeps of a cleanup, so one started by mistake would show in the log.
            QTest::qWait(30);
            QCOMPARE(f.window.calls, QStringList { u"hide"_s });
            QVERIFY(f.steps.isEmpty());
        } else {
            // The window was told to refuse closing, so that is lifted before it is destroyed.
            QTRY_COMPARE(f.window.calls, (QStringList { u"allowClose"_s, u"destroy"_s }));
            // No second wait: the whole cleanup has to be over by the time the window is
            // destroyed.
            QCOMPARE(f.steps, allSteps);
        }
    }

    // No tray to come back from (none on this desktop, or the icon refused): closing while a
    // cast runs minimises the window instead of hiding it out of reach.
    void closeWithoutATrayMinimisesWhileCasting_data()
    {
        // Two ways to have no usable tray: a null pointer, or a tray that is there but turns the
        // icon down.
        QTest::addColumn<bool>("withTray");
        QTest::newRow("no tray") << false;
        QTest::newRow("tray refused the icon") << true;
    }

    void closeWithoutATrayMinimisesWhileCasting()
    {
        QFETCH(bool, withTray);
        Fixture f;
        // Set before makeState, which starts the tray setup. It has no effect in the row without a
        // tray.
        f.tray.refuseIcon = true;
        auto state = f.makeState({}, withTray);
        f.setStatus(CastPlaybackStatus::playing);
        Q_EMIT f.window.closeRequested();
        QTRY_COMPARE(f.window.calls.value(0), u"minimize"_s);
        QTest::qWait(30);
        QCOMPARE(f.window.calls, QStringList { u"minimize"_s });
        QVERIFY(f.steps.isEmpty());
    }

    void closeWithoutAnySessionQuits()
    {
        Fixture f;
        auto state = f.makeState();
        Q_EMIT f.window.closeRequested();
        QTRY_COMPARE(f.window.calls, (QStringList { u"allowClose"_s, u"destroy"_s }));
        // No status was set, so nothing built the session; the close handler must look for one
        // without creating it.
        QVERIFY(!f.registry.contains(playbackSessionProvider));
    }

    void trayQuitDuringCastStopsEverythingBeforeTheWindowGoes()
    {
        Fixture f;
        auto state = f.makeState();
        f.setStatus(CastPlaybackStatus::playing);
        Q_EMIT f.tray.menuItemClicked(u"quit"_s);
        QTRY_VERIFY(f.window.calls.contains(u"destroy"_s));
        // Checked without waiting, because a destroyed window implies that the four steps have
        // ended.
        QCOMPARE(f.steps, allSteps);
    }

    void trayShowHideFollowsVisibility()
    {
        Fixture f;
        auto state = f.makeState();
        f.setStatus(CastPlaybackStatus::playing);
        // Awaiting the handler directly, instead of emitting the tray signal, makes each result
        // ready to compare.
        test::await(state->desktopShell()->onTrayMenuItemClick(u"show_hide"_s));
        QCOMPARE(f.window.calls, QStringList { u"hide"_s });
        test::await(state->desktopShell()->onTrayMenuItemClick(u"show_hide"_s));
        QCOMPARE(f.window.calls, (QStringList { u"hide"_s, u"show"_s, u"focus"_s }));
        test::await(state->desktopShell()->onTrayMenuItemClick(u"unknown"_s));
        // An unknown key is ignored, so the count stays at the three calls made so far.
        QCOMPARE(f.window.calls.size(), 3);
    }

    void attachInstallsTrayOnceAndClicksOpenTheMenu()
    {
        Fixture f;
        auto state = f.makeState();
        // The setup started by initState() runs asynchronously, hence the polling.
        QTRY_COMPARE(f.tray.calls,
            (QStringList { u"icon /icons/tray_icon.png"_s, u"tooltip Lumivane"_s, u"menu"_s }));
        QStringList keys;
        for (const TrayMenuItem& item : f.tray.menu)
            keys << (item.isSeparator ? u"-"_s : item.key + u"="_s + item.label);
        QCOMPARE(keys,
            (QStringList { u"show_hide=Afficher / Masquer Lumivane"_s, u"-"_s,
                u"play_pause=Lecture / Pause"_s, u"stop=Arrêter la diffusion"_s, u"-"_s,
                u"compact=Basculer en mode compact"_s, u"-"_s, u"quit=Quitter Lumivane"_s }));
        // A second attach must change nothing: the menu count below stays at 1, and a doubled
        // signal connection would open more than two popups.
        test::await(state->desktopShell()->attach());
        Q_EMIT f.tray.mouseDown(Qt::LeftButton);
        Q_EMIT f.tray.mouseDown(Qt::RightButton);
        Q_EMIT f.tray.mouseDown(Qt::MiddleButton);
        // Left and right clicks open the menu, the middle button does not: three presses, two
        // popups.
        QCOMPARE(f.tray.calls.count(u"popup"_s), 2);
        QCOMPARE(f.tray.calls.count(u"menu"_s), 1);

        state->dispose();
        QTRY_COMPARE(f.tray.calls.last(), u"destroy"_s);
        // After dispose a click must no longer reach the service, so the popup count stays at 2.
        Q_EMIT f.tray.mouseDown(Qt::LeftButton);
        QCOMPARE(f.tray.calls.count(u"popup"_s), 2);
    }

    void refusedTrayIconSkipsTheRestWithoutError()
    {
        Fixture f;
        f.tray.refuseIcon = true;
        auto state = f.makeState();
        QTest::qWait(20);
        QVERIFY(f.tray.calls.isEmpty());
        // A refused icon still counts as attached, so window calls such as bringToFront keep
        // working. Only the tooltip and the menu are left out.
        QVERIFY(state->desktopShell()->isAttached());
        test::await(state->desktopShell()->bringToFront());
        QCOMPARE(f.window.calls, (QStringList { u"show"_s, u"focus"_s }));
    }

    void compactToggleTwiceReturnsToNormalSize()
    {
        Fixture f;
        auto state = f.makeState({}, false);
        // A size that is neither the compact nor the normal one shows which size comes back:
        // leaving compact mode gives normalSize, not the 1000x900 from before.
        f.window.size = QSize(1000, 900); // dragged by the user
        test::await(state->_toggleCompactMode());
        QCOMPARE(f.registry.read(compactModeProvider).value(), true);
        QCOMPARE(f.window.size, DesktopShellService::compactSize);
        QVERIFY(f.window.onTop);
        Q_EMIT f.tray.menuItemClicked(u"compact"_s); // no tray attached: nothing happens
        test::await(state->_toggleCompactMode());
        QCOMPARE(f.registry.read(compactModeProvider).value(), false);
        QCOMPARE(f.window.size, DesktopShellService::normalSize);
        QVERIFY(!f.window.onTop);
    }

    void launchFilesReachThePlaylistSelectedAndBringTheWindowForward()
    {
        QString error;
        const std::optional<QString> clip = test::makeClip(u"opened.mp4"_s,
            { u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=160x120:rate=10:duration=1"_s,
                u"-pix_fmt"_s, u"yuv420p"_s },
            &error);
        QVERIFY2(clip, qPrintable(error));
        Fixture f;
        // Three arguments, one item: the option is dropped and the path with no file behind it is
        // not added.
        auto state = f.makeState({ u"--verbose"_s, *clip, u"/no/such/file.mp4"_s });
        PlaylistNotifier& playlist = f.registry.read(playlistProvider);
        // The checks below do not wait, so the file must already be in the list and selected when
        // the window gets the focus.
        QTRY_VERIFY_WITH_TIMEOUT(f.window.calls.contains(u"focus"_s), 20000);
        QCOMPARE(playlist.state().items.size(), 1);
        QCOMPARE(playlist.state().items.first().filePath, *clip);
        QCOMPARE(playlist.state().activeItemId,
            std::optional<QString>(playlist.state().items.first().id));
        // The playlist probes the new item in the background: let it finish before the
        // registry goes.
        QTRY_VERIFY_WITH_TIMEOUT(playlist.state().items.first().duration.has_value(), 20000);
        // The duration can be set before the probe task has fully returned, so it gets a little
        // more time.
        QTest::qWait(50);
    }

    // `lumivane FOLDER`: the videos under it, in name order, the first one selected.
    void launchFolderAddsTheVideosUnderIt()
    {
        QTemporaryDir folder;
        // Written out of order on purpose. Plain text order would put "Part 10" before "Part 9",
        // as "1" sorts before "9"; the expected titles need the numbers compared as numbers. The
        // image is skipped.
        for (const QString& name : { u"Part 10.mkv"_s, u"Part 9.mp4"_s, u"cover.jpg"_s }) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        Fixture f;
        auto state = f.makeState({ folder.path() });
        PlaylistNotifier& playlist = f.registry.read(playlistProvider);
        QTRY_VERIFY_WITH_TIMEOUT(f.window.calls.contains(u"focus"_s), 20000);
        QStringList titles;
        for (const MediaItem& item : playlist.state().items)
            titles << item.title;
        QCOMPARE(titles, (QStringList { u"Part 9"_s, u"Part 10"_s }));
        QCOMPARE(playlist.state().activeItemId,
            std::optional<QString>(playlist.state().items.first().id));
        // Empty files: their probes fail at once; let them end before the registry goes.
        QTRY_VERIFY_WITH_TIMEOUT(
            playlist.runningProbeCount() == 0 && playlist.queuedProbeCount() == 0, 20000);
    }
};

// Creates a QCoreApplication, which the timers, the polling and the aboutToQuit test need, but no
// GUI, since the window and tray are fakes.
QTEST_GUILESS_MAIN(TestLumivaneAppState)
#include "tst_lumivane_app_state.moc"
