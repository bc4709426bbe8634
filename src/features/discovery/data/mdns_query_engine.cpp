/*
 * Does the DNS-SD work without socket or clock: the caller passes in the time and parsed messages,
 * and queries and events leave through the _send and _notify callbacks. handleMessage() puts the
 * records that matter into the cache, which holds the service data; an instance keeps only its
 * name and the state of its resolution. advance() does what is due: it drops expired records,
 * reports losses and ended waits, and gathers the due questions into one query. nextWakeUp() tells
 * the caller when to run advance() again. The callbacks run inside these methods, so they must not
 * change the list of browses or instances.
 */
#include "features/discovery/data/mdns_query_engine.h"

#include <QSet>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace lumivane {

namespace {
// An empty `next` means no deadline so far, so the first candidate is taken as it is.
void earliest(std::optional<MdnsTime>& next, MdnsTime candidate)
{
    if (!next || candidate < *next)
        next = candidate;
}
} // namespace

MdnsQueryEngine::MdnsQueryEngine(
    Send send, Notify notify, int maxCacheRecords, int maxRecordsPerSender)
    : _send(std::move(send))
    , _notify(std::move(notify))
    , _cache(maxCacheRecords, maxRecordsPerSender)
{ }

// The pointer leads into _browses and is good only until a browse is added or removed.
MdnsQueryEngine::Browse* MdnsQueryEngine::_browseFor(const DnsName& type)
{
    for (Browse& browse : _browses) {
        if (browse.type == type)
            return &browse;
    }
    return nullptr;
}

// The other overload only reads, so casting const away lets one loop serve both.
const MdnsQueryEngine::Browse* MdnsQueryEngine::_browseFor(const DnsName& type) const
{
    return const_cast<MdnsQueryEngine*>(this)->_browseFor(type);
}

bool MdnsQueryEngine::isBrowsing(const DnsName& serviceType) const
{
    return _browseFor(serviceType) != nullptr;
}

// A type already browsed keeps its schedule and its instances. A new one is due at once, so the
// advance() at the end sends its first query within this call.
void MdnsQueryEngine::browse(const DnsName& serviceType, MdnsTime now)
{
    if (_browseFor(serviceType))
        return;
    Browse browse;
    browse.type = serviceType;
    browse.nextQueryAt = now;
    browse.interval = firstQueryInterval;
    // Services already in the cache (heard for another browse of the same type) count.
    for (const MdnsCache::Entry* entry : _cache.find(serviceType, DnsType::ptr)) {
        const DnsName& target = entry->record.target;
        browse.instances.insert(target.key(), Instance { target });
    }
    // `browse` is moved from here on, hence _browses.last() below. It is in the list before the
    // first event, so isBrowsing() already holds when the callback runs.
    _browses.append(std::move(browse));
    for (const Instance& instance : std::as_const(_browses.last().instances))
        _notify(Event { EventType::found, _serviceOf(_browses.last(), instance) });
    advance(now);
}

// Drops the instances and their pending resolutions without lost events. The cache is not touched:
// browsing the type again soon finds what is still held there.
void MdnsQueryEngine::stopBrowsing(const DnsName& serviceType)
{
    _browses.removeIf([&serviceType](const Browse& browse) { return browse.type == serviceType; });
}

// An instance that is not known under a browsed type fails at once. A finished resolution starts
// over; one still running keeps its deadline, so repeated calls cannot put off the failure.
void MdnsQueryEngine::resolve(const DnsName& serviceType, const QString& instanceName, MdnsTime now)
{
    Browse* browse = _browseFor(serviceType);
    const auto name = serviceType.child(instanceName.toUtf8());
    if (!browse || !name || !browse->instances.contains(name->key())) {
        Service service;
        service.serviceType = serviceType;
        service.instanceName = instanceName;
        _notify(Event { EventType::resolutionFailed, service });
        return;
    }
    Instance& instance = browse->instances[name->key()];
    if (instance.resolveRequested && !instance.resolvedOnce)
        return; // already under way
    instance.resolveRequested = true;
    instance.resolvedOnce = false;
    // With the signature empty, complete data is reported again even if it has not changed since
    // the last time.
    instance.lastSignature.clear();
    instance.resolveDeadline = now + resolveTimeout;
    instance.nextResolveQueryAt = now;
    instance.resolveInterval = firstQueryInterval;
    // Looks at the cache before asking: if SRV, TXT and address are all there, the instance is
    // reported here and advance() has no question to send for it.
    _checkResolutions(now);
    advance(now);
}

