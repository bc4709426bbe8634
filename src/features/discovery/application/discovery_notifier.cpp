#include "features/discovery/application/discovery_notifier.h"

#include "core/registry/service_registry.h"
#include "core/utils/logger.h"
#include "features/discovery/application/discovery_notifier_providers.h"
#include "features/discovery/application/receiver_capability_store.h"
#include "features/discovery/data/discovery_providers.h"
#include "features/discovery/data/manual_receiver_prober.h"
#include "features/discovery/data/ssdp_discovery_source.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "DiscoveryNotifier" };

// Insertion-ordered map from id to receiver: a known id is replaced in place, a new one is
// appended.
void put(QList<TvReceiver>& merged, const TvReceiver& receiver)
{
    for (TvReceiver& existing : merged) {
        if (existing.id == receiver.id) {
            existing = receiver;
            return;
        }
    }
    merged.append(receiver);
}

// A renderer the user added by address that described itself (its answer to the unicast
// search): it stays the user's receiver, under the name typed, at the port and control URLs
// of its own description.
TvReceiver adoptDescription(const TvReceiver& manual, const TvReceiver& described)
{
    TvReceiver adopted
        = TvReceiver::make(manual.name, described.host, described.port, CastProtocolType::dlna,
            described.avTransportControlUrl, described.renderingControlUrl, true);
    adopted.renderingControlScpdUrl = described.renderingControlScpdUrl;
    return adopted;
}

// Puts an SSDP receiver into the list: a manual receiver for the same renderer is refreshed
// instead, and keeps its name and its manual mark (so neither a goodbye nor an expiry can
// remove it). Returns the id it went under when that replaced another id.
std::optional<std::pair<QString, QString>> putDescribed(
    QList<TvReceiver>& merged, const TvReceiver& described)
{
    for (qsizetype i = 0; i < merged.size(); ++i) {
        const TvReceiver& existing = merged.at(i);
        if (!existing.isManual || existing.protocol != CastProtocolType::dlna)
            continue;
        const bool sameRenderer = existing.id == described.id
            || (existing.host == described.host && !existing.avTransportControlUrl);
        if (!sameRenderer)
            continue;
        const QString oldId = existing.id;
        const TvReceiver adopted = adoptDescription(existing, described);
        merged[i] = adopted;
        // A discovered entry of the same renderer is this one now.
        for (qsizetype j = merged.size() - 1; j >= 0; --j) {
            if (j != i && merged.at(j).id == adopted.id && !merged.at(j).isManual)
                merged.removeAt(j);
        }
        if (oldId != adopted.id)
            return std::pair(oldId, adopted.id);
        return std::nullopt;
    }
    put(merged, described);
    return std::nullopt;
}

bool containsId(const QList<TvReceiver>& receivers, const QString& id)
{
    return std::any_of(receivers.begin(), receivers.end(),
        [&id](const TvReceiver& receiver) { return receiver.id == id; });
}
} // namespace

DiscoveryNotifier::DiscoveryNotifier(
    ServiceRegistry& registry, std::chrono::milliseconds ssdpInterval)
    : Notifier<DiscoveryState>(DiscoveryState {})
    , _registry(&registry)
    , _ssdpInterval(ssdpInterval)
{ }

DiscoveryNotifier::~DiscoveryNotifier()
{
    _disposed = true;
}

DiscoveryState DiscoveryNotifier::build()
{
    _disposed = false;
    _registry->onDispose([this] {
        _disposed = true;
        _mdnsSubscription.reset();
        delete _ssdpTimer;
        _ssdpTimer = nullptr;
    });
    QTimer::singleShot(0, this, [this] { startContinuousDiscovery(); });
    return DiscoveryState {};
}

