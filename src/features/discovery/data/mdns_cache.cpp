/*
 * Stores records in sets keyed by name and type, and tells its caller when to expire them or ask
 * for them again. insert() adds, renews or marks records as leaving, and evicts older ones when a
 * cap is reached; expire() does the removal by time and hands back what went. The cache has no
 * timer: the caller passes the time in and uses nextExpiry() and nextRefresh() to know when to
 * come back. The total and the per-sender counts must change with each entry added or dropped,
 * since the caps rely on them.
 */
#include "features/discovery/data/mdns_cache.h"

#include <QSet>

#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

namespace lumivane {

namespace {
constexpr int refreshPercents[] = { 80, 85, 90, 95 };

// Queriers that heard the same answer would otherwise all refresh at the same instant; the
// spread (0 to 2 % of the TTL) is derived from the record, so it stays reproducible.
int jitterPerMille(const DnsRecord& record)
{
    return static_cast<int>(qHash(record.name.key() + record.dataKey()) % 20);
}
} // namespace

quint32 MdnsCache::Entry::remainingTtl(MdnsTime now) const
{
    if (expiresAt <= now)
        return 0;
    // Rounds down: 4500 ms left gives 4.
    return static_cast<quint32>((expiresAt - now) / 1s);
}

bool MdnsCache::Entry::moreThanHalfLeft(MdnsTime now) const
{
    // Exactly half is not enough: of 120 s, 61 s left passes (122 > 120) and 60 s does not.
    return !goodbye && (expiresAt - now) * 2 > (expiresAt - receivedAt);
}

std::optional<MdnsTime> MdnsCache::Entry::nextRefreshAt() const
{
    if (goodbye || refreshStep >= static_cast<int>(std::size(refreshPercents)))
        return std::nullopt;
    const auto lifetime = expiresAt - receivedAt;
    // Works in thousandths of the lifetime: for a 120 s TTL at the first point with a jitter of 7,
    // 807 per mille gives 96.84 s after receipt.
    const int perMille = refreshPercents[refreshStep] * 10 + jitterPerMille(record);
    return receivedAt + lifetime * perMille / 1000;
}

MdnsCache::MdnsCache(int maxRecords, int maxRecordsPerSender)
    : _maxRecords(maxRecords)
    , _maxRecordsPerSender(maxRecordsPerSender)
{ }

// Must run before the entry is removed, as it reads its sender. A sender whose count falls to zero
// leaves the table, so announcers that are gone do not pile up there.
void MdnsCache::_forget(const Entry& entry)
{
    --_size;
    const auto count = _perSender.find(entry.sender);
    if (count != _perSender.end() && --*count <= 0)
        _perSender.erase(count);
}

// Scans the whole table, as a sender's records may be spread over many sets. The victim is kept in
// _evicted, so that its loss is reported like an expiry.
bool MdnsCache::_evictOldestOf(const QByteArray& sender)
{
    QList<Entry>* oldestSet = nullptr;
    qsizetype oldestIndex = -1;
    for (QList<Entry>& set : _sets) {
        for (qsizetype i = 0; i < set.size(); ++i) {
            if (set[i].sender != sender)
                continue;
            if (!oldestSet || set[i].receivedAt < (*oldestSet)[oldestIndex].receivedAt) {
                oldestSet = &set;
                oldestIndex = i;
            }
        }
    }
    if (!oldestSet)
        return false;
    _forget((*oldestSet)[oldestIndex]);
    _evicted.append((*oldestSet)[oldestIndex].record);
    oldestSet->removeAt(oldestIndex);
    // An emptied set stays until expire() sweeps it: the caller may hold a reference to
    // another set of the table.
    return true;
}

QByteArray MdnsCache::_setKey(const DnsName& name, quint16 type)
{
    QByteArray key = name.key();
    // The type takes a fixed two bytes at the end, high byte first, so sets of the same name but
    // different types stay apart.
    key.append(static_cast<char>(type >> 8));
    key.append(static_cast<char>(type & 0xFF));
    return key;
}

MdnsCache::Change MdnsCache::insert(const DnsRecord& record, MdnsTime now, const QByteArray& sender)
{
    const QByteArray setKey = _setKey(record.name, record.type);
    const QByteArray dataKey = record.dataKey();
    if (record.ttl > 0 && !_sets.contains(setKey))
        _sets.insert(setKey, {});
    const auto found = _sets.find(setKey);
    if (found == _sets.end())
        return Change::ignored; // a goodbye for something never heard
    QList<Entry>& set = *found;
    for (Entry& entry : set) {
        if (entry.record.dataKey() != dataKey)
            continue;
        if (record.ttl == 0) {
            entry.goodbye = true;
            // The earlier time wins, so repeated goodbyes do not prolong a record: one at 0 ms and
            // another at 500 ms still let it go at 1000 ms.
            entry.expiresAt = std::min(entry.expiresAt, now + goodbyeDelay);
            return Change::goodbye;
        }
        // Same data, possibly another spelling of its names (case) or a new TTL.
        const bool changed = entry.record.texts != record.texts
            || entry.record.target.labels() != record.target.labels();
        // A renewed record also loses its goodbye mark and starts its refresh points over. Its
        // sender is left alone, because _perSender counts it under the one that announced it
        // first.
        entry.record = record;
        entry.receivedAt = now;
        entry.expiresAt = now + std::chrono::seconds(record.ttl);
        entry.refreshStep = 0;
        entry.goodbye = false;
        return changed ? Change::changed : Change::refreshed;
    }
    if (record.ttl == 0) {
        if (set.isEmpty())
            _sets.remove(setKey);
        return Change::ignored;
    }
    // Room is made among the records of the senders that hold the most, never by refusing a
    // newcomer: evicting works on entries (sets stay in the table), so `set` stays valid.
    if (_perSender.value(sender) >= _maxRecordsPerSender)
        _evictOldestOf(sender);
    // Dropping one of the sender's own records has already lowered _size, so a sender at its share
    // in a cache that is just full does not cost another sender a record.
    if (_size >= _maxRecords) {
        QByteArray largest;
        int most = 0;
        for (auto it = _perSender.cbegin(); it != _perSender.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                largest = it.key();
            }
        }
        // Nobody holds a record here only if the cap itself is zero or less; the set just created
        // is then taken out again.
        if (most == 0 || !_evictOldestOf(largest)) {
            if (set.isEmpty())
                _sets.remove(setKey);
            return Change::full;
        }
    }
    set.append(Entry { record, now, now + std::chrono::seconds(record.ttl), 0, false, sender });
    ++_size;
    ++_perSender[sender];
    return Change::added;
}

