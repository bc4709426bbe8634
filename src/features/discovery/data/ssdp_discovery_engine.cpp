/*
 * Turns SSDP datagrams into a table of renderers and into the results of timed scans. A datagram
 * passes the sender's rate limit, is parsed into an announcement and updates the device table,
 * which may start a description fetch through a callback; the owner hands the outcome back to
 * descriptionFetched(), which reports receivers and releases the scans waiting on that device.
 * Devices are keyed by uuid, or by location when they give none, and leave on a byebye or when
 * their lifetime ends. The engine has no clock: the caller passes the time in and calls advance()
 * at nextWakeUp().
 */
#include "features/discovery/data/ssdp_discovery_engine.h"

#include "features/discovery/data/ssdp_discovery_source.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {
// Text that is no number, a negative one or one above 2147483647 counts as no boot id, so it can
// never look like a reboot.
std::optional<quint32> parseBootId(const QString& text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    // UDA 2.0 1.2.2: a non-negative 31-bit value.
    if (!ok || value > 0x7fffffffULL)
        return std::nullopt;
    return static_cast<quint32>(value);
}

// Reduces a USN to its device part, so that the several targets one device announces share a key:
// "uuid:AB-1::urn:x" and "uuid:ab-1" both give "uuid:ab-1". Empty means there is no usable uuid.
QString deviceKeyOf(const QString& usn)
{
    if (!usn.startsWith(u"uuid:", Qt::CaseInsensitive))
        return {};
    const qsizetype end = usn.indexOf(u"::");
    const QString key = (end < 0 ? usn : usn.left(end)).trimmed().toLower();
    // "uuid:" and at most the length of any sane identifier.
    if (key.size() <= 5 || key.size() > 128)
        return {};
    return key;
}

bool isHeaderName(QStringView name)
{
    if (name.isEmpty())
        return false;
    return std::all_of(name.begin(), name.end(),
        [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f && c != u':'; });
}
} // namespace

bool SsdpAnnouncement::isRendererTarget(const QString& target)
{
    // Anchored at both ends, so a longer target that merely contains a renderer type does not
    // match; any version of one to four digits does.
    static const QRegularExpression renderer(
        u"^urn:schemas-upnp-org:(device:MediaRenderer|service:AVTransport):[0-9]{1,4}$"_s);
    return renderer.match(target).hasMatch();
}

std::chrono::seconds SsdpAnnouncement::parseMaxAge(const QString& cacheControl)
{
    // The directive must start the header or follow a separator: "public, max-age=1800" gives
    // 1800, but "x-max-age=5" does not match and gets the default. Nine digits at most are
    // captured, so the conversion cannot overflow.
    static const QRegularExpression maxAge(u"(?:^|[,;\\s])max-age\\s*=\\s*\"?([0-9]{1,9})\"?"_s,
        QRegularExpression::CaseInsensitiveOption);
    const auto match = maxAge.match(cacheControl);
    if (!match.hasMatch())
        return defaultMaxAge;
    const std::chrono::seconds value(match.captured(1).toLongLong());
    return std::clamp(value, minMaxAge, maxMaxAge);
}

