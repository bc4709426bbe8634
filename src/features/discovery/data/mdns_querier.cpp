/*
 * Puts the query engine on the network: datagrams from the UDP socket are filtered, parsed and
 * handed to the engine, its queries go out through _send(), and its events leave as a queued
 * signal. The engine has no timer of its own, so calls that can move a deadline are followed by
 * _schedule(), which sets one single-shot timer; _wake() then advances the engine. Socket, engine
 * and timers are made together in _open() with the first browsed type and go together in _close()
 * with the last, so the methods test for them before use.
 */
#include "features/discovery/data/mdns_querier.h"

#include "core/network/multicast_interfaces.h"
#include "core/utils/logger.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {
const Logger logger { "MdnsQuerier" };

// Milliseconds since the first call, shared by all queriers on the default clock. Deadlines are
// compared with this value, so a change of the system time does not move them.
MdnsTime monotonicNow()
{
    static QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return MdnsTime(origin.elapsed());
}

} // namespace

MdnsQuerier::MdnsQuerier(QObject* parent, Clock clock)
    : QObject(parent)
    , _clock(clock ? std::move(clock) : Clock(&monotonicNow))
{ }

MdnsQuerier::~MdnsQuerier()
{
    _close();
}

const QHostAddress& MdnsQuerier::groupAddress()
{
    static const QHostAddress address(u"224.0.0.251"_s);
    return address;
}

// A trailing dot is dropped first, so "_airplay._tcp", "_airplay._tcp.local" and
// "_airplay._tcp.local." give the same name and thus the same key in _browsedTypes. Empty when the
// text is not a valid DNS name.
std::optional<DnsName> MdnsQuerier::serviceTypeName(const QString& serviceType)
{
    QString text = serviceType;
    if (text.endsWith(u'.'))
        text.chop(1);
    if (!text.endsWith(u".local"))
        text += u".local"_s;
    return DnsName::fromText(text);
}

bool MdnsQuerier::browse(const QString& serviceType)
{
    const auto name = serviceTypeName(serviceType);
    if (!name) {
        logger.warning(u"Type de service mDNS invalide : "_s + serviceType);
        return false;
    }
    if (!_socket && !_open())
        return false;
    // Recorded before the engine starts: browse() may report cached services at once, and
    // _onEngineEvent() drops events whose type is not listed here.
    _browsedTypes.insert(name->key(), serviceType);
    _engine->browse(*name, _clock());
    _schedule();
    return true;
}

// Closing with the last type destroys the engine and with it the record cache, so a later browse()
// starts with nothing known.
void MdnsQuerier::stopBrowsing(const QString& serviceType)
{
    const auto name = serviceTypeName(serviceType);
    if (!name || !_engine)
        return;
    _engine->stopBrowsing(*name);
    _browsedTypes.remove(name->key());
    if (_browsedTypes.isEmpty())
        _close();
    else
        _schedule();
}

// The engine may send its first queries inside this call; the outcome comes later as a
// serviceEvent. With no type browsed there is no engine, and nothing is reported.
void MdnsQuerier::resolve(const QString& serviceType, const QString& instanceName)
{
    const auto name = serviceTypeName(serviceType);
    if (!name || !_engine)
        return;
    _engine->resolve(*name, instanceName, _clock());
    _schedule();
}

std::optional<QString> MdnsQuerier::cachedIpv4Address(const QString& host) const
{
    const auto name = DnsName::fromText(host);
    if (!name || !_engine)
        return std::nullopt;
    const QList<quint32> addresses = _engine->ipv4Addresses(*name);
    if (addresses.isEmpty())
        return std::nullopt;
    // A host with several addresses: the one on a subnet of ours is the one we can reach.
    for (quint32 address : addresses) {
        if (_isOnLink(QHostAddress(address)))
            return QHostAddress(address).toString();
    }
    return QHostAddress(addresses.first()).toString();
}

