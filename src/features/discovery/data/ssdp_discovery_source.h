#pragma once

#include "core/utils/completer.h"
#include "features/discovery/domain/tv_receiver.h"

#include <QCoroTask>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QUdpSocket;

namespace lumivane {

class DeviceHttpClient;
class SsdpDiscoveryEngine;

// Finds DLNA/UPnP media renderers over SSDP, the thin I/O shell around SsdpDiscoveryEngine:
// a search socket on an ephemeral port that multicasts the M-SEARCH on every up,
// multicast-capable IPv4 interface and receives the answers, and a listening socket bound to
// the group address 239.255.255.250:1900 (not to the wildcard address, which would also
// take unicast meant for a media server on this machine), shared with other programs and
// joined on the same interfaces, which hears the devices' NOTIFY announcements. Interfaces
// are listed again every few seconds (Qt has no signal for that); one that comes up gets a
// search at once. Each description found is fetched and reported as soon as it is read.
//
// Answers come from anyone on the network, so a description URL is only followed when it is
// plain http on the very address that sent the answer, redirects are not followed, and a
// control URL that points to another host or scheme than its description is dropped: a
// device can only make the program talk to itself.
class SsdpDiscoverySource : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 ssdpPort = 1900;
    static constexpr std::chrono::milliseconds descriptionTimeout { 3000 };
    static constexpr std::chrono::milliseconds interfaceRescanInterval { 3000 };
    // A description larger than this is a failed fetch.
    static constexpr qint64 maxDescriptionBytes = 1024 * 1024;
    // Bounds on what a description may hold before it is rejected as a whole.
    static constexpr int maxDescriptionDepth = 32;
    static constexpr int maxDescriptionElements = 20000;
    using Clock = std::function<std::chrono::milliseconds()>;

    // `clock` defaults to a monotonic clock.
    explicit SsdpDiscoverySource(QObject* parent = nullptr, Clock clock = {});
    ~SsdpDiscoverySource() override;

    // Opens the listening socket and starts following the interfaces; later calls do
    // nothing. When port 1900 cannot be bound, searching still works (the log says so once).
    virtual void start();
    // One search round: the M-SEARCH of each target sent three times within MX, answers
    // listened to until MX + 0.5 s after the last one. Returns the receivers whose
    // descriptions this round's answers led to, in the order they were read; each one was
    // already reported through receiverFound as soon as it was read. Never throws. A scan
    // whose search cannot be sent (no network) still lasts its window, so callers that scan
    // again at once do not spin, and reports the failure once through searchFailed.
    virtual QCoro::Task<QList<TvReceiver>> scan();
    // A unicast M-SEARCH to port 1900 of one address (a receiver the user typed), so that a
    // renderer there is driven through its own description.
    virtual void searchHost(const QString& host);
    // The receivers of the devices known now (answered or announced, not yet gone).
    QList<TvReceiver> receivers() const;
    bool isListening() const { return _listenSocket != nullptr; }

    // Header name (lower case) to value of an SSDP answer; the first line is skipped.
    static QHash<QString, QString> parseSsdpResponseHeaders(const QString& text);
    // The renderer described by a UPnP device description fetched from `location`; none for
    // malformed XML, no device or no usable AVTransport service.
    static std::optional<TvReceiver> parseUpnpDeviceDescription(
        const QString& xml, const QUrl& location);
    // The text of a description body: in the charset its Content-Type names, else in the
    // encoding its XML declaration (or byte-order mark) names, else UTF-8 (Latin-1 when the
    // bytes are not UTF-8 at all). None when the body is invalid in the charset that the
    // header names.
    static std::optional<QString> decodeDescription(
        const QByteArray& body, const QByteArray& contentType);
    // The M-SEARCH datagram for one search target.
    static QByteArray searchDatagram(const QString& searchTarget);
    // Whether an answer's LOCATION may be fetched: an http URL on the sender's IPv4 address.
    static bool isAcceptableLocation(const QString& location, const QHostAddress& sender);

    static const QHostAddress& _multicastAddress();
    static const QStringList searchTargets;

Q_SIGNALS:
    // The search of a scan could not be sent (or its socket not bound); `reason` is the
    // socket's error text. Emitted at most once per scan.
    void searchFailed(const QString& reason);
    // A renderer was described for the first time, or its description changed.
    void receiverFound(const lumivane::TvReceiver& receiver);
    // A renderer said goodbye, or stopped answering and announcing within its max-age.
    void receiverLost(const QString& receiverId);

public:
    // Fetches and parses one description; none (and a log line) on any failure. This is
    // the one place where a description becomes a receiver. Public so that it can be driven
    // against a scripted device.
    QCoro::Task<std::optional<TvReceiver>> _fetchDeviceDescription(
        QUrl location, std::chrono::milliseconds timeout = descriptionTimeout);

private:
    bool _ensureSearchSocket();
    void _refreshInterfaces();
    void _readDatagrams(QUdpSocket* socket);
    void _sendSearch();
    QCoro::Task<> _fetchFor(quint64 fetchId, QUrl location);
    void _schedule();
    void _wake();

    Clock _clock;
    DeviceHttpClient* _httpClient;
    std::unique_ptr<SsdpDiscoveryEngine> _engine;
    QUdpSocket* _searchSocket = nullptr;
    QUdpSocket* _listenSocket = nullptr;
    QTimer* _wakeTimer = nullptr;
    QTimer* _interfaceTimer = nullptr;
    QList<int> _joined; // interface indexes the listening socket joined
    QHash<int, Completer<QList<TvReceiver>>*> _scanWaiters;
    QString _searchSocketError;
    bool _started = false;
    bool _interfacesListed = false;
    bool _portFailureLogged = false;
    bool _sendFailureReported = false;
};

} // namespace lumivane