// Fills `out` only when it returns ok; after malformed or ignored it is untouched. Ignored means
// well-formed but of no use here: a search, or a notification for another target.
SsdpAnnouncement::Parse SsdpAnnouncement::parse(const QByteArray& datagram, SsdpAnnouncement* out)
{
    if (datagram.isEmpty() || datagram.size() > maxDatagramBytes || datagram.contains('\0'))
        return Parse::malformed;
    const QString text = QString::fromUtf8(datagram);
    const QStringList lines = text.split(u'\n');
    // Accepts lines ending in CRLF or a bare LF. The views point into `lines`, which has to
    // outlive them.
    const auto lineAt = [&lines](qsizetype i) {
        QStringView line(lines[i]);
        if (line.endsWith(u'\r'))
            line.chop(1);
        return line;
    };

    const QStringView start = lineAt(0);
    enum class Kind { answer, notify, search } kind;
    // The start line decides which headers are required below. For an answer the status is read at
    // a fixed place: in "HTTP/1.1 200 OK", characters 8 to 11 are " 200".
    if (start == u"NOTIFY * HTTP/1.1")
        kind = Kind::notify;
    else if (start == u"M-SEARCH * HTTP/1.1")
        kind = Kind::search;
    else if (start.startsWith(u"HTTP/1.") && start.size() >= 12 && start.mid(8, 4) == u" 200")
        kind = Kind::answer;
    else
        return Parse::malformed;

    QHash<QString, QString> headers;
    int headerLines = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringView line = lineAt(i);
        // The message ends at its blank line; SSDP messages carry no body.
        if (line.isEmpty())
            break;
        // Counts lines rather than distinct names, so repeating one header does not get round the
        // limit.
        if (++headerLines > maxHeaderLines)
            return Parse::malformed;
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            return Parse::malformed;
        const QStringView name = line.left(colon).trimmed();
        if (!isHeaderName(name))
            return Parse::malformed;
        // Names are stored in lower case because the lookups below use lower case. When a header
        // is repeated, the last one wins.
        headers.insert(name.toString().toLower(), line.mid(colon + 1).trimmed().toString());
    }
    if (kind == Kind::search)
        return Parse::ignored;

    SsdpAnnouncement result;
    result.location = headers.value(u"location"_s);
    result.maxAge = parseMaxAge(headers.value(u"cache-control"_s));
    if (const auto found = headers.constFind(u"bootid.upnp.org"_s); found != headers.constEnd())
        result.bootId = parseBootId(*found);
    const QString usn = headers.value(u"usn"_s);

    if (kind == Kind::answer) {
        if (result.location.isEmpty())
            return Parse::malformed;
        result.type = Type::answer;
        result.target = headers.value(u"st"_s);
        const QString key = deviceKeyOf(usn);
        // Without a uuid the location identifies the device, so a new location then makes it a new
        // device.
        result.deviceKey = key.isEmpty() ? result.location : key;
        *out = result;
        return Parse::ok;
    }

    result.target = headers.value(u"nt"_s);
    const QString nts = headers.value(u"nts"_s);
    if (result.target.isEmpty() || usn.isEmpty())
        return Parse::malformed;
    if (nts == u"ssdp:alive")
        result.type = Type::alive;
    else if (nts == u"ssdp:byebye")
        result.type = Type::byebye;
    else if (nts == u"ssdp:update")
        result.type = Type::update;
    else
        return Parse::malformed;
    // A byebye needs no location, since it only removes a device already known.
    if (result.type != Type::byebye && result.location.isEmpty())
        return Parse::malformed;
    if (result.type == Type::update) {
        if (const auto found = headers.constFind(u"nextbootid.upnp.org"_s);
            found != headers.constEnd())
            result.nextBootId = parseBootId(*found);
    }
    if (!isRendererTarget(result.target))
        return Parse::ignored;
    result.deviceKey = deviceKeyOf(usn);
    // A byebye can only be matched through its uuid.
    if (result.deviceKey.isEmpty()) {
        if (result.type == Type::byebye)
            return Parse::ignored;
        result.deviceKey = result.location;
    }
    *out = result;
    return Parse::ok;
}

SsdpDiscoveryEngine::SsdpDiscoveryEngine(Callbacks callbacks)
    : _callbacks(std::move(callbacks))
{ }

// The scan is listed before advance() runs, so a search that is already due goes out within this
// call.
int SsdpDiscoveryEngine::startScan(SsdpTime now)
{
    Scan scan;
    scan.id = _nextScanId++;
    scan.startedAt = now;
    _scans.append(scan);
    advance(now);
    return scan.id;
}