// Tells the cache which records are worth asking for again before they expire: PTR of browsed
// types, SRV and TXT of instances under resolution or resolved, and A of the hosts their SRV
// records name. The answer is a snapshot; later changes to browses or instances do not show in it.
MdnsCache::Interest MdnsQueryEngine::_interest() const
{
    // Built once per look at the cache: testing each record against every instance would
    // cost the square of the cache size.
    auto types = std::make_shared<QSet<QByteArray>>();
    auto instances = std::make_shared<QSet<QByteArray>>();
    auto hosts = std::make_shared<QSet<QByteArray>>();
    for (const Browse& browse : _browses) {
        types->insert(browse.type.key());
        for (const Instance& instance : browse.instances) {
            if (!instance.resolveRequested)
                continue;
            instances->insert(instance.name.key());
            for (const MdnsCache::Entry* srv : _cache.find(instance.name, DnsType::srv))
                hosts->insert(srv->record.target.key());
        }
    }
    return [types, instances, hosts](const DnsRecord& record) {
        switch (record.type) {
        case DnsType::ptr:
            return types->contains(record.name.key());
        case DnsType::srv:
        case DnsType::txt:
            return instances->contains(record.name.key());
        case DnsType::a:
            return hosts->contains(record.name.key());
        default:
            return false;
        }
    };
}

// Works in passes whose order matters: service records, then addresses, then the cache flush, then
// the found events, and last the resolutions the new data may complete. It neither expires records
// nor sends queries; advance() must follow for that.
void MdnsQueryEngine::handleMessage(
    const DnsMessage& message, MdnsTime now, const QByteArray& sender)
{
    if (!message.isResponse() || message.opcode() != 0 || message.responseCode() != 0)
        return;
    QList<const DnsRecord*> records;
    for (const QList<DnsRecord>* section :
        { &message.answers, &message.authorities, &message.additionals }) {
        for (const DnsRecord& record : *section) {
            if (record.recordClass == dnsClassIn)
                records.append(&record);
        }
    }

    // Which record sets this message announces with the cache-flush bit, and their data.
    QHash<QByteArray, QList<QByteArray>> flushed;
    // One record per set, to get back the name and type that the joined key no longer gives
    // separately. The pointers lead into `message` and are used only during this call.
    QHash<QByteArray, const DnsRecord*> flushedSample;
    // Found events wait until the whole message is stored, so that they carry the SRV and TXT data
    // that came along. The Browse pointers need _browses to stay unchanged until the loop below is
    // done.
    QList<std::pair<Browse*, DnsName>> added;
    const auto store = [&](const DnsRecord& record) {
        const MdnsCache::Change change = _cache.insert(record, now, sender);
        // A record with TTL 0 says goodbye, so its data is not part of the set being announced.
        if (record.cacheFlush && record.ttl > 0) {
            const QByteArray key = record.name.key() + QByteArray::number(record.type);
            flushed[key].append(record.dataKey());
            flushedSample.insert(key, &record);
        }
        return change;
    };

    // Service records first: the A records that matter are those of the hosts that the
    // SRV records (of this message or earlier ones) name.
    for (const DnsRecord* record : std::as_const(records)) {
        if (record->type == DnsType::ptr) {
            Browse* browse = _browseFor(record->name);
            // An instance is a label under its type; anything else is not DNS-SD.
            if (!browse || record->target.isRoot() || !(record->target.parent() == browse->type))
                continue;
            if (store(*record) == MdnsCache::Change::added
                && !browse->instances.contains(record->target.key()))
                added.append({ browse, record->target });
        } else if (record->type == DnsType::srv || record->type == DnsType::txt) {
            // The instance need not be known yet: its PTR record may stand later in this message
            // or come in another one.
            if (!record->name.isRoot() && _browseFor(record->name.parent()))
                store(*record);
        }
    }
    // An address that came before any SRV record named its host is not stored; _missingQuestions()
    // asks for it once the SRV record is there.
    QSet<QByteArray> hosts;
    _cache.forEach([&hosts](const MdnsCache::Entry& entry) {
        if (entry.record.type == DnsType::srv)
            hosts.insert(entry.record.target.key());
    });
    for (const DnsRecord* record : std::as_const(records)) {
        if (record->type == DnsType::a && hosts.contains(record->name.key()))
            store(*record);
    }
    // Flushed only once the whole set is collected. If a host announces .10 and .11 and .9 is
    // cached, the list holds both new ones and .9 alone is left over; flushing record by record
    // would turn .11 against .10.
    for (auto it = flushed.constBegin(); it != flushed.constEnd(); ++it) {
        const DnsRecord* sample = flushedSample.value(it.key());
        _cache.flushOthers(sample->name, sample->type, it.value(), now);
    }

    for (const auto& [browse, target] : std::as_const(added)) {
        if (browse->instances.contains(target.key()))
            continue;
        // Its record may already have made room for a later one of the same sender.
        const auto named = _cache.find(browse->type, DnsType::ptr);
        const DnsName& instanceName = target; // a structured binding cannot be captured (clang)
        if (std::none_of(named.cbegin(), named.cend(), [&instanceName](const MdnsCache::Entry* e) {
                return e->record.target == instanceName;
            }))
            continue;
        // Stored before the event goes out, so a resolve() made after it finds the instance.
        const Instance& instance = *browse->instances.insert(target.key(), Instance { target });
        _notify(Event { EventType::found, _serviceOf(*browse, instance) });
    }
    _checkResolutions(now);
}

