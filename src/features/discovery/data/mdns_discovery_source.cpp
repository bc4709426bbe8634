/*
 * Finds Google Cast and AirPlay receivers by browsing both service types and publishes them as a
 * stream of updates. start() opens one browser per type; a found service is resolved, its host
 * turned into an IPv4 address, that address checked, and the receiver emitted. Alongside, the
 * source tracks whether both types have had their first answers and no found service is still
 * pending, and reports each change of that state. Since its coroutines can outlive a scan or the
 * object itself, they check a QPointer after waiting, and the starting ones compare a generation
 * number that start() and stop() advance.
 */
#include "features/discovery/data/mdns_discovery_source.h"

#include "core/utils/completer.h"
#include "core/utils/logger.h"
#include "features/discovery/data/mdns_browser.h"
#include "features/discovery/data/mdns_querier.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "MdnsDiscoverySource" };

const QString googleCastType = u"_googlecast._tcp"_s;
const QString airPlayType = u"_airplay._tcp"_s;

// Keeps one device that announces the same instance name over both protocols as two separate
// entries.
QString instanceKey(CastProtocolType protocol, const QString& instanceName)
{
    return castProtocolName(protocol) + u'/' + instanceName;
}

// Gives the address back in Qt's own spelling; host names and IPv6 addresses give nothing.
std::optional<QString> ipv4Literal(const QString& text)
{
    QHostAddress address;
    if (address.setAddress(text) && address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toString();
    return std::nullopt;
}
} // namespace

MdnsDiscoverySource::MdnsDiscoverySource(QObject* parent)
    : QObject(parent)
    , _querier(new MdnsQuerier(this))
{
    QPointer<MdnsQuerier> querier(_querier);
    // Both browsers get the same querier, so an A record heard while browsing one type also serves
    // to resolve services of the other.
    _factory = [querier](const QString& type) -> std::unique_ptr<DnsSdBrowser> {
        return std::make_unique<MdnsBrowser>(querier.data(), type);
    };
}

MdnsDiscoverySource::MdnsDiscoverySource(BrowserFactory factory, QObject* parent)
    : QObject(parent)
    , _factory(std::move(factory))
{ }

MdnsDiscoverySource::~MdnsDiscoverySource()
{
    // Cut first, so that nothing emitted during the teardown reaches a half-destroyed object.
    for (auto& connection : _googleCastEvents)
        QObject::disconnect(connection);
    for (auto& connection : _airPlayEvents)
        QObject::disconnect(connection);
    // Browsers first: they unregister from the querier, which is a child of this object.
    _googleCastBrowser.reset();
    _airPlayBrowser.reset();
}

QCoro::Task<> MdnsDiscoverySource::start()
{
    QPointer<MdnsDiscoverySource> guard(this);
    co_await stop();
    if (!guard)
        co_return;
    // Taken after stop(), which advances the number as well: a scan begun by an earlier start() no
    // longer matches and gives up.
    const int generation = ++_generation;
    // Read again at each start, as the interfaces may have changed; _toReceiver() filters against
    // these two lists.
    _localAddresses = _collectLocalIpv4Addresses();
    _localNetworks = _collectLocalNetworks();
    // Both types at the same time; a failure of one leaves the other running.
    QCoro::Task<> googleCast
        = _startServiceScan(googleCastType, CastProtocolType::googleCast, generation);
    // A QCoro task runs as soon as it is called, up to its first suspension, so both scans are
    // under way before either is awaited. Each handles its own standard exceptions, so a failed
    // Cast scan does not keep the AirPlay one from being awaited.
    QCoro::Task<> airPlay = _startServiceScan(airPlayType, CastProtocolType::airPlay, generation);
    co_await googleCast;
    co_await airPlay;
}

