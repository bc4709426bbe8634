/*
 * Drives the service from the far end of a D-Bus connection, the way a desktop's media controls
 * would. A test starts a Fixture, puts a playlist, receivers and a session state into the
 * registry, then reads properties, calls methods or runs playerctl against the private bus.
 * Signals travel back over the client connection into a SignalRecorder, which must be connected
 * before the change it should see. Service and client share one thread, so calls have to wait with
 * the event loop running. The URI and track path tests need no bus, because they call static
 * functions of the service.
 */
#include "features/cast_protocols/application/playback_session_notifier.h"
#include "features/cast_protocols/application/playback_session_providers.h"
#include "features/playlist/application/playlist_notifier.h"
#include "features/playlist/application/playlist_notifier_providers.h"
#include "features/playlist/application/thumbnail_service_providers.h"
#include "support/media_clips.h"
#include "support/network_namespace.h"
#include "support/playerctl.h"
#include "support/private_dbus_daemon.h"
#include "support/ui_registry.h"
#include "ui/window/mpris_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
const QString busName = QString::fromLatin1(MprisService::busName);
const QString path = QString::fromLatin1(MprisService::objectPath);
const QString playerInterface = u"org.mpris.MediaPlayer2.Player"_s;

// Receives the signals of the service on the client's own connection.
class SignalRecorder : public QObject
{
    Q_OBJECT
public:
    // One entry per PropertiesChanged signal for the player interface, holding the changed
    // properties with their new values, in order of arrival.
    QList<QVariantMap> changes;
    // Positions in microseconds as they come over the bus, so a jump to 40 s is recorded as
    // 40000000.
    QList<qlonglong> seeks;

public Q_SLOTS:
    // The parameter types must match the SLOT() strings in the connect calls below, since that
    // lookup is by text at run time. The third argument, the names of invalidated properties, is
    // dropped.
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        // PropertiesChanged belongs to the standard Properties interface, which serves all
        // interfaces of an object path. The first argument says whose properties changed, and
        // without this test a change on another interface would add to the counts.
        if (interface == u"org.mpris.MediaPlayer2.Player")
            changes.append(changed);
    }
    void seeked(qlonglong position) { seeks.append(position); }
};

// The service over the window's registry (real notifiers, no network) on a bus of the test's
// own, a client connection beside it, and playerctl — a client this program did not write.
struct Fixture
{
    // Declared first and so destroyed last: the bus still runs while the service and the
    // connections are taken down.
    test::PrivateDbusDaemon daemon;
    test::UiRegistry ui;
    // Null until start() has found the daemon running.
    std::unique_ptr<MprisService> service;
    // A QDBusConnection has no default constructor, so both begin as unconnected placeholders that
    // start() replaces.
    QDBusConnection serviceBus { QString() };
    QDBusConnection clientBus { QString() };
    int raised = 0;
    int quitRequested = 0;

    // Must succeed before anything else of the fixture is used. It returns false when the daemon
    // does not run or the service cannot register, and the tests then print the daemon's error.
    bool start()
    {
        if (!daemon.isRunning())
            return false;
        // Two connection names give two separate connections to the same daemon, so calls and
        // signals really cross the bus between service and client.
        serviceBus = QDBusConnection::connectToBus(daemon.address(), u"mpris-service"_s);
        clientBus = QDBusConnection::connectToBus(daemon.address(), u"mpris-client"_s);
        // The callbacks capture this fixture, so it must stay where it is for as long as the
        // service lives.
        service = std::make_unique<MprisService>(ui.registry(),
            MprisService::Callbacks {
                .raise = [this] { ++raised; },
                .quit = [this] { ++quitRequested; },
            });
        return service->registerOn(serviceBus);
    }

    ~Fixture()
    {
        // The service goes while its connection is still open. The names are then released because
        // Qt keeps connections by name for the whole process: the next fixture would otherwise be
        // handed the old connection, to a daemon that has ended.
        service.reset();
        QDBusConnection::disconnectFromBus(u"mpris-service"_s);
        QDBusConnection::disconnectFromBus(u"mpris-client"_s);
    }

    // Stands in for a report from the receiver. Fields left out of the changes keep their value,
    // so a test can pause with the status alone and leave position and medium as they were.
    void session(CastSessionState::Changes changes)
    {
        PlaybackSessionNotifier& notifier = ui.registry().read(playbackSessionProvider);
        notifier.setState(notifier.state().copyWith(changes));
    }

    // Passes the private daemon's address along, so that playerctl looks for players there and not
    // on the session bus of the desktop running the test.
    QString playerctl(const QStringList& arguments)
    {
        return test::playerctl(daemon.address(), arguments);
    }