SsdpTime SsdpDiscoveryEngine::_windowEnd(const Scan& scan)
{
    return scan.startedAt + std::end(searchOffsets)[-1] + windowAfterLastSearch;
}

// A token bucket per address: each datagram costs one token, and tokens flow back with time up to
// senderBurst. It runs before parsing, so malformed datagrams are charged too.
bool SsdpDiscoveryEngine::_admit(const QHostAddress& sender, SsdpTime now)
{
    auto found = _senders.find(sender);
    if (found == _senders.end()) {
        if (_senders.size() >= maxSenders) {
            // Forget the senders that have been quiet long enough to have a full bucket.
            const SsdpTime refill(senderBurst * 1000 / senderRatePerSecond);
            // Dropping a full bucket loses nothing, because a sender seen again starts with a full
            // one. If none can be dropped, new addresses are refused while known ones keep their
            // place.
            _senders.removeIf([now, refill](const auto& entry) {
                return now - entry.value().lastSeen >= refill;
            });
            if (_senders.size() >= maxSenders)
                return false;
        }
        found = _senders.insert(sender, Sender { senderBurst, now });
    }
    Sender& bucket = *found;
    const double elapsed = std::chrono::duration<double>(now - bucket.lastSeen).count();
    bucket.tokens = std::min<double>(senderBurst, bucket.tokens + elapsed * senderRatePerSecond);
    // Moves forward even when the datagram is refused; the time up to now has just been credited
    // and must not count twice.
    bucket.lastSeen = now;
    if (bucket.tokens < 1.0)
        return false;
    bucket.tokens -= 1.0;
    return true;
}

void SsdpDiscoveryEngine::handleDatagram(
    const QByteArray& datagram, const QHostAddress& sender, SsdpTime now)
{
    if (!_admit(sender, now))
        return;
    SsdpAnnouncement announcement;
    if (SsdpAnnouncement::parse(datagram, &announcement) != SsdpAnnouncement::Parse::ok)
        return;
    _handleAnnouncement(announcement, sender, now);
    advance(now);
}

// Decides whether a message adds, refreshes or removes a device and whether its description must
// be read. `changed` marks a new location or a reboot, which makes the description known so far
// out of date; `needsFetch` also covers new devices, retries and scans.
void SsdpDiscoveryEngine::_handleAnnouncement(
    const SsdpAnnouncement& announcement, const QHostAddress& sender, SsdpTime now)
{
    using Type = SsdpAnnouncement::Type;
    const QString& key = announcement.deviceKey;
    auto found = _devices.find(key);

    if (announcement.type == Type::byebye) {
        // Anyone can send a byebye for any uuid: only the device's own address is believed.
        if (found != _devices.end() && found->sender == sender)
            _remove(key);
        return;
    }
    if (!SsdpDiscoverySource::isAcceptableLocation(announcement.location, sender))
        return;
    // An update announces the boot id that comes next. Storing it keeps the following alive from
    // looking like a reboot: with 5 stored, an update naming 6 stores 6, and an alive with 6 then
    // compares equal, while one with 7 causes a fetch.
    const std::optional<quint32> bootId
        = announcement.type == Type::update ? announcement.nextBootId : announcement.bootId;

    bool needsFetch = false;
    bool changed = false;
    if (found == _devices.end()) {
        if (_devices.size() >= maxDevices)
            return;
        found = _devices.insert(key, Device {});
        found->location = announcement.location;
        found->sender = sender;
        found->bootId = bootId;
        needsFetch = true;
    } else {
        const bool moved = found->location != announcement.location;
        const bool rebooted = announcement.type != Type::update && bootId && found->bootId
            && *bootId != *found->bootId;
        if (moved || rebooted) {
            found->location = announcement.location;
            found->sender = sender;
            needsFetch = changed = true;
        }
        if (bootId)
            found->bootId = bootId;
        // A failed first fetch is retried only when the device is heard again after retryAt; no
        // timer does it.
        if (!found->receiver && found->fetchId == 0 && found->retryAt && now >= *found->retryAt)
            needsFetch = true;
    }
    // Expiry only moves later: a device good until second 1800 that announces a max-age of 60 at
    // second 100 still lasts until 1800.
    found->expiresAt = std::max(
        found->expiresAt, now + std::chrono::duration_cast<SsdpTime>(announcement.maxAge));

    if (announcement.type == Type::answer) {
        for (Scan& scan : _scans) {
            if (scan.answered.contains(key))
                continue;
            // Responders may answer each of a scan's searches; `answered` makes only the first
            // answer count, and `waiting` holds the scan open until the fetch ends.
            scan.answered.insert(key);
            scan.waiting.insert(key);
            // A scan refreshes every device that answers it (its name may have changed),
            // sharing a fetch that is already running.
            needsFetch = true;
        }
    }
    if (!needsFetch)
        return;
    if (found->fetchId != 0) {
        // The running fetch answers a scan as well; a changed LOCATION or BOOTID needs a
        // fetch of its own once it ends.
        found->refetch = found->refetch || changed;
        return;
    }
    _fetch(key, *found);
}