// The arguments are taken by value because the coroutine goes on after its caller's expressions
// are gone. Until the end the browser belongs to this coroutine alone, so returning early destroys
// it, and its destructor ends the browsing.
QCoro::Task<> MdnsDiscoverySource::_startServiceScan(
    QString type, CastProtocolType protocol, int generation)
{
    QPointer<MdnsDiscoverySource> guard(this);
    try {
        std::unique_ptr<DnsSdBrowser> browser = _factory(type);
        if (!browser)
            throw std::runtime_error("pas de navigateur");
        co_await browser->ready();
        if (!guard || generation != _generation)
            co_return;
        DnsSdBrowser* raw = browser.get();
        QMetaObject::Connection events[2];
        // A browser without events will not tell of any service.
        if (!browser->hasEventStream())
            _markAnswered(protocol);
        if (browser->hasEventStream()) {
            // Connected before browsing starts, so that the first events are not missed.
            events[0] = connect(raw, &DnsSdBrowser::eventReceived, this,
                [this, raw, protocol](
                    const DnsSdEvent& event) { _handleEvent(event, raw, protocol); });
            events[1]
                = connect(raw, &DnsSdBrowser::streamFailed, this, [type](const QString& reason) {
                      logger.warning(u"Erreur flux mDNS (%1)"_s.arg(type));
                      logger.debug(reason);
                  });
        }
        co_await browser->startBrowsing();
        // stop() cannot reach a browser that is not yet in its slot; the changed generation is
        // what tells this scan to drop it.
        if (!guard || generation != _generation) {
            for (auto& connection : events)
                QObject::disconnect(connection);
            co_return;
        }
        if (protocol == CastProtocolType::googleCast) {
            _googleCastBrowser = std::move(browser);
            std::copy(std::begin(events), std::end(events), std::begin(_googleCastEvents));
        } else {
            _airPlayBrowser = std::move(browser);
            std::copy(std::begin(events), std::end(events), std::begin(_airPlayEvents));
        }
        logger.info(u"Scan mDNS démarré pour "_s + type);
    } catch (const std::exception& e) {
        logger.warning(u"Impossible de démarrer le scan mDNS "_s + type);
        logger.debug(QString::fromUtf8(e.what()));
        // Nothing will be heard over this type: it does not hold up hasAnswered().
        if (guard && generation == _generation)
            _markAnswered(protocol);
    }
}

