#pragma once

#include "features/discovery/domain/tv_receiver.h"

#include <QCoroTask>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace lumivane {

// Finds DLNA/UPnP media renderers: one scan multicasts two SSDP searches, collects the
// description URLs that devices answer with during a fixed window, fetches each description
// once and keeps the devices that offer an AVTransport service. Nothing is kept between scans
// except the HTTP client.
//
// Answers come from anyone on the network, so a description URL is only followed when it is
// plain http on the very address that sent the answer, redirects are not followed, and a
// control URL that points to another host or scheme than its description is dropped: a
// device can only make the program talk to itself.
class SsdpDiscoverySource : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds listeningWindow { 4000 };
    static constexpr std::chrono::milliseconds descriptionTimeout { 3000 };
    // A description larger than this is a failed fetch.
    static constexpr qint64 maxDescriptionBytes = 1024 * 1024;
    // Bounds on what a description may hold before it is rejected as a whole.
    static constexpr int maxDescriptionDepth = 32;
    static constexpr int maxDescriptionElements = 20000;
    // Distinct description URLs one scan collects; later answers are ignored.
    static constexpr int maxDescriptionUrls = 256;

    explicit SsdpDiscoverySource(QObject* parent = nullptr);
    ~SsdpDiscoverySource() override;

    // The receivers that answered this scan, in the order their descriptions arrived. Never
    // throws; empty when nothing usable answered. A scan whose search cannot be sent (no
    // network) still lasts its listening window, so callers that scan again at once do not
    // spin, and reports the failure once through searchFailed.
    virtual QCoro::Task<QList<TvReceiver>> scan();
    // The same with a shorter window or description time limit, for a caller that must end
    // by a deadline.
    QCoro::Task<QList<TvReceiver>> scan(
        std::chrono::milliseconds window, std::chrono::milliseconds fetchTimeout);

    // Header name (lower case) to value of an SSDP answer; the first line is skipped.
    static QHash<QString, QString> parseSsdpResponseHeaders(const QString& text);
    // The renderer described by a UPnP device description fetched from `location`; none for
    // malformed XML, no device or no usable AVTransport service.
    static std::optional<TvReceiver> parseUpnpDeviceDescription(
        const QString& xml, const QUrl& location);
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

private:
    QCoro::Task<std::optional<TvReceiver>> _fetchDeviceDescription(
        QUrl location, std::chrono::milliseconds timeout);
    QCoro::Task<> _fetchInto(
        QUrl location, std::chrono::milliseconds timeout, QList<TvReceiver>* receivers);

    QNetworkAccessManager* _httpClient;
};

} // namespace lumivane
