/*
 * Adapts the shared multicast DNS querier to the DNS-SD browser interface for one service type.
 * Calls go down to the querier with that type, and its events come back through one signal, are
 * filtered by type and translated. The querier is held weakly, so it may disappear first: starting
 * and resolving then throw, while stopping and address lookups do nothing.
 */
#include "features/discovery/data/mdns_browser.h"

#include "features/discovery/data/mdns_querier.h"

#include <stdexcept>

namespace lumivane {

namespace {
DnsSdEvent toBrowserEvent(const MdnsQueryEngine::Event& event)
{
    DnsSdService service;
    service.name = event.service.instanceName;
    DnsSdEventType type = DnsSdEventType::serviceFound;
    switch (event.type) {
    case MdnsQueryEngine::EventType::found:
        type = DnsSdEventType::serviceFound;
        break;
    case MdnsQueryEngine::EventType::lost:
        type = DnsSdEventType::serviceLost;
        break;
    case MdnsQueryEngine::EventType::resolutionFailed:
        type = DnsSdEventType::resolutionFailed;
        break;
    case MdnsQueryEngine::EventType::resolved:
        type = DnsSdEventType::serviceResolved;
        // A resolved service without a host gets an empty name, not an absent one: absence means
        // the service was not resolved.
        service.hostName = event.service.host ? event.service.host->toText() : QString();
        service.port = event.service.port;
        service.attributes = dnsSdTxtAttributes(event.service.texts);
        break;
    case MdnsQueryEngine::EventType::firstRoundAnswered:
        return DnsSdEvent { DnsSdEventType::firstRoundAnswered, std::nullopt };
    }
    return DnsSdEvent { type, service };
}
} // namespace

MdnsBrowser::MdnsBrowser(MdnsQuerier* querier, QString serviceType, QObject* parent)
    : DnsSdBrowser(parent)
    , _querier(querier)
    , _serviceType(std::move(serviceType))
{
    // The querier's signal carries the events of other browsers' types too, and may still fire
    // after this one has stopped, hence both tests.
    connect(querier, &MdnsQuerier::serviceEvent, this,
        [this](const QString& type, const MdnsQueryEngine::Event& event) {
            if (_browsing && type == _serviceType)
                Q_EMIT eventReceived(toBrowserEvent(event));
        });
}

MdnsBrowser::~MdnsBrowser()
{
    if (_browsing && _querier)
        _querier->stopBrowsing(_serviceType);
}

QCoro::Task<> MdnsBrowser::ready()
{
    if (!_querier || !MdnsQuerier::serviceTypeName(_serviceType))
        throw std::runtime_error("navigateur mDNS inutilisable");
    co_return;
}

QCoro::Task<> MdnsBrowser::startBrowsing()
{
    if (!_querier)
        throw std::runtime_error("navigateur mDNS inutilisable");
    if (!_browsing) {
        if (!_querier->browse(_serviceType))
            throw std::runtime_error("socket mDNS indisponible");
        // Set once the querier has accepted the type: after a failure the start can be tried
        // again, and the destructor has nothing to unregister.
        _browsing = true;
    }
    co_return;
}

QCoro::Task<> MdnsBrowser::stopBrowsing()
{
    if (_browsing && _querier)
        _querier->stopBrowsing(_serviceType);
    _browsing = false;
    co_return;
}

QCoro::Task<> MdnsBrowser::resolve(DnsSdService service)
{
    if (!_browsing || !_querier)
        throw std::runtime_error("navigateur mDNS arrêté");
    // Completes without waiting for an answer; the outcome arrives later through eventReceived.
    _querier->resolve(_serviceType, service.name);
    co_return;
}

std::optional<QString> MdnsBrowser::cachedIpv4Address(const QString& host) const
{
    return _querier ? _querier->cachedIpv4Address(host) : std::nullopt;
}

} // namespace lumivane