bool MdnsQuerier::_open()
{
    // A bind without address reuse fails exactly when someone else holds the port.
    {
        // The probe goes out of scope before the real bind below, which frees the port again. A
        // bind that fails for another reason does not count as sharing.
        QUdpSocket probe;
        _sharesPort = !probe.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress)
            && probe.error() == QAbstractSocket::AddressInUseError;
    }
    // Held by the unique_ptr until bound: on failure it is deleted on return and _socket stays
    // null, so the next browse() tries again.
    auto socket = std::make_unique<QUdpSocket>(this);
    if (!socket->bind(QHostAddress::AnyIPv4, port,
            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        logger.warning(u"Port mDNS %1 indisponible : %2"_s.arg(port).arg(socket->errorString()));
        return false;
    }
    socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(0));
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(255));
    if (_sharesPort)
        logger.info(u"Port mDNS partagé avec un autre processus : pas de réponses unicast"_s);
    _socket = socket.release();
    connect(_socket, &QUdpSocket::readyRead, this, &MdnsQuerier::_readDatagrams);

    _engine
        = std::make_unique<MdnsQueryEngine>([this](const QByteArray& datagram) { _send(datagram); },
            [this](const MdnsQueryEngine::Event& event) { _onEngineEvent(event); });
    _engine->setUnicastResponsesAllowed(!_sharesPort);

    _wakeTimer = new QTimer(this);
    _wakeTimer->setSingleShot(true);
    connect(_wakeTimer, &QTimer::timeout, this, &MdnsQuerier::_wake);
    _interfaceTimer = new QTimer(this);
    _interfaceTimer->setInterval(interfaceRescanInterval);
    connect(_interfaceTimer, &QTimer::timeout, this, &MdnsQuerier::_refreshInterfaces);
    _interfaceTimer->start();
    _sendFailureLogged = false;
    // Joins the groups now instead of at the first timer tick 3 seconds later; without a joined
    // interface _send() has nowhere to send. No type is in the engine yet, so the restart this
    // triggers asks nothing.
    _refreshInterfaces();
    return true;
}

// Also runs from the destructor, possibly with nothing open. The groups are left while the socket
// still exists, and _joined is cleared last because that loop needs it.
void MdnsQuerier::_close()
{
    _browsedTypes.clear();
    _engine.reset();
    delete _wakeTimer;
    _wakeTimer = nullptr;
    delete _interfaceTimer;
    _interfaceTimer = nullptr;
    if (_socket) {
        for (const QNetworkInterface& iface : std::as_const(_joined))
            _socket->leaveMulticastGroup(groupAddress(), iface);
        _socket->close();
        delete _socket;
        _socket = nullptr;
    }
    _joined.clear();
}

// Compares the interfaces present now with those joined before, by interface index, and joins or
// leaves the difference. Only a newly joined interface restarts the queries; a changed address on
// a known one just updates the list that _isOnLink() reads.
void MdnsQuerier::_refreshInterfaces()
{
    if (!_socket)
        return;
    const QList<QNetworkInterface> current = multicastIpv4Interfaces();
    const auto indexIn = [](const QList<QNetworkInterface>& list, int index) {
        return std::any_of(list.begin(), list.end(),
            [index](const QNetworkInterface& i) { return i.index() == index; });
    };
    bool gained = false;
    QList<QNetworkInterface> joined;
    for (const QNetworkInterface& iface : std::as_const(current)) {
        if (!indexIn(_joined, iface.index())) {
            if (!_socket->joinMulticastGroup(groupAddress(), iface)) {
                logger.debug(u"Impossible de rejoindre le groupe mDNS sur %1 : %2"_s.arg(
                    iface.name(), _socket->errorString()));
                // Left out of `joined`, so the next rescan tries this interface again and _send()
                // skips it until then.
                continue;
            }
            logger.debug(u"Groupe mDNS rejoint sur "_s + iface.name());
            gained = true;
        }
        // The fresh entry: its address list may have changed.
        joined.append(iface);
    }
    for (const QNetworkInterface& old : std::as_const(_joined)) {
        if (!indexIn(joined, old.index())) {
            _socket->leaveMulticastGroup(groupAddress(), old);
            logger.debug(u"Interface mDNS disparue : "_s + old.name());
        }
    }
    _joined = joined;
    if (gained && _engine) {
        // A new link may hide services we have not heard: ask again as at start.
        _engine->restartQuerying(_clock());
        _schedule();
    }
}

