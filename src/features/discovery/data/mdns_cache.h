#pragma once

#include "features/discovery/data/dns_message.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <chrono>
#include <functional>
#include <optional>

namespace lumivane {

// Monotonic time of the querier, in milliseconds from an arbitrary origin. Passed in by the
// caller, so that tests drive the cache's timing without waiting.
using MdnsTime = std::chrono::milliseconds;

// The records a multicast DNS querier has heard, each kept for its TTL. A goodbye (TTL 0)
// and a cache-flush announcement that leaves a record out make it go one second later, as
// RFC 6762 asks (10.1, 10.2). Records still of interest are re-queried at 80, 85, 90 and
// 95 % of their lifetime (5.2). The number of records is capped, in all and for each sender
// (the address an answer came from): a sender over its share loses its own oldest record to
// its newest, and a full cache makes room by dropping the oldest record of the sender that
// holds the most, so one host announcing thousands of services can neither grow the cache
// without bound nor keep the real receivers out of it. Records dropped that way are handed
// back by the next expire(), like records whose time is up.
class MdnsCache
{
public:
    static constexpr int defaultMaxRecords = 1024;
    static constexpr int defaultMaxRecordsPerSender = 64;
    static constexpr std::chrono::milliseconds goodbyeDelay { 1000 };

    struct Entry
    {
        DnsRecord record;
        MdnsTime receivedAt { 0 };
        MdnsTime expiresAt { 0 };
        // How many of the refresh points (80, 85, 90, 95 %) have been used.
        int refreshStep = 0;
        bool goodbye = false;
        // Who announced it first (empty when unknown).
        QByteArray sender {};

        // Remaining lifetime in whole seconds, as a known answer carries it.
        quint32 remainingTtl(MdnsTime now) const;
        // Whether more than half of the TTL remains (the known-answer rule of RFC 6762 7.1).
        bool moreThanHalfLeft(MdnsTime now) const;
        std::optional<MdnsTime> nextRefreshAt() const;
    };

    enum class Change { added, changed, refreshed, goodbye, ignored, full };

    explicit MdnsCache(
        int maxRecords = defaultMaxRecords, int maxRecordsPerSender = defaultMaxRecordsPerSender);

    Change insert(const DnsRecord& record, MdnsTime now, const QByteArray& sender = {});
    // The cache-flush rule: records of the set (name, type) that are not among `keep` (data
    // keys) and were received more than a second ago go in one second.
    void flushOthers(
        const DnsName& name, quint16 type, const QList<QByteArray>& keep, MdnsTime now);
    // Removes the records whose time is up and returns them, with those dropped to make room.
    QList<DnsRecord> expire(MdnsTime now);

    QList<const Entry*> find(const DnsName& name, quint16 type) const;
    std::optional<MdnsTime> nextExpiry() const;

    using Interest = std::function<bool(const DnsRecord&)>;
    // The (name, type) of every record of interest whose next refresh point has come; each
    // point is used once.
    QList<DnsQuestion> takeDueRefreshes(MdnsTime now, const Interest& interest);
    std::optional<MdnsTime> nextRefresh(const Interest& interest) const;

    int size() const { return _size; }
    int sizeFrom(const QByteArray& sender) const { return _perSender.value(sender); }
    int maxRecords() const { return _maxRecords; }

    template <class F> void forEach(F&& visit) const
    {
        for (const QList<Entry>& set : _sets) {
            for (const Entry& entry : set)
                visit(entry);
        }
    }

private:
    static QByteArray _setKey(const DnsName& name, quint16 type);
    // Drops the oldest record of `sender`; false when it holds none.
    bool _evictOldestOf(const QByteArray& sender);
    void _forget(const Entry& entry);

    QHash<QByteArray, QList<Entry>> _sets;
    QHash<QByteArray, int> _perSender;
    QList<DnsRecord> _evicted;
    int _size = 0;
    int _maxRecords;
    int _maxRecordsPerSender;
};

} // namespace lumivane
