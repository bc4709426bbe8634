#pragma once

#include "core/utils/broadcast_channel.h"
#include "core/utils/notifier.h"
#include "domain/cast_protocol_type.h"
#include "features/discovery/data/mdns_discovery_source.h"
#include "features/discovery/domain/discovery_state.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

class QTimer;

namespace lumivane {

class ServiceRegistry;

// Owns the list of receivers the user can choose from and the current choice. Starts mDNS
// browsing and the periodic SSDP search when it is created, merges what they find into one
// list keyed by receiver id and sorted by name, selects a receiver when none is selected, and
// lets the user select one, add one by address and remove a manually added one.
class DiscoveryNotifier : public Notifier<DiscoveryState>
{
public:
    static constexpr std::chrono::milliseconds defaultSsdpInterval { 15000 };

    // Reads the discovery sources from `registry` when its operations run.
    explicit DiscoveryNotifier(
        ServiceRegistry& registry, std::chrono::milliseconds ssdpInterval = defaultSsdpInterval);
    ~DiscoveryNotifier() override;

    // Called once while the registry builds the entry: registers the tear-down with it,
    // schedules startContinuousDiscovery and returns the initial state (no receivers,
    // scanning), which the notifier already holds.
    DiscoveryState build();

    QCoro::Task<> startContinuousDiscovery();
    // One SSDP search with isScanning true for its duration.
    QCoro::Task<> refreshScan();
    void selectReceiver(const QString& id);
    // Probes the address, then adds and selects the receiver whatever the answer; true when
    // it answered.
    QCoro::Task<bool> addManualReceiver(QString ip, QString name, CastProtocolType protocol);
    // False, and nothing changes, unless `id` is a manual receiver.
    bool removeManualReceiver(const QString& id);
    // The receiver cast to last time: listed and selected at once, unless the user chose
    // another, so that a cast before discovery found it goes to it directly (the protocol
    // controller's own time limits bound that try). Discovery refreshes it in place; when no
    // source has found it within `grace`, a discovered one leaves the list.
    static constexpr std::chrono::milliseconds rememberedReceiverGrace { 15000 };
    void rememberReceiver(
        const TvReceiver& receiver, std::chrono::milliseconds grace = rememberedReceiverGrace);

    // Sorted by name lower-cased, compared by UTF-16 code units; equal names keep their order.
    static QList<TvReceiver> _sortReceivers(QList<TvReceiver> receivers);

private:
    QCoro::Task<> _scanSsdp();
    void _onMdnsUpdate(const MdnsDiscoveryUpdate& update);
    // Receivers an SSDP search or announcement described: added, or refreshed in place.
    void _mergeSsdp(const QList<TvReceiver>& found);
    void _onSsdpLost(const QString& id);
    void _publish(QList<TvReceiver> merged);
    // A source listed `id`: a remembered receiver of that id is no longer a guess.
    void _confirm(const QString& id);
    void _dropUnconfirmed(const QString& id);
    // Asks each listed receiver what it plays (once; never waited for) and forgets the
    // answers of receivers that left the list.
    void _trackCapabilities();

    ServiceRegistry* _registry;
    std::chrono::milliseconds _ssdpInterval;
    bool _disposed = false;
    std::optional<BroadcastChannel<MdnsDiscoveryUpdate>::Subscription> _mdnsSubscription;
    QTimer* _ssdpTimer = nullptr;
    std::optional<QString> _unconfirmedId;
    bool _userSelected = false;
};

} // namespace lumivane
