#pragma once

#include "features/discovery/domain/tv_receiver.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace lumivane {

// Monotonic time of the SSDP engine in milliseconds from an arbitrary origin, passed in by
// the owner so that tests drive the schedule and the expiry without waiting.
using SsdpTime = std::chrono::milliseconds;

// What one SSDP datagram says about a device (UPnP Device Architecture 2.0, 1.2 and 1.3):
// a search answer, or a NOTIFY of an alive, byebye or update announcement.
struct SsdpAnnouncement
{
    enum class Type { answer, alive, byebye, update };

    // Datagrams larger than this are not SSDP (a whole message fits one Ethernet frame).
    static constexpr qsizetype maxDatagramBytes = 8192;
    static constexpr int maxHeaderLines = 64;
    static constexpr std::chrono::seconds minMaxAge { 30 };
    static constexpr std::chrono::seconds maxMaxAge { 3600 };
    static constexpr std::chrono::seconds defaultMaxAge { 1800 };

    Type type = Type::answer;
    // "uuid:…" of the USN in lower case, or the LOCATION when the USN names no uuid.
    QString deviceKey;
    // Trimmed LOCATION; empty for a byebye.
    QString location;
    // ST of an answer, NT of a NOTIFY.
    QString target;
    // CACHE-CONTROL max-age, bounded; the default when absent or malformed.
    std::chrono::seconds maxAge = defaultMaxAge;
    std::optional<quint32> bootId;
    // NEXTBOOTID.UPNP.ORG of an update.
    std::optional<quint32> nextBootId;

    enum class Parse { ok, ignored, malformed };
    // Reads one datagram. `ignored`: well-formed but of no concern (another control point's
    // M-SEARCH, a NOTIFY for other device or service types). `malformed`: dropped whole
    // (oversized, a NUL byte, an unknown start line, a header line without a name, too many
    // header lines, a NOTIFY or an answer without the headers its kind needs).
    static Parse parse(const QByteArray& datagram, SsdpAnnouncement* out);
    // Whether an ST or NT names a media renderer or its AVTransport service, of any version.
    static bool isRendererTarget(const QString& target);
    // "max-age=1800" among the CACHE-CONTROL directives, bounded to minMaxAge..maxMaxAge.
    static std::chrono::seconds parseMaxAge(const QString& cacheControl);
};

// The SSDP control point logic of the program without sockets or timers: the owner hands it
// the datagrams it receives, the descriptions it fetched and the time, sends the searches it
// asks for, starts the fetches it asks for and wakes it at nextWakeUp().
//
// Searching: each scan sends its searches three times within MX (at 0, 1 and 2.5 s: SSDP
// runs over UDP and a single datagram is easily lost), and listens until MX + 0.5 s after
// the last one. Answers name each device once per search target; they are merged by the
// uuid of their USN, so a device's description is fetched once per scan, as soon as its
// first answer arrives.
//
// Listening: an alive announcement of an unknown device (or of a known one whose LOCATION or
// BOOTID.UPNP.ORG changed, or an update with a new LOCATION) fetches its description; a
// byebye from the device's own address removes it. A device that neither answers nor
// announces within its CACHE-CONTROL max-age goes. One description fetch runs per device at
// a time: a scan or an announcement that needs one while it runs takes its result.
//
// Everything here comes from anyone on the network: a LOCATION is only followed when it is
// on the sender's own address, at most maxDevices are tracked, and each sender may send
// senderBurst datagrams at once and senderRatePerSecond after that; more are dropped.
class SsdpDiscoveryEngine
{
public:
    static constexpr int mx = 3;
    static constexpr SsdpTime searchOffsets[] = { SsdpTime(0), SsdpTime(1000), SsdpTime(2500) };
    static constexpr SsdpTime windowAfterLastSearch { mx * 1000 + 500 };
    static constexpr int maxDevices = 256;
    // A television with embedded devices and many services announces each type two or three
    // times at once: well over a hundred datagrams in its alive or byebye burst.
    static constexpr int senderBurst = 200;
    static constexpr int senderRatePerSecond = 40;
    static constexpr int maxSenders = 1024;
    // A device whose description could not be read (it often announces before its HTTP server
    // answers) is read again at its next announcement, but not sooner than this.
    static constexpr SsdpTime failedFetchRetry { 5000 };

    struct Callbacks
    {
        // Multicast the searches of every search target once, on every interface.
        std::function<void()> sendSearch;
        // Fetch the description at `location`; answer with descriptionFetched(fetchId, …).
        std::function<void(quint64 fetchId, const QUrl& location)> fetchDescription;
        // A receiver arrived or changed (same id, new name or control URLs).
        std::function<void(const TvReceiver& receiver)> receiverFound;
        std::function<void(const QString& receiverId)> receiverLost;
        // A scan is over: its window has ended and every fetch it waited for is done. The
        // receivers its answers led to, in the order their descriptions arrived.
        std::function<void(int scanId, const QList<TvReceiver>& receivers)> scanFinished;
    };

    explicit SsdpDiscoveryEngine(Callbacks callbacks);

    // Sends the first search at once; returns the scan's id for scanFinished.
    int startScan(SsdpTime now);
    // A datagram received on the search socket or the listening socket.
    void handleDatagram(const QByteArray& datagram, const QHostAddress& sender, SsdpTime now);
    // The answer to fetchDescription: the receiver its description describes, or none.
    void descriptionFetched(
        quint64 fetchId, const std::optional<TvReceiver>& receiver, SsdpTime now);
    // Sends the searches that are due, expires devices and ends the scans that are over.
    void advance(SsdpTime now);
    std::optional<SsdpTime> nextWakeUp() const;

    // The receivers of the devices tracked now, in no particular order.
    QList<TvReceiver> receivers() const;
    int deviceCount() const { return static_cast<int>(_devices.size()); }
    bool isScanning() const { return !_scans.isEmpty(); }

private:
    struct Device
    {
        QString location;
        QHostAddress sender;
        std::optional<quint32> bootId;
        SsdpTime expiresAt { 0 };
        std::optional<TvReceiver> receiver;
        // The fetch in flight, 0 when none.
        quint64 fetchId = 0;
        // LOCATION or BOOTID changed while a fetch ran: fetch again when it ends.
        bool refetch = false;
        // The last fetch failed and the device has no receiver yet: no new try before this.
        std::optional<SsdpTime> retryAt;
    };
    struct Scan
    {
        int id = 0;
        SsdpTime startedAt { 0 };
        int searchesSent = 0;
        QSet<QString> answered;
        QSet<QString> waiting;
        QList<TvReceiver> results;
    };
    struct Sender
    {
        double tokens = senderBurst;
        SsdpTime lastSeen { 0 };
    };

    bool _admit(const QHostAddress& sender, SsdpTime now);
    void _handleAnnouncement(
        const SsdpAnnouncement& announcement, const QHostAddress& sender, SsdpTime now);
    void _fetch(const QString& key, Device& device);
    void _remove(const QString& key);
    void _finishScans(SsdpTime now);
    static SsdpTime _windowEnd(const Scan& scan);

    Callbacks _callbacks;
    QHash<QString, Device> _devices;
    QHash<quint64, QString> _fetches; // fetch id -> device key
    QList<Scan> _scans;
    QHash<QHostAddress, Sender> _senders;
    quint64 _nextFetchId = 1;
    int _nextScanId = 1;
};

} // namespace lumivane
