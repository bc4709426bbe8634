#pragma once

#include "features/discovery/data/dns_message.h"
#include "features/discovery/data/mdns_cache.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace lumivane {

// The DNS-SD browsing logic of a multicast DNS querier (RFC 6762, 6763), without sockets or
// timers: the owner hands it the answers it receives and the current time, sends the
// datagrams it asks for and wakes it at nextWakeUp(). Keeping time an input lets tests check
// the query schedule and the cache timing without waiting.
//
// Each browsed type is queried continuously: at once (asking for a unicast answer when that
// is allowed), then after 1, 2, 4 s and so on up to one hour, each query listing the answers
// already known (known-answer suppression, split over several datagrams with the TC bit when
// they do not fit in one). Resolution asks for whatever the cache lacks among SRV, TXT and A.
//
// Responders answer a query for shared records within 20-120 ms (RFC 6762 6): once
// firstRoundWindow has passed since a type's first query, every responder on the link has had
// its turn, and the type reports `firstRoundAnswered` (once per browse). What the answers
// named may still be resolving then; the owner waits for that itself.
class MdnsQueryEngine
{
public:
    static constexpr std::chrono::milliseconds firstQueryInterval { 1000 };
    static constexpr std::chrono::milliseconds maxQueryInterval { 60 * 60 * 1000 };
    static constexpr std::chrono::milliseconds resolveTimeout { 5000 };
    // Two and a half times the responders' 120 ms: room for a busy link or a reflector
    // between VLANs.
    static constexpr std::chrono::milliseconds firstRoundWindow { 300 };
    // A query stays within one Ethernet frame (RFC 6762 17).
    static constexpr qsizetype maxQueryBytes = 1440;

    struct Service
    {
        DnsName serviceType;
        DnsName instance;
        QString instanceName;
        // Set once resolved (the SRV target).
        std::optional<DnsName> host;
        quint16 port = 0;
        QList<QByteArray> texts;
    };
    // `firstRoundAnswered` carries the browsed type only.
    enum class EventType { found, resolved, lost, resolutionFailed, firstRoundAnswered };
    struct Event
    {
        EventType type;
        Service service;
    };

    using Send = std::function<void(const QByteArray& datagram)>;
    using Notify = std::function<void(const Event& event)>;

    MdnsQueryEngine(Send send, Notify notify, int maxCacheRecords = MdnsCache::defaultMaxRecords,
        int maxRecordsPerSender = MdnsCache::defaultMaxRecordsPerSender);

    // When another process shares port 5353, a unicast answer may be handed to it instead of
    // us: then no query asks for one.
    void setUnicastResponsesAllowed(bool allowed) { _unicastAllowed = allowed; }

    void browse(const DnsName& serviceType, MdnsTime now);
    void stopBrowsing(const DnsName& serviceType);
    bool isBrowsing(const DnsName& serviceType) const;
    // Emits `resolved` once SRV, TXT and the host's A records are known (at once when the
    // cache holds them), asking for what is missing; after resolveTimeout, a service with an
    // SRV record is reported with what is known and one without as `resolutionFailed`.
    void resolve(const DnsName& serviceType, const QString& instanceName, MdnsTime now);

    // A received message (already checked to come from port 5353 on the local link), from
    // `sender` (its address: each sender's share of the cache is capped).
    void handleMessage(const DnsMessage& message, MdnsTime now, const QByteArray& sender = {});
    // Expires records and sends the queries that are due.
    void advance(MdnsTime now);
    // The network changed (an interface came): every browsed type is queried again at once.
    void restartQuerying(MdnsTime now);
    std::optional<MdnsTime> nextWakeUp() const;

    // The IPv4 addresses (host order) that A records give for `host`.
    QList<quint32> ipv4Addresses(const DnsName& host) const;
    const MdnsCache& cache() const { return _cache; }

private:
    struct Instance
    {
        DnsName name;
        bool resolveRequested = false;
        bool resolvedOnce = false;
        MdnsTime resolveDeadline { 0 };
        MdnsTime nextResolveQueryAt { 0 };
        std::chrono::milliseconds resolveInterval { 0 };
        QByteArray lastSignature {};
    };
    struct Browse
    {
        DnsName type;
        MdnsTime nextQueryAt { 0 };
        std::chrono::milliseconds interval { 0 };
        bool firstQuery = true;
        // Set when the first query went out; cleared once its answers' time is over.
        std::optional<MdnsTime> firstRoundEndsAt {};
        bool firstRoundAnswered = false;
        QHash<QByteArray, Instance> instances;
    };

    Browse* _browseFor(const DnsName& type);
    const Browse* _browseFor(const DnsName& type) const;
    // Which records are still wanted: PTR of browsed types, SRV and TXT of services being
    // resolved, A of their hosts. Those are refreshed before they expire.
    MdnsCache::Interest _interest() const;
    Service _serviceOf(const Browse& browse, const Instance& instance) const;
    // Whether SRV, TXT and A are all known; the signature says what they hold.
    bool _isComplete(const Instance& instance, QByteArray* signature) const;
    void _checkResolutions(MdnsTime now);
    QList<DnsQuestion> _missingQuestions(const Instance& instance) const;
    void _sendQuery(const QList<DnsQuestion>& questions, const QList<DnsRecord>& knownAnswers);

    Send _send;
    Notify _notify;
    MdnsCache _cache;
    QList<Browse> _browses;
    bool _unicastAllowed = true;
};

} // namespace lumivane
