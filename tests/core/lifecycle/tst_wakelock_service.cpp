/*
 * Runs WakelockService against two private D-Bus daemons, one as session bus and one as system
 * bus, and checks which calls arrive and when the locks are given back. initTestCase has to point
 * the bus addresses at those daemons before the process first uses a bus, because Qt keeps the
 * connections it opens. Each test then registers recorder objects through _registerServices,
 * drives the service and compares the recorded calls with the number of pipes still held open. The
 * daemons live for the whole run, while cleanup drops recorders and registrations after each test.
 */
#include "core/lifecycle/background_providers.h"
#include "core/lifecycle/wakelock_service.h"

#include "support/await.h"
#include "support/private_dbus_daemon.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <memory>

#include <poll.h>
#include <unistd.h>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString screenSaverName = u"org.freedesktop.ScreenSaver"_s;
const QString login1Name = u"org.freedesktop.login1"_s;

// Stands in for the desktop's screen saver: records each call and hands out cookies. When
// `answer` is false, calls are held unanswered until answerHeldCalls().
class ScreenSaverRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
    bool answer = true;

    // Cookies come from the same counter as immediate answers, so the first held call is given 41.
    // The bus passed in should be the connection the object is registered on, since the caller
    // waits for a reply from the peer it called.
    void answerHeldCalls(const QDBusConnection& bus)
    {
        for (const QDBusMessage& call : std::as_const(_held))
            bus.send(call.createReply(QVariant::fromValue(++_nextCookie)));
        // Emptied so that a later call cannot answer the same message twice.
        _held.clear();
    }

public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason, const QDBusMessage& message)
    {
        // Recorded before the check of `answer`, so a test can see that a call has arrived even
        // while it is held.
        calls << u"Inhibit %1 (%2)"_s.arg(application, reason);
        if (!answer) {
            // Tells QtDBus not to send a reply when the slot returns, so the 0 below never reaches
            // the caller.
            message.setDelayedReply(true);
            _held << message;
            return 0;
        }
        return ++_nextCookie;
    }
    void UnInhibit(uint cookie) { calls << u"UnInhibit %1"_s.arg(cookie); }

private:
    // Incremented before use: the first cookie is 41, which is where the "UnInhibit 41" expected
    // by the tests comes from.
    uint _nextCookie = 40;
    QList<QDBusMessage> _held;
};

// Stands in for systemd-logind: each Inhibit returns the write end of a fresh pipe, so the
// test sees when the caller closes its descriptor (the read end reports a hang-up).
class Login1Recorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~Login1Recorder() override
    {
        for (int fd : std::as_const(_readEnds))
            ::close(fd);
    }

    QStringList calls;

    // Inhibitors handed out whose descriptor the caller still holds.
    int heldInhibitors() const
    {
        int held = 0;
        for (int fd : _readEnds) {
            // Nothing is ever written to these pipes, so a poll without waiting returns 0 as long
            // as a write end is open. Once the last write end closes, poll reports the hang-up and
            // returns 1, even though only POLLIN was asked for.
            pollfd entry { fd, POLLIN, 0 };
            if (::poll(&entry, 1, 0) == 0)
                ++held;
        }
        return held;
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(
        const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        calls << u"Inhibit %1 %2 (%3) %4"_s.arg(what, who, why, mode);
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        _readEnds << ends[0];
        // Because the object holds its own copy, the original write end must be closed here. Left
        // open, it would keep the pipe alive in this process and heldInhibitors() would never see
        // the caller let go.
        QDBusUnixFileDescriptor descriptor(ends[1]); // a duplicate
        ::close(ends[1]);
        return descriptor;
    }

private:
    QList<int> _readEnds;
};

// One of the services above, registered under its well-known name on a bus.
class RegisteredService
{
public:
    RegisteredService(const QString& address, const QString& connectionName,
        const QString& serviceName, const QString& path, QObject* object)
        : _bus(QDBusConnection::connectToBus(address, connectionName))
        , _connectionName(connectionName)
    {
        // The object is exported before the name is claimed, so a caller who finds the name also
        // finds the object. If the export fails, the name is not requested.
        _registered = _bus.registerObject(path, object, QDBusConnection::ExportAllSlots)
            && _bus.registerService(serviceName);
    }
    ~RegisteredService()
    {
        // This copy has to go first: a connection stays open while a QDBusConnection still refers
        // to it, and disconnectFromBus only drops the named entry.
        _bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(_connectionName);
    }
    bool isRegistered() const { return _registered; }
    const QDBusConnection& bus() const { return _bus; }

private:
    QDBusConnection _bus;
    QString _connectionName;
    bool _registered = false;
};

