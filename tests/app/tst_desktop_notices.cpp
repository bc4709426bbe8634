/*
 * Checks which desktop notifications come out of changes to the session, playlist and discovery
 * states, and with what text. A test publishes a state through a Notifier, DesktopNotices decides
 * whether it is news, and DesktopNotificationService sends a Notify call over a private D-Bus
 * daemon to a recorder that plays the server. The daemon, the recorder and its id counter are
 * shared by all tests, while init() clears only the recorded calls. Replies arrive through the
 * event loop, so tests wait for callFinished before they look at the calls.
 */
#include "app/desktop_notices.h"
#include "core/lifecycle/desktop_notification_service.h"

#include "support/private_dbus_daemon.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Stands in for the desktop's notification server: records each Notify call and hands out
// ids as a server does (a replaced bubble keeps its id).
class NotificationsRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The fields stand in the order in which Notify fills them by position, so reordering them
    // means changing that initialiser too.
    struct Call
    {
        QString appName;
        uint replacesId;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
        int expireTimeout;
    };
    QList<Call> calls;

public Q_SLOTS:
    // The slot's name and parameter types make up the D-Bus method that clients call, so changing
    // either would leave their calls unanswered.
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
        const QString& summary, const QString& body, const QStringList& /*actions*/,
        const QVariantMap& hints, int expireTimeout)
    {
        calls << Call { appName, replacesId, icon, summary, body, hints, expireTimeout };
        return replacesId != 0 ? replacesId : ++_nextId;
    }

private:
    // Incremented before use, so the first new bubble gets id 7, the number the tests expect. It
    // is not reset between tests, so an earlier test that opened a bubble would shift that number.
    uint _nextId = 6;
};

// Every receiver made here has the same id and host. A test that needs two distinct ones must
// change the id itself.
TvReceiver receiver(const QString& name)
{
    TvReceiver tv;
    tv.id = u"dlna-10.0.0.9-49152"_s;
    tv.name = name;
    tv.host = u"10.0.0.9"_s;
    tv.port = 49152;
    tv.protocol = CastProtocolType::dlna;
    return tv;
}

MediaItem item(const QString& id)
{
    MediaItem media;
    media.id = id;
    media.filePath = u"/videos/"_s + id + u".mp4"_s;
    media.title = id;
    return media;
}

} // namespace

class TestDesktopNotices : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::PrivateDbusDaemon> _daemon;
    std::unique_ptr<NotificationsRecorder> _server;
    // QDBusConnection has no default constructor. An empty name gives an unconnected object until
    // initTestCase opens the real one.
    QDBusConnection _serverBus { QString() };

    // Members are built in this order and destroyed in reverse, so notices comes last, after
    // everything it is given. Its two callbacks capture this, so a Fixture must stay where it was
    // made. They read attended and language when called, which lets a test change both midway.
    struct Fixture
    {
        Notifier<CastSessionState> session { CastSessionState {} };
        Notifier<PlaylistState> playlist { PlaylistState {} };
        Notifier<DiscoveryState> discovery { DiscoveryState {} };
        bool attended = false;
        QString language = u"en"_s;
        DesktopNotificationService service;
        DesktopNotices notices { DesktopNotices::Sources { session, playlist, discovery,
                                     [this] { return attended; }, [this] { return language; } },
            service };
    };

