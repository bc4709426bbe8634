#pragma once

#include "features/discovery/data/dns_message.h"
#include "features/discovery/data/mdns_query_engine.h"

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QUdpSocket;

namespace lumivane {

// The multicast DNS querier of the program: one UDP socket on 224.0.0.251:5353 (address
// shared, multicast loopback off), joined on every up, multicast-capable, non-loopback IPv4
// interface and following interfaces that come and go (Qt has no signal for that, so the
// list is read again every few seconds). It runs an MdnsQueryEngine for all browsed types and
// reports its events.
//
// A system mDNS daemon may already hold port 5353. Linux then hands each unicast datagram to
// one of the sockets only, so a unicast answer could reach the daemon instead of us: when the
// port turns out to be shared, no query asks for one.
class MdnsQuerier : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 port = 5353;
    static constexpr std::chrono::milliseconds interfaceRescanInterval { 3000 };
    using Clock = std::function<MdnsTime()>;

    // `clock` defaults to a monotonic clock.
    explicit MdnsQuerier(QObject* parent = nullptr, Clock clock = {});
    ~MdnsQuerier() override;

    static const QHostAddress& groupAddress();
    // "_googlecast._tcp" -> "_googlecast._tcp.local."
    static std::optional<DnsName> serviceTypeName(const QString& serviceType);

    // Starts browsing a type; the socket opens with the first type. False (with the reason
    // logged) when the socket cannot be opened.
    bool browse(const QString& serviceType);
    // The socket closes with the last type.
    void stopBrowsing(const QString& serviceType);
    void resolve(const QString& serviceType, const QString& instanceName);
    std::optional<QString> cachedIpv4Address(const QString& host) const;

    bool isOpen() const { return _socket != nullptr; }
    // Whether another process holds port 5353 too (then no unicast answers are asked for).
    bool sharesPort() const { return _sharesPort; }

Q_SIGNALS:
    // `serviceType` as given to browse().
    void serviceEvent(const QString& serviceType, const lumivane::MdnsQueryEngine::Event& event);

private:
    bool _open();
    void _close();
    void _refreshInterfaces();
    void _readDatagrams();
    void _send(const QByteArray& datagram);
    void _onEngineEvent(const MdnsQueryEngine::Event& event);
    void _schedule();
    void _wake();
    bool _isOnLink(const QHostAddress& sender) const;

    Clock _clock;
    std::unique_ptr<MdnsQueryEngine> _engine;
    QUdpSocket* _socket = nullptr;
    QTimer* _wakeTimer = nullptr;
    QTimer* _interfaceTimer = nullptr;
    QList<QNetworkInterface> _joined;
    QHash<QByteArray, QString> _browsedTypes; // key of the DNS name -> type as given
    bool _sharesPort = false;
    bool _sendFailureLogged = false;
};

} // namespace lumivane