// Takes a copy of the event, as the signal's argument is gone once the handler first suspends. The
// connected lambda drops the returned task, so failures have to be dealt with here.
QCoro::Task<> MdnsDiscoverySource::_handleEvent(
    DnsSdEvent event, DnsSdBrowser* browser, CastProtocolType protocol)
{
    // Comes before the service test, because this event carries no service.
    if (event.type == DnsSdEventType::firstRoundAnswered) {
        _markAnswered(protocol);
        co_return;
    }
    if (!event.service)
        co_return;
    QPointer<MdnsDiscoverySource> guard(this);
    QPointer<DnsSdBrowser> browserGuard(browser);
    const DnsSdService service = *event.service;
    const QString key = instanceKey(protocol, service.name);
    try {
        switch (event.type) {
        case DnsSdEventType::serviceFound:
            // Until it is reported or set aside, it may be the receiver someone waits for.
            _unsettled.insert(key);
            // Can withdraw an answered state already reported: a service found late sends an
            // update with answered false until it is settled.
            _updateAnswered();
            try {
                // Covers the request alone. The key stays unsettled until serviceResolved,
                // resolutionFailed or serviceLost comes in for it.
                co_await browser->resolve(service);
            } catch (const std::exception& e) {
                logger.warning(u"Échec résolution mDNS "_s + service.name);
                logger.debug(QString::fromUtf8(e.what()));
                if (guard)
                    _settle(key);
            }
            break;
        case DnsSdEventType::serviceResolved: {
            if (!service.hostName) {
                _settle(key);
                break;
            }
            const std::optional<TvReceiver> receiver = co_await _toReceiver(service, protocol);
            // A service that gives no usable receiver is set aside, or it would hold up the
            // answered state for good.
            if (guard && !receiver)
                _settle(key);
            if (!guard || !receiver || _updatesController.isClosed())
                break;
            const QString previous = _receiverIds.value(key);
            // A service that moved (address or port) leaves its old entry behind otherwise.
            if (!previous.isEmpty() && previous != receiver->id)
                _emit({ std::nullopt, service.name, protocol, true, previous });
            _receiverIds.insert(key, receiver->id);
            _emit({ receiver, std::nullopt, std::nullopt, false, std::nullopt });
            // Settled after the receiver is emitted, so that whoever waits for answered true has
            // already been given this receiver.
            _settle(key);
            break;
        }
        case DnsSdEventType::serviceLost: {
            _settle(key);
            if (_updatesController.isClosed())
                break;
            // Empty when the service is lost before a receiver was made from it; the update then
            // identifies it by name and protocol alone.
            const QString id = _receiverIds.take(key);
            _emit({ std::nullopt, service.name, protocol, true,
                id.isEmpty() ? std::nullopt : std::optional<QString>(id) });
            break;
        }
        case DnsSdEventType::resolutionFailed:
            _settle(key);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        logger.warning(u"Événement mDNS non traité : "_s + QString::fromUtf8(e.what()));
        if (guard)
            _settle(key);
    }
}

void MdnsDiscoverySource::_markAnswered(CastProtocolType protocol)
{
    (protocol == CastProtocolType::googleCast ? _googleCastAnswered : _airPlayAnswered) = true;
    _updateAnswered();
}

// Does nothing for a key that is not pending, so the several paths that end a service's handling
// may each call it.
void MdnsDiscoverySource::_settle(const QString& key)
{
    if (_unsettled.remove(key))
        _updateAnswered();
}

void MdnsDiscoverySource::_updateAnswered()
{
    // Example: both types have answered but one service is pending, so this stays false and
    // nothing is sent; once that service is settled it turns true and a single update goes out.
    const bool answered = _googleCastAnswered && _airPlayAnswered && _unsettled.isEmpty();
    if (answered == _reportedAnswered)
        return;
    _reportedAnswered = answered;
    if (answered)
        logger.debug(u"mDNS : première série de requêtes répondue"_s);
    MdnsDiscoveryUpdate update;
    update.answered = answered;
    _emit(std::move(update));
}

QCoro::Task<std::optional<TvReceiver>> MdnsDiscoverySource::_toReceiver(
    DnsSdService service, CastProtocolType protocol)
{
    if (!service.hostName || service.hostName->isEmpty())
        co_return std::nullopt;
    QPointer<MdnsDiscoverySource> guard(this);
    // May wait for a system lookup, so the source can be gone afterwards; the guard is tested
    // before its address lists are read.
    const std::optional<QString> address = co_await _resolveIpv4(*service.hostName);
    if (!guard || !address)
        co_return std::nullopt;
    // Leaves out services announced by this very machine, which would otherwise show up as
    // receivers.
    if (_localAddresses.contains(*address) || address->startsWith(u"127."))
        co_return std::nullopt;
    if (!_isReachableReceiverAddress(QHostAddress(*address), _localNetworks)) {
        logger.warning(u"Adresse mDNS hors des réseaux locaux ignorée : %1 (%2)"_s.arg(
            *address, service.name));
        co_return std::nullopt;
    }
    QString name = service.name;
    if (protocol == CastProtocolType::googleCast) {
        // The "fn" attribute replaces the instance name for Cast only, and only if something is
        // left after trimming.
        const QString friendlyName = service.attributes.value(u"fn"_s).trimmed();
        if (!friendlyName.isEmpty())
            name = friendlyName;
    }
    // An unset port is 0, which falls back to the protocol's default.
    const int port = service.port < 1 ? castProtocolDefaultPort(protocol) : service.port;
    const TvReceiver receiver = TvReceiver::make(name, *address, port, protocol);
    // Cast devices name their model in "md", AirPlay ones in "model".
    const QString model
        = service.attributes.value(protocol == CastProtocolType::googleCast ? u"md"_s : u"model"_s);
    co_return receiver.withModel(model);
}

// Tries the cheapest and most local source first: a literal address, then the browsers' own A
// records, then the system resolver for .local names. Only IPv4 results are returned.
QCoro::Task<std::optional<QString>> MdnsDiscoverySource::_resolveIpv4(QString host)
{
    // Without its final dot, "tv.local." passes the .local test below.
    if (host.endsWith(u'.'))
        host.chop(1);
    if (const auto literal = ipv4Literal(host))
        co_return literal;
    // Our own A records first: without an mDNS module in the system resolver, a .local name
    // would not resolve there and would leak to unicast DNS.
    for (const DnsSdBrowser* browser : { _googleCastBrowser.get(), _airPlayBrowser.get() }) {
        if (!browser)
            continue;
        if (const auto cached = browser->cachedIpv4Address(host))
            co_return cached;
    }
    // A target outside .local is a name any announcer can choose: looking it up would send
    // it to the unicast DNS servers, out of the local network.
    if (!host.endsWith(u".local"_s, Qt::CaseInsensitive)) {
        logger.warning(u"Cible mDNS hors de .local non résolue : %1"_s.arg(host));
        co_return std::nullopt;
    }

    QPointer<MdnsDiscoverySource> guard(this);
    // Shared with the callback, so the completer still exists if a result comes in after the wait
    // has timed out.
    auto completer = std::make_shared<Completer<QHostInfo>>();
    const int lookupId = QHostInfo::lookupHost(
        host, this, [completer](const QHostInfo& info) { completer->complete(info); });
    const std::optional<QHostInfo> info = co_await completer->wait(hostLookupTimeout);
    // No result within the time allowed: the lookup is cancelled, so it does not run on for
    // nobody.
    if (!info)
        QHostInfo::abortHostLookup(lookupId);
    if (!guard)
        co_return std::nullopt;
    if (!info || info->error() != QHostInfo::NoError) {
        logger.warning(u"Impossible de résoudre %1 en IPv4"_s.arg(host));
        co_return std::nullopt;
    }
    for (const QHostAddress& address : info->addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            co_return address.toString();
    }
    co_return std::nullopt;
}

QList<QPair<QHostAddress, int>> MdnsDiscoverySource::_collectLocalNetworks()
{
    QList<QPair<QHostAddress, int>> networks;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            // An unknown prefix length is negative, and one of 0 would match every address and
            // defeat the check made with this list.
            if (!entry.ip().isLoopback() && entry.prefixLength() > 0)
                networks.append({ entry.ip(), entry.prefixLength() });
        }
    }
    return networks;
}