const QString inhibitCall = u"Inhibit Lumivane (Casting a video to a TV)"_s;
const QString sleepInhibitCall = u"Inhibit sleep:idle Lumivane (Casting a video to a TV) block"_s;

} // namespace

class TestWakelockService : public QObject
{
    Q_OBJECT

private:
    // Both recorders are created even when they are not registered, so tests can read their calls
    // and held inhibitors without checking for null.
    void _registerServices(bool screenSaver = true, bool login1 = true)
    {
        _screenSaver = std::make_unique<ScreenSaverRecorder>();
        _login1 = std::make_unique<Login1Recorder>();
        if (screenSaver) {
            _screenSaverRegistration = std::make_unique<RegisteredService>(
                _sessionDaemon->address(), u"test-screensaver"_s, screenSaverName,
                u"/org/freedesktop/ScreenSaver"_s, _screenSaver.get());
            QVERIFY(_screenSaverRegistration->isRegistered());
        }
        if (login1) {
            _login1Registration = std::make_unique<RegisteredService>(_systemDaemon->address(),
                u"test-login1"_s, login1Name, u"/org/freedesktop/login1"_s, _login1.get());
            QVERIFY(_login1Registration->isRegistered());
        }
    }

    // Members are destroyed in reverse order, so registrations go before the recorders they
    // export, and the daemons go last.
    std::unique_ptr<test::PrivateDbusDaemon> _sessionDaemon;
    std::unique_ptr<test::PrivateDbusDaemon> _systemDaemon;
    std::unique_ptr<ScreenSaverRecorder> _screenSaver;
    std::unique_ptr<Login1Recorder> _login1;
    std::unique_ptr<RegisteredService> _screenSaverRegistration;
    std::unique_ptr<RegisteredService> _login1Registration;

private Q_SLOTS:
    void initTestCase()
    {
        _sessionDaemon = std::make_unique<test::PrivateDbusDaemon>();
        _systemDaemon = std::make_unique<test::PrivateDbusDaemon>();
        QVERIFY2(_sessionDaemon->isRunning(), qPrintable(_sessionDaemon->error()));
        QVERIFY2(_systemDaemon->isRunning(), qPrintable(_systemDaemon->error()));
        // Before any use of the process's buses: the service under test finds ours.
        qputenv("DBUS_SESSION_BUS_ADDRESS", _sessionDaemon->address().toUtf8());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", _systemDaemon->address().toUtf8());
        // Opens both connections now, while the addresses are known to be ours. The system bus
        // must also pass file descriptors, because logind's lock is one.
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(QDBusConnection::systemBus().connectionCapabilities()
            & QDBusConnection::UnixFileDescriptorPassing);
    }

    void cleanup()
    {
        // Registrations go first, so the names leave the bus before the objects behind them are
        // destroyed.
        _screenSaverRegistration.reset();
        _login1Registration.reset();
        _screenSaver.reset();
        _login1.reset();
    }

    void cleanupTestCase()
    {
        _sessionDaemon.reset();
        _systemDaemon.reset();
    }

    void lockIsAskedOnceAndReleasedOnBothBuses()
    {
        _registerServices();
        WakelockService service;
        QVERIFY(!service.isEnabled());

        test::await(service.setEnabled(true));
        // The repeated request must not reach either bus; the one-entry lists below show it.
        test::await(service.setEnabled(true));
        QVERIFY(service.isEnabled());
        QCOMPARE(_screenSaver->calls, QStringList { inhibitCall });
        QCOMPARE(_login1->calls, QStringList { sleepInhibitCall });
        QVERIFY(service.isScreenSaverInhibited() && service.isSleepInhibited());
        QCOMPARE(_login1->heldInhibitors(), 1);

        test::await(service.setEnabled(false));
        test::await(service.setEnabled(false));
        QVERIFY(!service.isEnabled());
        QCOMPARE(_screenSaver->calls, (QStringList { inhibitCall, u"UnInhibit 41"_s }));
        // The logind lock has no release call. It ends when the descriptor is closed, so the call
        // count stays at 1 while the held count drops to 0.
        QCOMPARE(_login1->calls.size(), 1);
        QTRY_COMPARE(_login1->heldInhibitors(), 0);

        // A new cast takes a new lock.
        test::await(service.setEnabled(true));
        QCOMPARE(_screenSaver->calls.last(), inhibitCall);
        QCOMPARE(_login1->heldInhibitors(), 1);
    }

    void missingBusOrServiceIsSwallowed_data()
    {
        QTest::addColumn<bool>("buses");
        QTest::addColumn<bool>("screenSaver");
        QTest::addColumn<bool>("login1");

        QTest::newRow("no bus at all") << false << false << false;
        QTest::newRow("buses without either service") << true << false << false;
        QTest::newRow("screen saver only") << true << true << false;
        QTest::newRow("logind only") << true << false << true;
    }