    // A method call answered while this event loop runs (a QDBusInterface would introspect
    // with the loop blocked, and the service on this thread could not answer).
    QDBusMessage call(const QString& interface, const QString& method, QVariantList arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(busName, path, interface, method);
        message.setArguments(arguments);
        return clientBus.call(message, QDBus::BlockWithGui);
    }

    // Reads through the standard Get method. An error reply becomes an invalid QVariant, which the
    // conversions in the tests turn into false, zero or an empty string.
    QVariant property(const QString& interface, const QString& name)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            busName, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        call << interface << name;
        // The service answers on this thread: wait with the event loop running.
        const QDBusReply<QDBusVariant> reply = clientBus.call(call, QDBus::BlockWithGui);
        // Get wraps its answer in a D-Bus variant, and this takes out the value inside.
        return reply.isValid() ? reply.value().variant() : QVariant();
    }
};
} // namespace

// The desktop's media controls: what a client reads over the bus, the signals it gets, and the
// URIs it may open.
class TestMprisService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The private bus needs the first program and Fixture::playerctl() the second; both are
        // looked up in the PATH.
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty(), "dbus-daemon missing");
        LUMIVANE_REQUIRE_PREREQUISITE(
            !QStandardPaths::findExecutable(u"playerctl"_s).isEmpty(), "playerctl missing");
    }

    // The art of the track is the picture its playlist row shows, announced when it comes.
    void artIsThePlaylistPicture()
    {
        // The picture is made from the video file itself, so this test needs a real clip and not
        // just an item with a made-up path.
        const test::MediaClips& clips = test::mediaClips();
        QVERIFY2(clips.ready(), qPrintable(clips.error));
        Fixture f;
        QVERIFY2(f.start(), qPrintable(f.daemon.error()));
        SignalRecorder recorder;
        // Connected before the playlist is filled, so the announcement cannot pass before anyone
        // listens.
        QVERIFY(f.clientBus.connect(busName, path, u"org.freedesktop.DBus.Properties"_s,
            u"PropertiesChanged"_s, &recorder,
            SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        MediaItem clip = test::UiRegistry::video(u"clip-1"_s, u"Clip"_s);
        clip.filePath = clips.h264AacMp4;
        clip.duration = 5s;
        clip.videoCodec = u"h264"_s;
        f.ui.setPlaylist({ clip }, clip.id);
        const TvReceiver salon = test::UiRegistry::receiver(u"Salon"_s, u"10.0.0.5"_s);
        f.ui.setReceivers({ salon }, salon.id);
        f.session({ .status = CastPlaybackStatus::playing,
            .position = 1s,
            .duration = 5s,
            .activeMediaId = clip.id });
        ThumbnailService& thumbnails = f.ui.registry().read(thumbnailServiceProvider);
        // The picture is made in the background. The long limit leaves time for a slow machine,
        // and the wait ends as soon as the address is there.
        QTRY_VERIFY_WITH_TIMEOUT(!thumbnails.thumbnailUrlFor(clip.id).isEmpty(), 20000);
        const QString art = thumbnails.thumbnailUrlFor(clip.id).toString();
        QVERIFY(art.startsWith(u"file:///"_s));
        QCOMPARE(f.playerctl({ u"metadata"_s, u"mpris:artUrl"_s }), art);
        // Collects the art address of each Metadata change so far. The nested map arrives as a
        // QDBusArgument, which qdbus_cast unpacks; a change without art adds an empty string.
        const auto toldArt = [&recorder] {
            QStringList told;
            for (const QVariantMap& change : std::as_const(recorder.changes))
                if (change.contains(u"Metadata"_s))
                    told << qdbus_cast<QVariantMap>(change.value(u"Metadata"_s))
                                .value(u"mpris:artUrl"_s)
                                .toString();
            return told;
        };
        // Metadata may be told once without the picture and again with it, so the art may be in
        // any entry and not just the first.
        QTRY_VERIFY(toldArt().contains(art));
    }

    void aClientReadsWhatTheSessionPlays()
    {
        Fixture f;
        QVERIFY2(f.start(), qPrintable(f.daemon.error()));
        // Nothing has been played yet, and a client still gets a proper status.
        QCOMPARE(f.playerctl({ u"status"_s }), u"Stopped"_s);

        // The dot and the underscore check the title clean-up: "The.Big_Movie" has to reach the
        // client as "The Big Movie".
        MediaItem film = test::UiRegistry::video(u"film-1"_s, u"The.Big_Movie"_s);
        film.duration = 90s;
        // The second item is there for CanGoNext further down, which is false with a single one.
        MediaItem other = test::UiRegistry::video(u"film-2"_s, u"Other"_s);
        f.ui.setPlaylist({ film, other });
        const TvReceiver salon = test::UiRegistry::receiver(u"Salon"_s, u"10.0.0.5"_s);
        f.ui.setReceivers({ salon }, salon.id);
        f.session({ .status = CastPlaybackStatus::playing,
            .position = 12s,
            .duration = 90s,
            .volume = 0.4,
            .activeMediaId = film.id });

        QCOMPARE(f.playerctl({ u"status"_s }), u"Playing"_s);
        QCOMPARE(f.playerctl({ u"metadata"_s, u"xesam:title"_s }), u"The Big Movie"_s);
        // MPRIS counts in microseconds: 90 s times 1000000 is 90000000.
        QCOMPARE(f.playerctl({ u"metadata"_s, u"mpris:length"_s }), u"90000000"_s);
        // playerctl quotes an object path.
        QCOMPARE(f.playerctl({ u"metadata"_s, u"mpris:trackid"_s }),
            u"'%1'"_s.arg(MprisService::trackPathOf(film.id).path()));
        // The shown position runs on between the receiver's reports.
        const double position = f.playerctl({ u"position"_s }).toDouble();
        // The session said 12 s and time has passed since, so the value may be a little more. A
        // full second of slack covers the start of the playerctl processes.
        QVERIFY2(position >= 12.0 && position < 13.0, qPrintable(QString::number(position)));
        QCOMPARE(f.playerctl({ u"volume"_s }).toDouble(), 0.4);

        f.session({ .status = CastPlaybackStatus::paused });
        QCOMPARE(f.playerctl({ u"status"_s }), u"Paused"_s);

        QCOMPARE(f.property(u"org.mpris.MediaPlayer2"_s, u"Identity"_s).toString(), u"Lumivane"_s);
        QCOMPARE(f.property(u"org.mpris.MediaPlayer2"_s, u"DesktopEntry"_s).toString(),
            u"net.orvelk.lumivane"_s);
        QCOMPARE(f.property(u"org.mpris.MediaPlayer2"_s, u"SupportedUriSchemes"_s).toStringList(),
            QStringList { u"file"_s });
        QCOMPARE(f.property(playerInterface, u"CanGoNext"_s).toBool(), true);
        QCOMPARE(f.property(playerInterface, u"CanSeek"_s).toBool(), true);
        QCOMPARE(f.property(playerInterface, u"Rate"_s).toDouble(), 1.0);

        // Raise and Quit reach the window and the orderly exit.
        QVERIFY(
            f.call(u"org.mpris.MediaPlayer2"_s, u"Raise"_s).type() != QDBusMessage::ErrorMessage);
        QVERIFY(
            f.call(u"org.mpris.MediaPlayer2"_s, u"Quit"_s).type() != QDBusMessage::ErrorMessage);
        // The calls above prove only that a reply came without an error; the counters prove that
        // each callback ran, and ran once.
        QTRY_COMPARE(f.raised, 1);
        QTRY_COMPARE(f.quitRequested, 1);
    }

    // The last three columns are the expected answers. canPlay also stands for CanPause and
    // canGoNext for CanGoPrevious, as each pair is expected to agree.
    void abilitiesFollowTheRemoteControl_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("withReceiver");
        QTest::addColumn<bool>("seekable");
        QTest::addColumn<bool>("canPlay");
        QTest::addColumn<bool>("canGoNext");
        QTest::addColumn<bool>("canSeek");
        // Without a selected receiver neither playing nor skipping is offered, even with two
        // items. CanSeek stays true because it follows the session's isSeekable flag.
        QTest::newRow("no receiver") << 2 << false << true << false << false << true;
        QTest::newRow("one item") << 1 << true << true << true << false << true;
        QTest::newRow("two items") << 2 << true << true << true << true << true;
        // Differs from "two items" in the seekable flag alone, so just CanSeek may change.
        QTest::newRow("live stream") << 2 << true << false << true << true << false;
    }
    void abilitiesFollowTheRemoteControl()
    {
        Fixture f;
        QVERIFY2(f.start(), qPrintable(f.daemon.error()));
        QList<MediaItem> videos;
        for (int index = 0; index < test::fetch<int>("items"); ++index)
            videos.append(test::UiRegistry::video(u"v%1"_s.arg(index), u"Video %1"_s.arg(index)));
        f.ui.setPlaylist(videos);
        const TvReceiver salon = test::UiRegistry::receiver(u"Salon"_s, u"10.0.0.5"_s);
        // The receiver is listed in both cases; the missing id leaves it unselected.
        f.ui.setReceivers(
            { salon }, test::fetch<bool>("withReceiver") ? std::optional(salon.id) : std::nullopt);
        f.session({ .status = CastPlaybackStatus::playing,
            .position = 1s,
            .duration = 60s,
            .activeMediaId = videos.first().id,
            .isSeekable = test::fetch<bool>("seekable") });

        QCOMPARE(f.property(playerInterface, u"CanPlay"_s).toBool(), test::fetch<bool>("canPlay"));
        QCOMPARE(f.property(playerInterface, u"CanPause"_s).toBool(), test::fetch<bool>("canPlay"));
        QCOMPARE(
            f.property(playerInterface, u"CanGoNext"_s).toBool(), test::fetch<bool>("canGoNext"));
        QCOMPARE(f.property(playerInterface, u"CanGoPrevious"_s).toBool(),
            test::fetch<bool>("canGoNext"));
        QCOMPARE(f.property(playerInterface, u"CanSeek"_s).toBool(), test::fetch<bool>("canSeek"));
        QCOMPARE(f.property(playerInterface, u"CanControl"_s).toBool(), true);
    }

    void changesAreSignalledAndJumpsAreTold()
    {
        Fixture f;
        QVERIFY2(f.start(), qPrintable(f.daemon.error()));
        MediaItem film = test::UiRegistry::video(u"film-1"_s, u"Film"_s);
        film.duration = 60s;
        f.ui.setPlaylist({ film });
        const TvReceiver salon = test::UiRegistry::receiver(u"Salon"_s, u"10.0.0.5"_s);
        f.ui.setReceivers({ salon }, salon.id);
        f.session({ .status = CastPlaybackStatus::playing,
            .position = 1s,
            .duration = 60s,
            .activeMediaId = film.id });

        // Connected after the set-up, so the sizes checked below count from the first pause.
        SignalRecorder recorder;
        QVERIFY(f.clientBus.connect(busName, path, u"org.freedesktop.DBus.Properties"_s,
            u"PropertiesChanged"_s, &recorder,
            SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        QVERIFY(f.clientBus.connect(
            busName, path, playerInterface, u"Seeked"_s, &recorder, SLOT(seeked(qlonglong))));

        // A pause is told with only what changed; the position moving on is never signalled.
        f.session({ .status = CastPlaybackStatus::paused });
        QTRY_COMPARE(recorder.changes.size(), 1);
        QCOMPARE(recorder.changes.first().keys(), QStringList { u"PlaybackStatus"_s });
        QCOMPARE(recorder.changes.first().value(u"PlaybackStatus"_s).toString(), u"Paused"_s);
        f.session({ .status = CastPlaybackStatus::playing });
        QTRY_COMPARE(recorder.changes.size(), 2);
        // From 1 s to 1.5 s is ordinary progress and no jump, so neither signal may follow.
        f.session({ .position = 1500ms });
        // An absence cannot be polled for: a QTRY check would pass at once. The pause gives a
        // wrong signal time to arrive.
        QTest::qWait(200);
        QCOMPARE(recorder.changes.size(), 2);
        QVERIFY(recorder.seeks.isEmpty());

        // The window's seek (a jump in the reports) and a client's own are told by Seeked.
        f.session({ .position = 40s });
        QTRY_COMPARE(recorder.seeks.size(), 1);
        QCOMPARE(recorder.seeks.first(), qlonglong(40'000'000));
        // The position must be a qlonglong, as a plain int literal would be sent as a 32-bit
        // argument and not fit the method's signature. 20000000 microseconds are 20 s, within the
        // 60 s film.
        QVERIFY(
            f.call(playerInterface, u"SetPosition"_s,
                 { QVariant::fromValue(MprisService::trackPathOf(film.id)), qlonglong(20'000'000) })
                .type()
            != QDBusMessage::ErrorMessage);
        QTRY_COMPARE(recorder.seeks.size(), 2);
        QCOMPARE(recorder.seeks.last(), qlonglong(20'000'000));
        // The command also has to reach the session, not just be echoed as a signal.
        QTRY_COMPARE(f.ui.registry().read(playbackSessionProvider).state().position,
            std::chrono::microseconds(20s));
        // A position for another track, or past the end, is ignored.
        f.call(playerInterface, u"SetPosition"_s,
            { QVariant::fromValue(MprisService::trackPathOf(u"other"_s)), qlonglong(5'000'000) });
        // 61 s against a duration of 60 s; the track is the right one, so the range alone decides.
        f.call(playerInterface, u"SetPosition"_s,
            { QVariant::fromValue(MprisService::trackPathOf(film.id)), qlonglong(61'000'000) });
        QTest::qWait(200);
        QCOMPARE(recorder.seeks.size(), 2);
        QCOMPARE(f.ui.registry().read(playbackSessionProvider).state().position,
            std::chrono::microseconds(20s));

        // A new medium changes the metadata.
        MediaItem next = test::UiRegistry::video(u"film-2"_s, u"Next"_s);
        f.ui.setPlaylist({ film, next }, next.id);
        f.session({ .position = 0s, .activeMediaId = next.id, .activeMediaTitle = u"Next"_s });
        QTRY_VERIFY(std::any_of(recorder.changes.cbegin(), recorder.changes.cend(),
            [](const QVariantMap& change) { return change.contains(u"Metadata"_s); }));
    }

    void onlyLocalVideosAreOpened_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("local video") << u"film.mkv"_s << u"file://%1"_s << true;
        QTest::newRow("upper-case extension") << u"FILM.MP4"_s << u"file://%1"_s << true;
        QTest::newRow("not a video") << u"notes.txt"_s << u"file://%1"_s << false;
        QTest::newRow("missing file") << QString() << u"file:///nonexistent/film.mp4"_s << false;
        QTest::newRow("web address") << QString() << u"http://example.invalid/film.mp4"_s << false;
        // The file does exist here under that path, so the host name is the one reason to refuse
        // it.
        QTest::newRow("remote host") << u"film.mkv"_s << u"file://otherhost%1"_s << false;
        QTest::newRow("not a URI") << QString() << u"film.mp4"_s << false;
    }
    void onlyLocalVideosAreOpened()
    {
        QFETCH(QString, name);
        QFETCH(QString, uri);
        QFETCH(bool, accepted);
        QTemporaryDir folder;
        if (!name.isEmpty()) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // One byte is enough: the check accepts such a file, so it does not look at the
            // contents.
            file.write("x");
            uri = uri.arg(file.fileName());
        }
        QCOMPARE(MprisService::localVideoPathOf(uri).has_value(), accepted);
    }

    void openUriAddsTheVideoToThePlaylist()
    {
        Fixture f;
        QVERIFY2(f.start(), qPrintable(f.daemon.error()));
        // Starts from an empty list, so the size below counts the opened videos alone.
        f.ui.setPlaylist({});
        QTemporaryDir folder;
        QFile video(folder.filePath(u"Holiday.mp4"_s));
        QVERIFY(video.open(QIODevice::WriteOnly));
        video.write("not really a video");
        // Closed to flush the contents to disk before another part of the program looks at the
        // file.
        video.close();

        f.playerctl({ u"open"_s, QUrl::fromLocalFile(video.fileName()).toString() });
        f.playerctl({ u"open"_s, u"http://example.invalid/film.mp4"_s });
        const PlaylistNotifier& playlist = f.ui.registry().read(playlistProvider);
        QTRY_COMPARE(playlist.state().items.size(), 1);
        QCOMPARE(playlist.state().items.first().filePath, video.fileName());
        // Gives the refused web address time to turn up as a second item, if it were let through.
        QTest::qWait(200);
        QCOMPARE(playlist.state().items.size(), 1);
    }

    void trackIdsAreValidAndDistinctObjectPaths()
    {
        // Object paths allow ASCII letters, digits and underscores between the slashes. The first
        // id has hyphens and the last a letter outside ASCII. "a_b" and "a-b" would become the
        // same path if a hyphen were simply replaced by an underscore.
        const QStringList ids { u"2f1c6d0e-93b1-4bd4-9d3f-2a7c0c6f4a10"_s, u"a_b"_s, u"a-b"_s,
            u"é"_s };
        QSet<QString> paths;
        for (const QString& id : ids) {
            const QDBusObjectPath track = MprisService::trackPathOf(id);
            // QDBusObjectPath empties itself when given an invalid path, so a path that is not
            // empty is a valid one.
            QVERIFY2(!track.path().isEmpty(), qPrintable(id));
            paths.insert(track.path());
        }
        // A set drops duplicates: four ids must leave four paths.
        QCOMPARE(paths.size(), ids.size());
        QCOMPARE(MprisService::trackPathOf(std::nullopt).path(),
            QString::fromLatin1(MprisService::noTrackPath));
    }
};

// The classes with Q_OBJECT are defined in this source file, so their generated moc code has to be
// included after them.
QTEST_MAIN(TestMprisService)
#include "tst_mpris_service.moc"