void MdnsCache::flushOthers(
    const DnsName& name, quint16 type, const QList<QByteArray>& keep, MdnsTime now)
{
    const auto found = _sets.find(_setKey(name, type));
    if (found == _sets.end())
        return;
    for (Entry& entry : *found) {
        // Records heard within the last second are spared, since one answer may be spread over
        // several packets: one received at 5000 ms survives a flush at 5900 ms but not at 6000 ms.
        if (entry.receivedAt + goodbyeDelay > now || keep.contains(entry.record.dataKey()))
            continue;
        entry.goodbye = true;
        entry.expiresAt = std::min(entry.expiresAt, now + goodbyeDelay);
    }
}

QList<DnsRecord> MdnsCache::expire(MdnsTime now)
{
    QList<DnsRecord> gone = std::exchange(_evicted, {});
    for (auto set = _sets.begin(); set != _sets.end();) {
        for (auto entry = set->begin(); entry != set->end();) {
            if (entry->expiresAt <= now) {
                gone.append(entry->record);
                _forget(*entry);
                entry = set->erase(entry);
            } else {
                ++entry;
            }
        }
        // Also sweeps out the sets that evictions have left empty.
        set = set->isEmpty() ? _sets.erase(set) : std::next(set);
    }
    return gone;
}

// The pointers lead into the table itself and hold only until the cache is next modified. Records
// marked as leaving are included until expire() removes them.
QList<const MdnsCache::Entry*> MdnsCache::find(const DnsName& name, quint16 type) const
{
    QList<const Entry*> entries;
    const auto found = _sets.constFind(_setKey(name, type));
    if (found != _sets.constEnd()) {
        for (const Entry& entry : *found)
            entries.append(&entry);
    }
    return entries;
}

std::optional<MdnsTime> MdnsCache::nextExpiry() const
{
    // Dropped records wait for the next expire() to be reported.
    if (!_evicted.isEmpty())
        return MdnsTime { 0 };
    std::optional<MdnsTime> next;
    forEach([&next](const Entry& entry) {
        if (!next || entry.expiresAt < *next)
            next = entry.expiresAt;
    });
    return next;
}

QList<DnsQuestion> MdnsCache::takeDueRefreshes(MdnsTime now, const Interest& interest)
{
    QList<DnsQuestion> questions;
    QSet<QByteArray> asked;
    for (QList<Entry>& set : _sets) {
        for (Entry& entry : set) {
            bool due = false;
            // A late call uses up all the points passed but asks once. With a 120 s TTL and no
            // jitter, a call at 112 s consumes those at 96, 102 and 108 s and leaves the one at
            // 114 s.
            while (true) {
                const auto at = entry.nextRefreshAt();
                if (!at || *at > now)
                    break;
                ++entry.refreshStep;
                due = true;
            }
            if (!due || !interest(entry.record))
                continue;
            const QByteArray key = _setKey(entry.record.name, entry.record.type);
            // One question fetches the whole set, so its other due records need none of their own.
            if (asked.contains(key))
                continue;
            asked.insert(key);
            questions.append(DnsQuestion { entry.record.name, entry.record.type });
        }
    }
    return questions;
}

std::optional<MdnsTime> MdnsCache::nextRefresh(const Interest& interest) const
{
    std::optional<MdnsTime> next;
    forEach([&](const Entry& entry) {
        const auto at = entry.nextRefreshAt();
        // The caller's test comes last, so it runs just for records that would bring the time
        // forward.
        if (at && (!next || *at < *next) && interest(entry.record))
            next = at;
    });
    return next;
}

} // namespace lumivane