// Refuses addresses that cannot designate a single other host, then accepts private and link-local
// ranges, even those this machine has no interface in, and last the subnets of its own interfaces.
// That last step admits receivers on a local network numbered with public addresses.
bool MdnsDiscoverySource::_isReachableReceiverAddress(
    const QHostAddress& address, const QList<QPair<QHostAddress, int>>& localNetworks)
{
    if (address.isNull() || address.isLoopback() || address.isMulticast() || address.isBroadcast()
        || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6)
        return false;
    static const QList<QPair<QHostAddress, int>> privateRanges {
        QHostAddress::parseSubnet(u"10.0.0.0/8"_s),
        QHostAddress::parseSubnet(u"172.16.0.0/12"_s),
        QHostAddress::parseSubnet(u"192.168.0.0/16"_s),
        QHostAddress::parseSubnet(u"169.254.0.0/16"_s),
        QHostAddress::parseSubnet(u"fc00::/7"_s),
        QHostAddress::parseSubnet(u"fe80::/10"_s),
    };
    for (const auto& range : privateRanges) {
        if (address.isInSubnet(range))
            return true;
    }
    for (const auto& network : localNetworks) {
        if (address.isInSubnet(network))
            return true;
    }
    return false;
}

QSet<QString> MdnsDiscoverySource::_collectLocalIpv4Addresses()
{
    // These two are refused even if no interface lists them.
    QSet<QString> addresses { u"127.0.0.1"_s, u"0.0.0.0"_s };
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLinkLocal())
                addresses.insert(ip.toString());
        }
    }
    return addresses;
}

QCoro::Task<> MdnsDiscoverySource::stop()
{
    // Advanced before the first wait, so that a scan still starting sees it whenever it resumes.
    ++_generation;
    for (auto& connection : _googleCastEvents)
        QObject::disconnect(connection);
    for (auto& connection : _airPlayEvents)
        QObject::disconnect(connection);
    QPointer<MdnsDiscoverySource> guard(this);
    for (std::unique_ptr<DnsSdBrowser>* slot : { &_googleCastBrowser, &_airPlayBrowser }) {
        // Moved out of the slot before waiting: a second stop() meanwhile finds the slot empty and
        // does not stop the same browser twice.
        std::unique_ptr<DnsSdBrowser> browser = std::move(*slot);
        if (!browser)
            continue;
        try {
            co_await browser->stopBrowsing();
        } catch (const std::exception& e) {
            // Only logged, so the other browser is still stopped and the state below is still
            // cleared.
            logger.debug(u"Arrêt du navigateur mDNS : "_s + QString::fromUtf8(e.what()));
        }
        if (!guard)
            co_return;
    }
    _receiverIds.clear();
    _unsettled.clear();
    _googleCastAnswered = false;
    _airPlayAnswered = false;
    // With both flags down, this sends answered false if true had been reported, so the next scan
    // starts from an unanswered state.
    _updateAnswered();
}

QCoro::Task<> MdnsDiscoverySource::dispose()
{
    QPointer<MdnsDiscoverySource> guard(this);
    // Closing comes last, because stop() may still have an update to send.
    co_await stop();
    if (guard)
        co_await _updatesController.close();
}

void MdnsDiscoverySource::_emit(MdnsDiscoveryUpdate update)
{
    // Coroutines that finish after dispose() may still get here; their updates are dropped.
    if (!_updatesController.isClosed())
        _updatesController.add(std::move(update));
}

} // namespace lumivane