private Q_SLOTS:
    void initTestCase()
    {
        _daemon = std::make_unique<test::PrivateDbusDaemon>();
        QVERIFY2(_daemon->isRunning(), qPrintable(_daemon->error()));
        // Set before the session bus is first used in this process, because Qt opens that
        // connection once and keeps it. The notifications then go to the private daemon and not to
        // the desktop of whoever runs the test.
        qputenv("DBUS_SESSION_BUS_ADDRESS", _daemon->address().toUtf8());
        _server = std::make_unique<NotificationsRecorder>();
        _serverBus = QDBusConnection::connectToBus(_daemon->address(), u"test-notifications"_s);
        // The object is exported before the name is claimed, so nobody can find the name without a
        // Notify method behind it.
        QVERIFY(_serverBus.registerObject(
            u"/org/freedesktop/Notifications"_s, _server.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(_serverBus.registerService(u"org.freedesktop.Notifications"_s));
    }

    void init() { _server->calls.clear(); }

    void cleanupTestCase()
    {
        // The connection is given up first, while the daemon still runs and the recorder still
        // exists, so no call can be delivered to a deleted object.
        _serverBus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(u"test-notifications"_s);
        _server.reset();
        _daemon.reset();
    }

    void eventsAreToldInTheInterfaceLanguageAndReplaceEachOther()
    {
        Fixture f;
        f.language = u"fr"_s;
        // Created before the first state change, so that no reply can be missed.
        QSignalSpy answered(&f.service, &DesktopNotificationService::callFinished);

        // The first television while none is chosen.
        f.discovery.setState(
            f.discovery.state().copyWith({ .receivers = QList { receiver(u"Salon"_s) } }));
        QVERIFY(answered.wait(5000));
        QCOMPARE(_server->calls.size(), 1);
        const NotificationsRecorder::Call first = _server->calls.first();
        QCOMPARE(first.appName, u"Lumivane"_s);
        QCOMPARE(first.replacesId, 0u);
        QCOMPARE(first.icon, u"net.orvelk.lumivane"_s);
        QCOMPARE(first.hints.value(u"desktop-entry"_s).toString(), u"net.orvelk.lumivane"_s);
        QCOMPARE(first.summary, u"TV détectée"_s);
        QCOMPARE(first.body,
            u"Salon est prête : choisissez-la dans Lumivane pour lancer la diffusion."_s);
        // -1 leaves the display time to the notification server.
        QCOMPARE(first.expireTimeout, -1);

        // A second television is no news.
        QList<TvReceiver> two { receiver(u"Salon"_s), receiver(u"Chambre"_s) };
        // Without its own id the second entry would pass for the first television listed twice.
        two[1].id = u"dlna-10.0.0.10-49152"_s;
        // There is no wait here. If this did send something, the count after the next event would
        // be 3 and not 2.
        f.discovery.setState(f.discovery.state().copyWith({ .receivers = two }));

        // A failed cast, told once although the state is published again.
        f.session.setState(f.session.state().copyWith(
            { .status = CastPlaybackStatus::error, .errorCode = CastErrorCode::tvUnreachable }));
        // Only the position changes while the error stays, as in a routine progress update.
        f.session.setState(f.session.state().copyWith({ .position = 0us }));
        QVERIFY(answered.wait(5000));
        QCOMPARE(_server->calls.size(), 2);
        // 7 is the id returned for the first bubble, so the new text takes its place and does not
        // stack up beside it.
        QCOMPARE(_server->calls[1].replacesId, 7u);
        QCOMPARE(_server->calls[1].summary, u"Impossible de lire cette vidéo sur la TV"_s);
        QCOMPARE(_server->calls[1].body,
            u"Impossible de joindre votre TV. Vérifiez qu'elle est allumée et connectée au même "
            u"Wi-Fi."_s);

        // The end of the playlist: the last item finished.
        f.language = u"de"_s;
        f.playlist.setState(
            f.playlist.state().copyWith({ .items = QList { item(u"a"_s), item(u"b"_s) } }));
        f.session.setState(f.session.state().copyWith({ .status = CastPlaybackStatus::playing,
            .activeMediaId = u"a"_s,
            .clearError = true }));
        // Item a has a successor in the list, so its end is silent. Only the end of b completes
        // the playlist.
        f.session.setState(f.session.state().copyWith({ .status = CastPlaybackStatus::finished }));
        f.session.setState(f.session.state().copyWith(
            { .status = CastPlaybackStatus::playing, .activeMediaId = u"b"_s }));
        f.session.setState(f.session.state().copyWith({ .status = CastPlaybackStatus::finished }));
        QVERIFY(answered.wait(5000));
        // Leaves time for a surplus notification to arrive before the calls are counted.
        QTest::qWait(100);
        QCOMPARE(_server->calls.size(), 3);
        QCOMPARE(_server->calls[2].replacesId, 7u);
        QCOMPARE(_server->calls[2].summary, u"Wiedergabe beendet"_s);
        QCOMPARE(_server->calls[2].body, u"Alle Videos deiner Liste wurden abgespielt."_s);
    }

    void nothingIsSentWhileTheWindowHasAttentionOrAReceiverIsChosen()
    {
        Fixture f;
        f.attended = true;
        f.session.setState(f.session.state().copyWith(
            { .status = CastPlaybackStatus::error, .errorCode = CastErrorCode::tvTimeout }));
        f.attended = false;
        // The selected id x matches no receiver in the list. That a choice is set is enough to
        // keep the notice back.
        DiscoveryState chosen = f.discovery.state().copyWith(
            { .receivers = QList { receiver(u"Salon"_s) }, .selectedReceiverId = u"x"_s });
        f.discovery.setState(chosen);
        // With nothing expected there is no signal to wait for, so a fixed pause gives a wrongly
        // sent call time to show up.
        QTest::qWait(300);
        QVERIFY(_server->calls.isEmpty());
    }

    void missingServerOrBusIsSwallowed()
    {
        DesktopNotificationService::Options options;
        // A connection name that was never opened yields a disconnected QDBusConnection, which
        // stands for a desktop without a session bus.
        options.sessionBus = [] { return QDBusConnection(u"never connected"_s); };
        DesktopNotificationService noBus(options);
        noBus.notify(u"a"_s, u"b"_s);
        QVERIFY(!noBus.lastNotificationId());

        // A bus without a notification server: the call fails, nothing is remembered.
        const QString address = _daemon->address();
        // Only the name is released. The bus still works, so the call goes out and comes back as
        // an error.
        _serverBus.unregisterService(u"org.freedesktop.Notifications"_s);
        DesktopNotificationService noServer;
        QSignalSpy answered(&noServer, &DesktopNotificationService::callFinished);
        noServer.notify(u"a"_s, u"b"_s);
        // callFinished is emitted for a failed call as well, so the wait ends without a server.
        QVERIFY(answered.wait(5000));
        QVERIFY(!noServer.lastNotificationId());
        // Claims the name again, so that a test added after this one finds the server in place.
        QVERIFY(_serverBus.registerService(u"org.freedesktop.Notifications"_s));
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotices)
#include "tst_desktop_notices.moc"