// A snapshot of what the cache holds now; parts without a record keep their defaults. In a lost
// event the host may be missing, because the SRV record can expire together with the PTR record or
// before it.
MdnsQueryEngine::Service MdnsQueryEngine::_serviceOf(
    const Browse& browse, const Instance& instance) const
{
    Service service;
    service.serviceType = browse.type;
    service.instance = instance.name;
    service.instanceName = instance.name.firstLabelText();
    const auto srvs = _cache.find(instance.name, DnsType::srv);
    if (!srvs.isEmpty()) {
        service.host = srvs.first()->record.target;
        service.port = srvs.first()->record.port;
    }
    const auto txts = _cache.find(instance.name, DnsType::txt);
    if (!txts.isEmpty())
        service.texts = txts.first()->record.texts;
    return service;
}

bool MdnsQueryEngine::_isComplete(const Instance& instance, QByteArray* signature) const
{
    const auto srvs = _cache.find(instance.name, DnsType::srv);
    const auto txts = _cache.find(instance.name, DnsType::txt);
    QList<quint32> addresses;
    if (!srvs.isEmpty())
        addresses = ipv4Addresses(srvs.first()->record.target);
    signature->clear();
    if (!srvs.isEmpty())
        *signature += srvs.first()->record.dataKey();
    signature->append('|');
    if (!txts.isEmpty())
        *signature += txts.first()->record.dataKey();
    // Sorted so that the same addresses in another cache order do not look like a change.
    std::sort(addresses.begin(), addresses.end());
    for (quint32 address : addresses)
        *signature += '|' + QByteArray::number(address);
    return !srvs.isEmpty() && !txts.isEmpty() && !addresses.isEmpty();
}

// Reports an instance when its data is first complete and again whenever complete data differs
// from the last report. An instance already reported that loses a record is not reported until it
// is complete again.
void MdnsQueryEngine::_checkResolutions(MdnsTime now)
{
    // Collected first and sent after the loops, so no callback runs while a browse or instance is
    // being worked on.
    QList<Event> events;
    for (Browse& browse : _browses) {
        for (Instance& instance : browse.instances) {
            if (!instance.resolveRequested)
                continue;
            QByteArray signature;
            const bool complete = _isComplete(instance, &signature);
            if (complete && signature != instance.lastSignature) {
                instance.resolvedOnce = true;
                instance.lastSignature = signature;
                events.append(Event { EventType::resolved, _serviceOf(browse, instance) });
            } else if (!instance.resolvedOnce && now >= instance.resolveDeadline) {
                // Out of time: a known SRV is enough to report (the address may still come
                // from elsewhere); without one the service cannot be reached.
                const Service service = _serviceOf(browse, instance);
                instance.resolvedOnce = true;
                // The partial state is remembered: when the missing address or TXT record comes
                // later, the signature differs and a second resolved event follows.
                instance.lastSignature = signature;
                if (service.host) {
                    events.append(Event { EventType::resolved, service });
                } else {
                    // Takes the instance out of the queries and refreshes until resolve() is
                    // called again.
                    instance.resolveRequested = false;
                    events.append(Event { EventType::resolutionFailed, service });
                }
            }
        }
    }
    for (const Event& event : std::as_const(events))
        _notify(event);
}