bool MdnsQuerier::_isOnLink(const QHostAddress& sender) const
{
    for (const QNetworkInterface& iface : _joined) {
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol
                && sender.isInSubnet(entry.ip(), entry.prefixLength()))
                return true;
        }
    }
    return false;
}

// Empties the socket before advancing the engine once, so answers already waiting are counted
// before anything expires or is asked again. handleMessage() sends nothing itself; the advance()
// at the end does.
void MdnsQuerier::_readDatagrams()
{
    QPointer<MdnsQuerier> guard(this);
    while (guard && _socket && _socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _socket->receiveDatagram();
        if (!datagram.isValid() || !_engine)
            continue;
        // Multicast DNS answers come from port 5353 and from the local link only
        // (RFC 6762 6 and 11); anything else is someone else's traffic or a spoof.
        if (datagram.senderPort() != port || !_isOnLink(datagram.senderAddress()))
            continue;
        const auto message = DnsMessage::parse(datagram.data());
        if (!message || !message->isResponse())
            continue;
        _engine->handleMessage(*message, _clock(), datagram.senderAddress().toString().toUtf8());
    }
    if (guard && _engine) {
        _engine->advance(_clock());
        _schedule();
    }
}

// Sends one copy per joined interface, since a multicast datagram leaves through a single one. A
// failure on one does not stop the others; the logged reason is that of the last one that failed.
void MdnsQuerier::_send(const QByteArray& datagram)
{
    if (!_socket)
        return;
    bool failed = false;
    QString reason;
    for (const QNetworkInterface& iface : std::as_const(_joined)) {
        _socket->setMulticastInterface(iface);
        if (_socket->writeDatagram(datagram, groupAddress(), port) < 0) {
            failed = true;
            reason = iface.name() + u" : "_s + _socket->errorString();
        }
    }
    // Sends only happen on the query schedule, so a dead link costs one line, not a loop.
    if (failed && !_sendFailureLogged) {
        logger.warning(u"Envoi de requête mDNS impossible sur "_s + reason);
        _sendFailureLogged = true;
    } else if (!failed && !_joined.isEmpty()) {
        // A round without failure over at least one interface lets the next failure be logged
        // again. With none joined, nothing was sent and the flag stays as it is.
        _sendFailureLogged = false;
    }
}

void MdnsQuerier::_onEngineEvent(const MdnsQueryEngine::Event& event)
{
    const QString type = _browsedTypes.value(event.service.serviceType.key());
    if (type.isEmpty())
        return;
    QPointer<MdnsQuerier> guard(this);
    // Queued because the engine is still running when it notifies: a receiver that calls
    // stopBrowsing() for the last type would destroy it in the middle of its own loop. The type
    // text is captured now, so the event still arrives if browsing stops in between.
    QMetaObject::invokeMethod(
        this,
        [guard, type, event] {
            if (guard)
                Q_EMIT guard->serviceEvent(type, event);
        },
        Qt::QueuedConnection);
}

void MdnsQuerier::_schedule()
{
    if (!_engine || !_wakeTimer)
        return;
    const auto next = _engine->nextWakeUp();
    if (!next) {
        _wakeTimer->stop();
        return;
    }
    // A deadline already past gives 0, not a negative delay: next 1000 and now 1200 wait 0, raised
    // to 5 ms below. Starting the timer again replaces its earlier deadline.
    const auto delay = std::max(MdnsTime(0), *next - _clock());
    // Never sooner than a few milliseconds: a clock that lags the timer cannot spin the loop.
    _wakeTimer->start(std::max(delay, MdnsTime(5)));
}

void MdnsQuerier::_wake()
{
    if (!_engine)
        return;
    // An answer that came before the time is up counts, whichever event the loop hands out
    // first.
    if (_socket && _socket->hasPendingDatagrams()) {
        // This also advances the engine and sets the timer again, hence the return.
        _readDatagrams();
        return;
    }
    _engine->advance(_clock());
    _schedule();
}

} // namespace lumivane