    void missingBusOrServiceIsSwallowed()
    {
        QFETCH(bool, buses);
        QFETCH(bool, screenSaver);
        QFETCH(bool, login1);

        _registerServices(screenSaver, login1);
        WakelockService::Options options;
        if (!buses) {
            // A QDBusConnection made from a name nobody connected is simply disconnected, which
            // plays the part of an absent bus.
            options.sessionBus = [] { return QDBusConnection(u"never connected"_s); };
            options.systemBus = options.sessionBus;
        }
        WakelockService service(options);
        test::await(service.setEnabled(true), 5s);
        // isEnabled() reports what was asked for, not what was obtained: it is true even in the
        // rows where neither service grants a lock.
        QVERIFY(service.isEnabled());
        QCOMPARE(service.isScreenSaverInhibited(), screenSaver);
        QCOMPARE(service.isSleepInhibited(), login1);
        QCOMPARE(_login1->heldInhibitors(), login1 ? 1 : 0);
        test::await(service.setEnabled(false), 5s);
        QVERIFY(!service.isEnabled() && !service.isScreenSaverInhibited());
        QTRY_COMPARE(_login1->heldInhibitors(), 0);
    }

    void silentServiceCostsOnlyTheTimeoutAndKeepsTheLoopRunning()
    {
        _registerServices(true, false);
        _screenSaver->answer = false;
        WakelockService::Options options;
        options.callTimeout = 300ms;
        WakelockService service(options);

        // A 20 ms ticker could fire about 15 times during the 300 ms time-out. Asking for 5 leaves
        // room for a slow machine, yet still fails if the call blocks the event loop.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(20ms);
        QElapsedTimer clock;
        clock.start();
        test::await(service.setEnabled(true), 5s);
        const qint64 elapsed = clock.elapsed();

        QVERIFY2(elapsed >= 250 && elapsed < 2000, qPrintable(QString::number(elapsed)));
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QVERIFY(service.isEnabled() && !service.isScreenSaverInhibited());
    }

    void lockGrantedAfterTheReleaseIsGivenBack()
    {
        _registerServices();
        _screenSaver->answer = false;
        WakelockService service;
        // A QCoro task runs at once up to its first suspension, so this request is already under
        // way when the release below is made. The task is kept so that its end can be awaited
        // later.
        QCoro::Task<> enabling = service.setEnabled(true);
        test::await(service.setEnabled(false));
        // The screen saver and logind answer after the cast has already ended.
        QTRY_COMPARE(_screenSaver->calls, QStringList { inhibitCall });
        // The wait above is needed: until the call has arrived nothing is held, and this would
        // send no reply.
        _screenSaver->answerHeldCalls(_screenSaverRegistration->bus());
        test::await(std::move(enabling));

        // Cookie 41 arrives when nobody wants the lock any more, and must be handed straight back.
        QTRY_COMPARE(_screenSaver->calls, (QStringList { inhibitCall, u"UnInhibit 41"_s }));
        QTRY_COMPARE(_login1->heldInhibitors(), 0);
        QCOMPARE(_login1->calls.size(), 1);
        QVERIFY(!service.isScreenSaverInhibited() && !service.isSleepInhibited());
    }

    void registryEntriesStartIdleAndReleaseOnDisposal()
    {
        _registerServices();
        auto registry = std::make_unique<ServiceRegistry>();
        WakelockService& wakelock = registry->read(wakelockServiceProvider);
        QVERIFY(!wakelock.isEnabled());
        QVERIFY(_screenSaver->calls.isEmpty() && _login1->calls.isEmpty());
        test::await(wakelock.setEnabled(true));
        QCOMPARE(_login1->heldInhibitors(), 1);

        // On a desktop the foreground task does not exist: start and stop leave no trace.
        MobileBackgroundService& background = registry->read(mobileBackgroundServiceProvider);
        QVERIFY(!MobileBackgroundService::needsForegroundTask());
        test::await(background.start(u"Diffusion sur Salon"_s), 1s);
        test::await(background.stop(), 1s);

        // Disposal alone has to release both locks; setEnabled(false) is not called in this test.
        registry->dispose();
        QTRY_COMPARE(_screenSaver->calls, (QStringList { inhibitCall, u"UnInhibit 41"_s }));
        QTRY_COMPARE(_login1->heldInhibitors(), 0);
        registry.reset();
    }
};

QTEST_GUILESS_MAIN(TestWakelockService)
#include "tst_wakelock_service.moc"