// The address can be asked for only when an SRV record names the host, so an instance with nothing
// cached takes two steps: SRV and TXT first, then A if the answer did not bring it along.
QList<DnsQuestion> MdnsQueryEngine::_missingQuestions(const Instance& instance) const
{
    QList<DnsQuestion> questions;
    const auto srvs = _cache.find(instance.name, DnsType::srv);
    if (srvs.isEmpty())
        questions.append(DnsQuestion { instance.name, DnsType::srv });
    if (_cache.find(instance.name, DnsType::txt).isEmpty())
        questions.append(DnsQuestion { instance.name, DnsType::txt });
    if (!srvs.isEmpty() && ipv4Addresses(srvs.first()->record.target).isEmpty())
        questions.append(DnsQuestion { srvs.first()->record.target, DnsType::a });
    return questions;
}

// Keeps a fixed order: losses, resolutions, end of the first round, then questions. A lost
// instance is thus no longer asked about, and one that has just been completed or run out of time
// sends no further query of its own.
void MdnsQueryEngine::advance(MdnsTime now)
{
    // Expiry first: a service whose PTR record is gone (goodbye or TTL) is lost.
    const QList<DnsRecord> gone = _cache.expire(now);
    QList<Event> lost;
    for (const DnsRecord& record : gone) {
        // Other expired records lose no service; they only leave its data incomplete.
        if (record.type != DnsType::ptr)
            continue;
        Browse* browse = _browseFor(record.name);
        if (!browse)
            continue;
        // The same instance may have been announced again meanwhile.
        bool stillNamed = false;
        for (const MdnsCache::Entry* entry : _cache.find(record.name, DnsType::ptr))
            stillNamed = stillNamed || entry->record.target == record.target;
        if (stillNamed)
            continue;
        const auto instance = browse->instances.constFind(record.target.key());
        if (instance == browse->instances.constEnd())
            continue;
        // Built before the erase below, which destroys the instance it reads.
        lost.append(Event { EventType::lost, _serviceOf(*browse, *instance) });
        browse->instances.erase(instance);
    }
    for (const Event& event : std::as_const(lost))
        _notify(event);
    _checkResolutions(now);
    for (Browse& browse : _browses) {
        if (!browse.firstRoundEndsAt || *browse.firstRoundEndsAt > now)
            continue;
        // Reported once per browse, when the window after the first query has passed, whether or
        // not anyone answered. firstRoundAnswered then keeps a later query from opening another
        // window.
        browse.firstRoundEndsAt.reset();
        browse.firstRoundAnswered = true;
        Service service;
        service.serviceType = browse.type;
        _notify(Event { EventType::firstRoundAnswered, service });
    }

    QList<DnsQuestion> questions;
    QList<DnsRecord> knownAnswers;
    QSet<QByteArray> asked;
    // Keeps a name and type from being asked twice in one query, for example as a due browse and
    // as a cache refresh. The first one wins; browses go first, so their wish for a unicast answer
    // is kept.
    const auto ask = [&questions, &asked](DnsQuestion question) {
        const QByteArray key = question.name.key() + QByteArray::number(question.type);
        if (asked.contains(key))
            return;
        asked.insert(key);
        questions.append(std::move(question));
    };
    for (Browse& browse : _browses) {
        if (browse.nextQueryAt > now)
            continue;
        ask(DnsQuestion {
            browse.type, DnsType::ptr, dnsClassIn, browse.firstQuery && _unicastAllowed });
        if (browse.firstQuery && !browse.firstRoundAnswered)
            browse.firstRoundEndsAt = now + firstRoundWindow;
        browse.firstQuery = false;
        // Known answers keep responders from repeating what we hold. Records with half their life
        // or less left are not listed, so that they get answered and renewed.
        for (const MdnsCache::Entry* entry : _cache.find(browse.type, DnsType::ptr)) {
            if (!entry->moreThanHalfLeft(now))
                continue;
            DnsRecord known = entry->record;
            // RFC 6762 forbids the cache-flush bit in known answers, and the TTL has to be the
            // time left. Only this copy is changed, not the cache entry.
            known.cacheFlush = false;
            known.ttl = entry->remainingTtl(now);
            knownAnswers.append(known);
        }
        // The gap doubles up to maxQueryInterval: with a first interval i, queries go out at 0, i,
        // 3i, 7i and so on.
        browse.nextQueryAt = now + browse.interval;
        browse.interval = std::min(browse.interval * 2, maxQueryInterval);
    }
    for (Browse& browse : _browses) {
        for (Instance& instance : browse.instances) {
            if (!instance.resolveRequested || instance.resolvedOnce
                || instance.nextResolveQueryAt > now)
                continue;
            for (DnsQuestion& question : _missingQuestions(instance))
                ask(std::move(question));
            instance.nextResolveQueryAt = now + instance.resolveInterval;
            // Doubles without a cap, because the resolve deadline ends these queries.
            instance.resolveInterval *= 2;
        }
    }
    // The interest is taken after the losses above, so records of a lost instance are not
    // refreshed.
    const QList<DnsQuestion> refreshes = _cache.takeDueRefreshes(now, _interest());
    for (const DnsQuestion& question : refreshes)
        ask(question);
    if (!questions.isEmpty())
        _sendQuery(questions, knownAnswers);
}