void SsdpDiscoveryEngine::_fetch(const QString& key, Device& device)
{
    // The bookkeeping is complete before the callback runs, so an outcome handed back from within
    // it finds its device. A fetchId of 0 means that no fetch is running.
    device.fetchId = _nextFetchId++;
    device.refetch = false;
    _fetches.insert(device.fetchId, key);
    if (_callbacks.fetchDescription)
        _callbacks.fetchDescription(device.fetchId, QUrl(device.location));
}

void SsdpDiscoveryEngine::descriptionFetched(
    quint64 fetchId, const std::optional<TvReceiver>& receiver, SsdpTime now)
{
    // A device removed during its fetch took its entry in _fetches along, so a late outcome finds
    // no key and changes no device, even if the same uuid has come back.
    const QString key = _fetches.take(fetchId);
    auto found = key.isEmpty() ? _devices.end() : _devices.find(key);
    if (found == _devices.end() || found->fetchId != fetchId) {
        advance(now);
        return;
    }
    found->fetchId = 0;
    const std::optional<TvReceiver> previous = found->receiver;
    // A failed fetch keeps the receiver known from before; only a device that never had one gets a
    // retry time.
    if (receiver)
        found->receiver = receiver;
    found->retryAt = found->receiver ? std::nullopt : std::optional(now + failedFetchRetry);
    const bool refetch = found->refetch;

    for (Scan& scan : _scans) {
        // Failure also ends the wait, or the scan would never finish, but only a freshly read
        // receiver enters its results.
        if (scan.waiting.remove(key) && receiver)
            scan.results.append(*receiver);
    }
    if (receiver) {
        if (previous && previous->id != receiver->id && _callbacks.receiverLost)
            _callbacks.receiverLost(previous->id);
        // Host, port and protocol need no comparison of their own, because the id is made from
        // them. An unchanged description is not reported again.
        const bool changed = !previous || previous->id != receiver->id
            || previous->name != receiver->name
            || previous->avTransportControlUrl != receiver->avTransportControlUrl
            || previous->renderingControlUrl != receiver->renderingControlUrl;
        if (changed && _callbacks.receiverFound)
            _callbacks.receiverFound(*receiver);
    }
    // The callbacks may have changed the device table, so the old iterator cannot be used. The
    // fetchId test avoids a second fetch if one was started meanwhile.
    found = _devices.find(key);
    if (refetch && found != _devices.end() && found->fetchId == 0)
        _fetch(key, *found);
    advance(now);
}

