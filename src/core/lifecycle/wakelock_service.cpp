/*
 * Holds two independent locks over D-Bus: a cookie from the screen saver and a file descriptor
 * from logind. setEnabled() records the wanted state, then sends both requests or gives both locks
 * back. Since the state can change while a request travels, each reply is compared with the
 * current state and with the lock already held, and a surplus lock is returned at once. Every
 * coroutine that touches members after a wait first checks through a QPointer that the service
 * still exists.
 */
#include "core/lifecycle/wakelock_service.h"

#include "core/utils/logger.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "WakelockService" };

const QString screenSaverService = u"org.freedesktop.ScreenSaver"_s;
const QString screenSaverPath = u"/org/freedesktop/ScreenSaver"_s;
const QString screenSaverInterface = u"org.freedesktop.ScreenSaver"_s;
const QString login1Service = u"org.freedesktop.login1"_s;
const QString login1Path = u"/org/freedesktop/login1"_s;
const QString login1Interface = u"org.freedesktop.login1.Manager"_s;

// Shown by the desktop in its list of what keeps the computer awake.
const QString applicationName = u"Lumivane"_s;
const QString inhibitReason = u"Casting a video to a TV"_s;

QString describeError(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorName() + u": "_s + reply.errorMessage();
    // Reached when the reply is not an error but lacks the expected content.
    return u"réponse inattendue"_s;
}

// The message is sent during this call, so the destructor and a late reply can ignore the returned
// object, while _releaseScreenSaver() waits on it to log the outcome.
QDBusPendingCall sendUnInhibit(const QDBusConnection& bus, uint cookie, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        screenSaverService, screenSaverPath, screenSaverInterface, u"UnInhibit"_s);
    call << cookie;
    return bus.asyncCall(call, timeoutMs);
}
} // namespace

WakelockService::WakelockService(QObject* parent)
    : WakelockService(Options {}, parent)
{ }

WakelockService::WakelockService(Options options, QObject* parent)
    : QObject(parent)
    , _options(std::move(options))
{ }

WakelockService::~WakelockService()
{
    // The descriptor closes with its member; the screen saver's lock needs a word.
    if (_screenSaverCookie)
        sendUnInhibit(
            _options.sessionBus(), *_screenSaverCookie, int(_options.callTimeout.count()));
}

QCoro::Task<> WakelockService::setEnabled(bool enabled)
{
    // This compares requests, not locks held: after a failed Inhibit, another setEnabled(true)
    // does nothing until false has been asked for in between.
    if (enabled == _enabled)
        co_return;
    // Set before the first wait, because replies still on their way read it to decide whether
    // their lock is wanted.
    _enabled = enabled;
    if (!enabled) {
        _releaseSleep();
        co_await _releaseScreenSaver();
        co_return;
    }
    // Both requests travel at once; each result is checked against the state asked for
    // when it arrives.
    QCoro::Task<> screenSaver = _inhibitScreenSaver();
    // A QCoro task starts when it is called, so this request leaves before the first one is
    // answered.
    QCoro::Task<> sleep = _inhibitSleep();
    co_await std::move(screenSaver);
    co_await std::move(sleep);
}

QCoro::Task<> WakelockService::_inhibitScreenSaver()
{
    QPointer<WakelockService> guard(this);
    // Kept in a local, like the time-out below, because a late cookie may have to be given back
    // after the service is destroyed.
    const QDBusConnection bus = _options.sessionBus();
    if (!bus.isConnected()) {
        logger.debug(u"Bus de session D-Bus indisponible : économiseur d'écran non inhibé"_s);
        co_return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        screenSaverService, screenSaverPath, screenSaverInterface, u"Inhibit"_s);
    call << applicationName << inhibitReason;
    const int timeoutMs = int(_options.callTimeout.count());
    const QDBusPendingCall pending = bus.asyncCall(call, timeoutMs);
    const QDBusMessage reply = co_await pending;
    const bool ok = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
    if (!ok) {
        if (guard)
            logger.info(u"Économiseur d'écran non inhibé : %1"_s.arg(describeError(reply)));
        co_return;
    }
    const uint cookie = reply.arguments().constFirst().toUInt();
    // Released (or already held through a newer request) while this one travelled.
    if (!guard || !_enabled || _screenSaverCookie) {
        // For example, on, off and on again in quick succession sends two Inhibit calls, as the
        // release in between finds no cookie yet. If they answer 7 and then 8, 7 is kept and 8 is
        // given back here; otherwise nobody would remember 8 and the screen saver would stay
        // blocked.
        sendUnInhibit(bus, cookie, timeoutMs);
        co_return;
    }
    _screenSaverCookie = cookie;
    logger.info(u"Économiseur d'écran inhibé (cookie %1)"_s.arg(cookie));
}

QCoro::Task<> WakelockService::_inhibitSleep()
{
    QPointer<WakelockService> guard(this);
    const QDBusConnection bus = _options.systemBus();
    if (!bus.isConnected()) {
        logger.debug(u"Bus système D-Bus indisponible : mise en veille non inhibée"_s);
        co_return;
    }
    // The lock is the descriptor itself, so a bus that cannot pass one could not deliver it.
    if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        logger.info(
            u"Le bus système ne transmet pas de descripteur : mise en veille non inhibée"_s);
        co_return;
    }
    QDBusMessage call
        = QDBusMessage::createMethodCall(login1Service, login1Path, login1Interface, u"Inhibit"_s);
    call << u"sleep:idle"_s << applicationName << inhibitReason << u"block"_s;
    const QDBusPendingCall pending = bus.asyncCall(call, int(_options.callTimeout.count()));
    const QDBusMessage reply = co_await pending;
    QDBusUnixFileDescriptor descriptor;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        descriptor = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    // An error, an empty reply and an argument of another type all end up here, since each leaves
    // the descriptor invalid.
    if (!descriptor.isValid()) {
        if (guard)
            logger.info(u"Mise en veille non inhibée : %1"_s.arg(describeError(reply)));
        co_return;
    }
    // Leaving without keeping the descriptor closes it, which releases the lock.
    if (!guard || !_enabled || _sleepInhibitor)
        co_return;
    // Copies share one underlying descriptor, which closes with the last of them; once this
    // coroutine and its reply are gone, the member alone keeps the lock.
    _sleepInhibitor = descriptor;
    logger.info(u"Mise en veille inhibée (logind)"_s);
}

QCoro::Task<> WakelockService::_releaseScreenSaver()
{
    if (!_screenSaverCookie)
        co_return;
    const uint cookie = *_screenSaverCookie;
    // Cleared before the wait, so a second release cannot send the same cookie again and a new
    // Inhibit answered meanwhile finds the place free.
    _screenSaverCookie.reset();
    const QDBusPendingCall pending
        = sendUnInhibit(_options.sessionBus(), cookie, int(_options.callTimeout.count()));
    QPointer<WakelockService> guard(this);
    const QDBusMessage reply = co_await pending;
    if (!guard)
        co_return;
    if (reply.type() == QDBusMessage::ErrorMessage)
        logger.info(
            u"Libération de l'économiseur d'écran refusée : %1"_s.arg(describeError(reply)));
    else
        logger.info(u"Économiseur d'écran libéré (cookie %1)"_s.arg(cookie));
}

void WakelockService::_releaseSleep()
{
    if (!_sleepInhibitor)
        return;
    _sleepInhibitor.reset();
    logger.info(u"Mise en veille de nouveau permise (logind)"_s);
}

} // namespace lumivane
