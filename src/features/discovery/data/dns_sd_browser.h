#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace lumivane {

// A service heard of by a DNS-SD browser: its instance name and, once resolved, its host
// name, its port (values below 1 mean none) and its TXT attributes.
struct DnsSdService
{
    QString name;
    // Present (possibly empty) on resolved services only.
    std::optional<QString> hostName {};
    int port = 0;
    QHash<QString, QString> attributes {};
};

enum class DnsSdEventType {
    browsingStarted,
    serviceFound,
    serviceResolved,
    serviceLost,
    resolutionFailed,
    browsingStopped,
    // The responders on the link have had their time to answer the first query (no service):
    // what was not heard of by then would need a later answer or announcement.
    firstRoundAnswered,
};

struct DnsSdEvent
{
    DnsSdEventType type;
    std::optional<DnsSdService> service;
};

// Browses one DNS-SD service type. Events are emitted on a later turn of the event loop than
// the operation or datagram that caused them.
class DnsSdBrowser : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Waits until the browser can be used; throws when it cannot run at all.
    virtual QCoro::Task<> ready() = 0;
    // Whether eventReceived will be emitted at all.
    virtual bool hasEventStream() const { return true; }
    virtual QCoro::Task<> startBrowsing() = 0;
    virtual QCoro::Task<> stopBrowsing() = 0;
    // Starts resolving a found service; a serviceResolved event follows.
    virtual QCoro::Task<> resolve(DnsSdService service) = 0;
    // The IPv4 address that this browser's own A records give for `host` (dotted text, final
    // dot optional), preferring one on a local subnet; nothing when none is known.
    virtual std::optional<QString> cachedIpv4Address(const QString& host) const = 0;

Q_SIGNALS:
    void eventReceived(const lumivane::DnsSdEvent& event);
    void streamFailed(const QString& reason);
};

} // namespace lumivane