QList<TvReceiver> DiscoveryNotifier::_sortReceivers(QList<TvReceiver> receivers)
{
    std::vector<std::pair<QString, TvReceiver>> keyed;
    keyed.reserve(receivers.size());
    for (TvReceiver& receiver : receivers)
        keyed.emplace_back(receiver.name.toLower(), std::move(receiver));
    std::stable_sort(
        keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<TvReceiver> sorted;
    sorted.reserve(static_cast<qsizetype>(keyed.size()));
    for (auto& [key, receiver] : keyed)
        sorted.append(std::move(receiver));
    return sorted;
}

QCoro::Task<> DiscoveryNotifier::startContinuousDiscovery()
{
    QPointer<NotifierBase> guard(this);
    try {
        if (_disposed)
            co_return;
        // SSDP listens from the start: a renderer that announces itself is listed at once,
        // whatever the search schedule.
        SsdpDiscoverySource& ssdp = _registry->read(ssdpDiscoverySourceProvider);
        connect(&ssdp, &SsdpDiscoverySource::receiverFound, this,
            [this](const TvReceiver& receiver) { _mergeSsdp({ receiver }); });
        connect(&ssdp, &SsdpDiscoverySource::receiverLost, this,
            [this](const QString& id) { _onSsdpLost(id); });
        ssdp.start();
        MdnsDiscoverySource& mdns = _registry->read(mdnsDiscoverySourceProvider);
        _mdnsSubscription.reset();
        _mdnsSubscription = mdns.updates().listen(
            [this](const MdnsDiscoveryUpdate& update) { _onMdnsUpdate(update); });
        co_await mdns.start();
        if (!guard || _disposed)
            co_return;
        refreshScan();
        delete _ssdpTimer;
        _ssdpTimer = new QTimer(this);
        _ssdpTimer->setInterval(_ssdpInterval);
        // A tick only starts a search; a search that fails at once waits for the next tick,
        // so a network without multicast costs nothing.
        connect(_ssdpTimer, &QTimer::timeout, this, [this] { _scanSsdp(); });
        _ssdpTimer->start();
    } catch (const std::exception& e) {
        logger.warning(u"Découverte impossible : "_s + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> DiscoveryNotifier::refreshScan()
{
    if (_disposed)
        co_return;
    QPointer<NotifierBase> guard(this);
    setState(state().copyWith({ .isScanning = true }));
    co_await _scanSsdp();
    if (guard && !_disposed)
        setState(state().copyWith({ .isScanning = false }));
}

QCoro::Task<> DiscoveryNotifier::_scanSsdp()
{
    if (_disposed)
        co_return;
    QPointer<NotifierBase> guard(this);
    QList<TvReceiver> found;
    try {
        SsdpDiscoverySource& ssdp = _registry->read(ssdpDiscoverySourceProvider);
        found = co_await ssdp.scan();
    } catch (const std::exception& e) {
        logger.warning(u"Recherche SSDP impossible : "_s + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!guard || _disposed || found.isEmpty())
        co_return;
    _mergeSsdp(found);
}

void DiscoveryNotifier::_mergeSsdp(const QList<TvReceiver>& found)
{
    if (_disposed || found.isEmpty())
        return;
    QList<TvReceiver> merged = state().receivers;
    std::optional<QString> selected = state().selectedReceiverId;
    for (const TvReceiver& receiver : found) {
        _confirm(receiver.id);
        const auto renamed = putDescribed(merged, receiver);
        if (renamed && selected == renamed->first)
            selected = renamed->second;
    }
    QList<TvReceiver> sorted = _sortReceivers(std::move(merged));
    if (!selected || !containsId(sorted, *selected))
        selected = sorted.first().id;
    setState(state().copyWith({ .receivers = std::move(sorted), .selectedReceiverId = selected }));
    // The descriptions of this scan have been read: their renderers' ConnectionManagers can
    // be asked what they play.
    _trackCapabilities();
}

void DiscoveryNotifier::_trackCapabilities()
{
    if (_disposed)
        return;
    ReceiverCapabilityStore& store = _registry->read(receiverCapabilityStoreProvider);
    const QList<TvReceiver>& receivers = state().receivers;
    store.retainOnly(receivers);
    for (const TvReceiver& receiver : receivers)
        store.learn(receiver);
}

void DiscoveryNotifier::_onSsdpLost(const QString& id)
{
    if (_disposed)
        return;
    QList<TvReceiver> merged = state().receivers;
    // What the user added stays until the user removes it.
    const qsizetype removed = merged.removeIf(
        [&id](const TvReceiver& receiver) { return receiver.id == id && !receiver.isManual; });
    if (removed == 0)
        return;
    _publish(std::move(merged));
}

void DiscoveryNotifier::_publish(QList<TvReceiver> merged)
{
    QList<TvReceiver> sorted = _sortReceivers(std::move(merged));
    std::optional<QString> selected;
    const auto& current = state().selectedReceiverId;
    if (current && containsId(sorted, *current))
        selected = current;
    else if (!sorted.isEmpty())
        selected = sorted.first().id;
    const bool empty = sorted.isEmpty();
    setState(state().copyWith({ .receivers = std::move(sorted),
        .selectedReceiverId = selected,
        .clearSelected = empty }));
    _trackCapabilities();
}

void DiscoveryNotifier::_onMdnsUpdate(const MdnsDiscoveryUpdate& update)
{
    if (_disposed)
        return;
    if (update.answered) {
        setState(state().copyWith({ .mdnsAnswered = *update.answered }));
        return;
    }
    QList<TvReceiver> merged = state().receivers;
    if (!update.isRemoval && update.receiver) {
        _confirm(update.receiver->id);
        put(merged, *update.receiver);
    }
    if (update.isRemoval && update.serviceName && update.protocol) {
        // The source names the receiver the lost service produced; without that id, the
        // receivers named after the instance are the ones it stood for.
        merged.removeIf([&update](const TvReceiver& receiver) {
            if (receiver.isManual || receiver.protocol != *update.protocol)
                return false;
            return update.receiverId ? receiver.id == *update.receiverId
                                     : receiver.name == *update.serviceName;
        });
    }
    _publish(std::move(merged));
}

void DiscoveryNotifier::selectReceiver(const QString& id)
{
    if (containsId(state().receivers, id)) {
        _userSelected = true;
        setState(state().copyWith({ .selectedReceiverId = id }));
    }
}

void DiscoveryNotifier::rememberReceiver(
    const TvReceiver& receiver, std::chrono::milliseconds grace)
{
    if (_disposed || receiver.id.isEmpty())
        return;
    QList<TvReceiver> merged = state().receivers;
    const bool known = containsId(merged, receiver.id);
    if (!known) {
        merged.append(receiver);
        if (!receiver.isManual) {
            _unconfirmedId = receiver.id;
            const QString id = receiver.id;
            QTimer::singleShot(grace, this, [this, id] { _dropUnconfirmed(id); });
        }
    }
    const std::optional<QString> selected
        = _userSelected ? state().selectedReceiverId : std::optional(receiver.id);
    setState(state().copyWith(
        { .receivers = _sortReceivers(std::move(merged)), .selectedReceiverId = selected }));
    _trackCapabilities();
}

void DiscoveryNotifier::_confirm(const QString& id)
{
    if (_unconfirmedId == id)
        _unconfirmedId.reset();
}

void DiscoveryNotifier::_dropUnconfirmed(const QString& id)
{
    if (_disposed || _unconfirmedId != id)
        return;
    _unconfirmedId.reset();
    logger.info(u"Récepteur de la dernière diffusion introuvable : "_s + id);
    QList<TvReceiver> merged = state().receivers;
    merged.removeIf(
        [&id](const TvReceiver& receiver) { return receiver.id == id && !receiver.isManual; });
    _publish(std::move(merged));
}

QCoro::Task<bool> DiscoveryNotifier::addManualReceiver(
    QString ip, QString name, CastProtocolType protocol)
{
    QPointer<NotifierBase> guard(this);
    // A renderer at that address answers a search of its own with its description: sent
    // first, so that the answer may be in by the time the probe ends.
    _registry->read(ssdpDiscoverySourceProvider).searchHost(ip);
    ManualReceiverProber& prober = _registry->read(manualReceiverProberProvider);
    const ManualReceiverProber::Result result = co_await prober.probe(name, ip, protocol);
    if (!guard || _disposed)
        co_return result.reachable;
    QList<TvReceiver> merged = state().receivers;
    TvReceiver added = result.receiver;
    if (added.protocol == CastProtocolType::dlna) {
        // Already described (the answer came during the probe): drive it as it said.
        const auto described
            = std::find_if(merged.begin(), merged.end(), [&added](const TvReceiver& receiver) {
                  return !receiver.isManual && receiver.protocol == CastProtocolType::dlna
                      && receiver.host == added.host && receiver.avTransportControlUrl;
              });
        if (described != merged.end()) {
            added = adoptDescription(added, *described);
            merged.erase(described);
        }
    }
    _confirm(added.id);
    put(merged, added);
    setState(state().copyWith(
        { .receivers = _sortReceivers(std::move(merged)), .selectedReceiverId = added.id }));
    _trackCapabilities();
    co_return result.reachable;
}

bool DiscoveryNotifier::removeManualReceiver(const QString& id)
{
    const QList<TvReceiver>& receivers = state().receivers;
    const bool isManual = std::any_of(receivers.begin(), receivers.end(),
        [&id](const TvReceiver& receiver) { return receiver.id == id && receiver.isManual; });
    if (!isManual)
        return false;
    QList<TvReceiver> remaining = receivers;
    remaining.removeIf([&id](const TvReceiver& receiver) { return receiver.id == id; });
    std::optional<QString> selected = state().selectedReceiverId;
    if (selected == id)
        selected
            = remaining.isEmpty() ? std::nullopt : std::optional<QString>(remaining.first().id);
    const bool empty = remaining.isEmpty();
    setState(state().copyWith({ .receivers = std::move(remaining),
        .selectedReceiverId = selected,
        .clearSelected = empty }));
    _trackCapabilities();
    return true;
}

} // namespace lumivane