void SsdpDiscoveryEngine::_remove(const QString& key)
{
    const auto found = _devices.find(key);
    if (found == _devices.end())
        return;
    // Copied before the erase, because the id is still needed for the checks and the callback
    // below.
    const std::optional<TvReceiver> receiver = found->receiver;
    _fetches.remove(found->fetchId);
    _devices.erase(found);
    for (Scan& scan : _scans) {
        // The outcome of the dropped fetch will find no device, so a scan still waiting for this
        // key would stay open forever.
        scan.waiting.remove(key);
        // A device that comes back while the scan runs is counted again.
        scan.answered.remove(key);
    }
    if (!receiver)
        return;
    // Another tracked device may describe the same receiver (one renderer announced under
    // two uuids): the receiver stays while one does.
    for (const Device& other : std::as_const(_devices)) {
        if (other.receiver && other.receiver->id == receiver->id)
            return;
    }
    // A scan still running must not list, when it ends, a receiver that has gone meanwhile.
    for (Scan& scan : _scans) {
        scan.results.removeIf(
            [&receiver](const TvReceiver& listed) { return listed.id == receiver->id; });
    }
    if (_callbacks.receiverLost)
        _callbacks.receiverLost(receiver->id);
}

void SsdpDiscoveryEngine::advance(SsdpTime now)
{
    for (Scan& scan : _scans) {
        // A late call catches up: if two offsets have passed since the last one, two searches go
        // out now.
        while (scan.searchesSent < static_cast<int>(std::size(searchOffsets))
            && scan.startedAt + searchOffsets[scan.searchesSent] <= now) {
            ++scan.searchesSent;
            if (_callbacks.sendSearch)
                _callbacks.sendSearch();
        }
    }
    // Keys are gathered first because _remove() erases from the table being walked.
    QStringList expired;
    for (auto it = _devices.cbegin(); it != _devices.cend(); ++it) {
        if (it->expiresAt <= now)
            expired.append(it.key());
    }
    for (const QString& key : std::as_const(expired))
        _remove(key);
    // Comes after the expiry, which may release a waiting scan and takes receivers that are gone
    // out of its results.
    _finishScans(now);
}

void SsdpDiscoveryEngine::_finishScans(SsdpTime now)
{
    QList<Scan> finished;
    for (qsizetype i = 0; i < _scans.size();) {
        const Scan& scan = _scans[i];
        // Both conditions are needed: the window leaves time for answers to the last search, and
        // the empty set means their descriptions have been dealt with. After takeAt() the next
        // scan sits at the same index, so `i` stays.
        if (now >= _windowEnd(scan) && scan.waiting.isEmpty())
            finished.append(_scans.takeAt(i));
        else
            ++i;
    }
    // Called after the list is consistent: a caller resumed here may start the next scan.
    for (const Scan& scan : std::as_const(finished)) {
        if (_callbacks.scanFinished)
            _callbacks.scanFinished(scan.id, scan.results);
    }
}

// Empty when no device is tracked and no scan has a timed step left. The value changes with each
// datagram, fetch outcome or new scan, so the owner has to ask again after those calls.
std::optional<SsdpTime> SsdpDiscoveryEngine::nextWakeUp() const
{
    std::optional<SsdpTime> next;
    const auto consider = [&next](SsdpTime at) { next = next ? std::min(*next, at) : at; };
    for (const Scan& scan : _scans) {
        if (scan.searchesSent < static_cast<int>(std::size(searchOffsets)))
            consider(scan.startedAt + searchOffsets[scan.searchesSent]);
        // A scan waiting on fetches ends with their answers, not on a timer.
        else if (scan.waiting.isEmpty())
            consider(_windowEnd(scan));
    }
    for (const Device& device : _devices)
        consider(device.expiresAt);
    return next;
}

// Devices whose description has not been read yet are left out. The order is that of the hash, so
// callers cannot rely on it.
QList<TvReceiver> SsdpDiscoveryEngine::receivers() const
{
    QList<TvReceiver> list;
    for (const Device& device : _devices) {
        if (device.receiver)
            list.append(*device.receiver);
    }
    return list;
}

} // namespace lumivane
