#pragma once

#include "core/utils/broadcast_channel.h"
#include "domain/cast_protocol_type.h"
#include "features/discovery/data/dns_sd_browser.h"
#include "features/discovery/domain/tv_receiver.h"

#include <QCoroTask>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumivane {

class MdnsQuerier;

// An arrival (receiver set) or a removal (service name and protocol set) reported by the
// mDNS source.
struct MdnsDiscoveryUpdate
{
    std::optional<TvReceiver> receiver;
    std::optional<QString> serviceName;
    std::optional<CastProtocolType> protocol;
    bool isRemoval = false;
    // On removals: the id of the receiver that the lost service produced, when it produced
    // one (a Cast receiver named after its "fn" attribute does not carry the instance name).
    std::optional<QString> receiverId;
    // Set, with nothing else, when hasAnswered() changes.
    std::optional<bool> answered {};
};

// Finds Google Cast and AirPlay receivers by DNS-SD browsing over multicast DNS: one browser
// per service type, every found service resolved, turned into a receiver with an IPv4
// address and reported on `updates`. It keeps no receiver list of its own, only which
// receiver id each service instance produced, so that its loss removes exactly that entry.
class MdnsDiscoverySource : public QObject
{
    Q_OBJECT
public:
    using BrowserFactory = std::function<std::unique_ptr<DnsSdBrowser>(const QString& serviceType)>;
    static constexpr std::chrono::milliseconds hostLookupTimeout { 5000 };

    // Browsers over a querier of the source's own.
    explicit MdnsDiscoverySource(QObject* parent = nullptr);
    // Browsers made by `factory` (tests).
    explicit MdnsDiscoverySource(BrowserFactory factory, QObject* parent = nullptr);
    ~MdnsDiscoverySource() override;

    // (Re)starts browsing for both types. Never fails.
    QCoro::Task<> start();
    QCoro::Task<> stop();
    // Stops, then closes the update channel: nothing is reported afterwards.
    QCoro::Task<> dispose();
    BroadcastChannel<MdnsDiscoveryUpdate>& updates() { return _updatesController; }
    // Whether both types have had their first query answered (or cannot browse at all) and
    // every service heard of so far is reported or set aside: a receiver of these protocols
    // not listed by then would take a later answer or announcement. Its changes come on
    // `updates`, after the arrivals they follow.
    bool hasAnswered() const { return _reportedAnswered; }

    // This machine's IPv4 addresses (loopback included, link-local left out), with 127.0.0.1
    // and 0.0.0.0.
    static QSet<QString> _collectLocalIpv4Addresses();
    // The networks of this machine's interfaces (loopback left out), as address and prefix.
    static QList<QPair<QHostAddress, int>> _collectLocalNetworks();
    // Whether a receiver may be listed at `address`: on a network of this machine, or in a
    // private range (RFC 1918, 169.254/16, fc00::/7, fe80::/10), which a router's mDNS
    // reflector may announce from another VLAN. Public and loopback addresses never are: an
    // announcement on the local link cannot make the program send to the Internet.
    static bool _isReachableReceiverAddress(
        const QHostAddress& address, const QList<QPair<QHostAddress, int>>& localNetworks);

private:
    QCoro::Task<> _startServiceScan(QString type, CastProtocolType protocol, int generation);
    QCoro::Task<> _handleEvent(DnsSdEvent event, DnsSdBrowser* browser, CastProtocolType protocol);
    QCoro::Task<std::optional<TvReceiver>> _toReceiver(
        DnsSdService service, CastProtocolType protocol);
    QCoro::Task<std::optional<QString>> _resolveIpv4(QString host);
    void _emit(MdnsDiscoveryUpdate update);
    void _markAnswered(CastProtocolType protocol);
    void _settle(const QString& key);
    void _updateAnswered();

    BrowserFactory _factory;
    MdnsQuerier* _querier = nullptr;
    std::unique_ptr<DnsSdBrowser> _googleCastBrowser;
    std::unique_ptr<DnsSdBrowser> _airPlayBrowser;
    QMetaObject::Connection _googleCastEvents[2];
    QMetaObject::Connection _airPlayEvents[2];
    BroadcastChannel<MdnsDiscoveryUpdate> _updatesController;
    QSet<QString> _localAddresses { QStringLiteral("127.0.0.1") };
    QList<QPair<QHostAddress, int>> _localNetworks;
    // (protocol, instance name) -> id of the receiver that instance produced.
    QHash<QString, QString> _receiverIds;
    int _generation = 0;
    // Instances heard of and not yet reported or set aside, by instanceKey.
    QSet<QString> _unsettled;
    bool _googleCastAnswered = false;
    bool _airPlayAnswered = false;
    bool _reportedAnswered = false;
};

} // namespace lumivane