// The questions go into the first datagram and the known answers fill it up to maxQueryBytes. If
// the third of three does not fit, the first datagram leaves with the questions, two answers and
// the TC flag, and a second one carries only the third.
void MdnsQueryEngine::_sendQuery(
    const QList<DnsQuestion>& questions, const QList<DnsRecord>& knownAnswers)
{
    auto writer = std::make_unique<DnsMessageWriter>(0, 0);
    for (const DnsQuestion& question : questions)
        writer->addQuestion(question);
    for (const DnsRecord& known : knownAnswers) {
        if (writer->addAnswer(known, maxQueryBytes))
            continue;
        if (writer->answerCount() == 0 && writer->questionCount() == 0)
            continue; // a record that fits in no datagram at all
        // The rest follows in another datagram; TC tells responders to wait for it.
        writer->setFlags(DnsMessage::flagTruncated);
        _send(writer->bytes());
        writer = std::make_unique<DnsMessageWriter>(0, 0);
        writer->addAnswer(known, maxQueryBytes);
    }
    _send(writer->bytes());
}

// Sends a query for each type now and goes back to short intervals. firstQuery stays cleared for
// types already asked, so no unicast answer is requested and no first round is reported again.
// Running resolutions keep their own schedule.
void MdnsQueryEngine::restartQuerying(MdnsTime now)
{
    for (Browse& browse : _browses) {
        browse.nextQueryAt = now;
        browse.interval = firstQueryInterval;
    }
    advance(now);
}

// The earliest time at which advance() has something to do, or empty when nothing is pending; it
// may already be past. A deadline that advance() acts on must be counted here too, or the caller
// sleeps through it.
std::optional<MdnsTime> MdnsQueryEngine::nextWakeUp() const
{
    std::optional<MdnsTime> next;
    for (const Browse& browse : _browses) {
        earliest(next, browse.nextQueryAt);
        if (browse.firstRoundEndsAt)
            earliest(next, *browse.firstRoundEndsAt);
        for (const Instance& instance : browse.instances) {
            if (instance.resolveRequested && !instance.resolvedOnce) {
                earliest(next, instance.nextResolveQueryAt);
                earliest(next, instance.resolveDeadline);
            }
        }
    }
    if (const auto expiry = _cache.nextExpiry())
        earliest(next, *expiry);
    if (const auto refresh = _cache.nextRefresh(_interest()))
        earliest(next, *refresh);
    return next;
}

// Addresses withdrawn by a goodbye may still be in the cache for a while and are left out, so a
// host that has only those counts as having none.
QList<quint32> MdnsQueryEngine::ipv4Addresses(const DnsName& host) const
{
    QList<quint32> addresses;
    for (const MdnsCache::Entry* entry : _cache.find(host, DnsType::a)) {
        if (!entry->goodbye)
            addresses.append(entry->record.ipv4);
    }
    return addresses;
}

} // namespace lumivane
