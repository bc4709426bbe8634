/*
 * Runs SSDP discovery over real sockets, timers and HTTP for an engine that holds the protocol
 * state. Datagrams from either socket go to the engine, which answers through the callbacks set in
 * the constructor: send a search, fetch a description, report a receiver found or lost, end a
 * scan. A fetched body is decoded, read into a small element tree and turned into a receiver, and
 * the result returns to the engine under its fetch id. Once the engine has been given something,
 * the wake timer is set again from nextWakeUp(). Coroutines and the datagram loop hold a QPointer
 * to the source, because it can be destroyed while they wait or while a signal is being handled.
 */
#include "features/discovery/data/ssdp_discovery_source.h"

#include "core/network/device_http_client.h"
#include "core/network/multicast_interfaces.h"
#include "core/utils/async_helpers.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "features/discovery/data/ssdp_discovery_engine.h"
#include "features/discovery/domain/receiver_address.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>
#include <QUdpSocket>
#include <QXmlStreamReader>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "SsdpDiscoverySource" };

// Times count from the first call, when the static timer starts; only differences between them
// mean anything.
std::chrono::milliseconds monotonicNow()
{
    static QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return std::chrono::milliseconds(origin.elapsed());
}

// Just enough of the description's element tree to answer "first device", "its direct child"
// and "every service" in document order.
struct XmlNode
{
    // The name as written, prefix included, because readTree() turns namespace processing off.
    QString name;
    // All text below the element, concatenated; kept only for the elements whose text is
    // read, so that memory stays proportional to the document and not to its depth.
    QString text;
    bool keepsText = false;
    // Indexes into the vector that readTree() returns, not pointers: the vector reallocates while
    // it grows.
    std::vector<int> children;
};

// Builds a flat list in document order, each parent before its children, with `open` as the stack
// of indexes from the root to the current element. A document that breaks a bound or is not
// well-formed gives none rather than a partial tree.
std::optional<std::vector<XmlNode>> readTree(const QString& xml)
{
    std::vector<XmlNode> nodes;
    std::vector<int> open;
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Descriptions have no DTD; refusing one rules out entity expansion.
            return std::nullopt;
        case QXmlStreamReader::StartElement: {
            // Checked before the element is added: with a depth limit of 32, an element inside 31
            // open ones is accepted and one inside 32 open ones rejects the document.
            if (static_cast<int>(open.size()) >= SsdpDiscoverySource::maxDescriptionDepth
                || static_cast<int>(nodes.size()) >= SsdpDiscoverySource::maxDescriptionElements)
                return std::nullopt;
            const int index = static_cast<int>(nodes.size());
            XmlNode node;
            node.name = reader.qualifiedName().toString();
            node.keepsText = node.name == u"friendlyName" || node.name == u"serviceType"
                || node.name == u"controlURL" || node.name == u"modelName"
                || node.name == u"SCPDURL";
            nodes.push_back(std::move(node));
            if (!open.empty())
                nodes[open.back()].children.push_back(index);
            open.push_back(index);
            break;
        }
        case QXmlStreamReader::Characters:
            // Text goes to every open element that keeps it, so "TV <b>4K</b>" inside a
            // friendlyName still reads "TV 4K". It is appended because the reader may deliver one
            // text in several pieces.
            for (int index : open) {
                if (nodes[index].keepsText)
                    nodes[index].text += reader.text();
            }
            break;
        case QXmlStreamReader::EndElement:
            // The stack cannot be empty here: the reader reports an end tag only for an element it
            // has opened, and turns a mismatch into an error.
            open.pop_back();
            break;
        default:
            break;
        }
    }
    // atEnd() is also true after an error, so without this check a truncated document would pass
    // as a complete one.
    if (reader.hasError())
        return std::nullopt;
    return nodes;
}

// Looks at direct children only, so the name of an embedded device is not taken for that of its
// parent. The pointer is good as long as `nodes` is not changed; null when there is no such child.
const XmlNode* firstChild(
    const std::vector<XmlNode>& nodes, const XmlNode& parent, const QString& name)
{
    for (int index : parent.children) {
        if (nodes[index].name == name)
            return &nodes[index];
    }
    return nullptr;
}

// For example, text/xml; charset="utf-8" gives utf-8, without the quotes. Empty when the header
// names no charset.
QString charsetOf(const QByteArray& contentType)
{
    static const QRegularExpression charset(
        u"charset\\s*=\\s*\"?([^\";\\s]+)"_s, QRegularExpression::CaseInsensitiveOption);
    const auto match = charset.match(QString::fromLatin1(contentType));
    return match.hasMatch() ? match.captured(1) : QString();
}

// The encoding named by the XML declaration at the very start of the document, read as
// ASCII (which every encoding a declaration can name agrees with for these characters).
QString declaredXmlEncoding(const QByteArray& body)
{
    // Anchored at the first byte, so a document with anything before its declaration counts as
    // having none.
    static const QRegularExpression declaration(
        u"^<\\?xml\\s[^>]*?encoding\\s*=\\s*[\"']([A-Za-z][A-Za-z0-9._-]*)[\"']"_s);
    const auto match = declaration.match(QString::fromLatin1(body.left(256)));
    return match.hasMatch() ? match.captured(1) : QString();
}

// None both for a charset name Qt does not know and for bytes that are invalid in it; a caller
// that must tell the two apart checks the name first, as decodeDescription() does for the header's
// charset.
std::optional<QString> decodeStrictly(const QByteArray& body, const QString& charset)
{
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        return std::nullopt;
    // decode() is lazy: the conversion runs when its result is assigned to the QString, so
    // hasError() means something only after this line.
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
} // namespace

// Each target is a datagram of its own on each interface. With these two targets, two interfaces
// and the engine's three search times, a scan sends 2 x 2 x 3 = 12 datagrams.
const QStringList SsdpDiscoverySource::searchTargets {
    u"urn:schemas-upnp-org:device:MediaRenderer:1"_s,
    u"urn:schemas-upnp-org:service:AVTransport:1"_s,
};

SsdpDiscoverySource::SsdpDiscoverySource(QObject* parent, Clock clock)
    : QObject(parent)
    , _clock(clock ? std::move(clock) : Clock(&monotonicNow))
    , _httpClient(new DeviceHttpClient(this))
{
    SsdpDiscoveryEngine::Callbacks callbacks;
    callbacks.sendSearch = [this] { _sendSearch(); };
    callbacks.fetchDescription = [this](quint64 fetchId, const QUrl& location) {
        // Started from the event loop, never inside the engine's own call.
        QPointer<SsdpDiscoverySource> guard(this);
        QMetaObject::invokeMethod(
            this,
            [guard, fetchId, location] {
                if (guard)
                    runDetachedTask(
                        guard->_fetchFor(fetchId, location), u"Description UPnP"_s, logger);
            },
            Qt::QueuedConnection);
    };
    callbacks.receiverFound = [this](const TvReceiver& receiver) {
        logger.debug(u"Récepteur SSDP : %1 (%2)"_s.arg(receiver.name, receiver.id));
        Q_EMIT receiverFound(receiver);
    };
    callbacks.receiverLost = [this](const QString& id) {
        logger.info(u"Récepteur SSDP parti : "_s + id);
        Q_EMIT receiverLost(id);
    };
    // A scan started by _refreshInterfaces() has no waiter, so take() gives null for it. Taking
    // the waiter out of the map also tells scan() that it no longer has to dispose of it.
    callbacks.scanFinished = [this](int scanId, const QList<TvReceiver>& receivers) {
        if (Completer<QList<TvReceiver>>* waiter = _scanWaiters.take(scanId)) {
            waiter->complete(receivers);
            waiter->deleteLater();
        }
    };
    _engine = std::make_unique<SsdpDiscoveryEngine>(std::move(callbacks));
    _wakeTimer = new QTimer(this);
    // Single shot: each wake-up is computed afresh by _schedule().
    _wakeTimer->setSingleShot(true);
    connect(_wakeTimer, &QTimer::timeout, this, &SsdpDiscoverySource::_wake);
}

// The sockets are also children of this object, but QObject deletes children only after the
// members are gone, which would leave sockets alive without an engine. Hence the explicit deletes.
SsdpDiscoverySource::~SsdpDiscoverySource()
{
    // Nothing may reach the engine from here on: the sockets go first.
    delete _listenSocket;
    _listenSocket = nullptr;
    delete _searchSocket;
    _searchSocket = nullptr;
    _engine.reset();
}

const QHostAddress& SsdpDiscoverySource::_multicastAddress()
{
    static const QHostAddress address(u"239.255.255.250"_s);
    return address;
}

// "MX: 3" repeats SsdpDiscoveryEngine::mx as text. The engine derives its listening window from
// that constant (3 * 1000 + 500 = 3500 ms after the last search), so the two must change together.
// The empty line at the end closes the header block.
QByteArray SsdpDiscoverySource::searchDatagram(const QString& searchTarget)
{
    return (u"M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
            "MX: 3\r\nST: "_s
        + searchTarget + u"\r\nUSER-AGENT: Lumivane/1.0 UPnP/1.1\r\n\r\n"_s)
        .toUtf8();
}

// Lines may end in CRLF or a bare LF. When a header is repeated, the last value wins.
QHash<QString, QString> SsdpDiscoverySource::parseSsdpResponseHeaders(const QString& text)
{
    QHash<QString, QString> headers;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QStringView line(lines[i]);
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Only the first colon separates, so a value keeps its own: "HOST: tv:1900" gives
        // "tv:1900". A line without a colon (-1) or without a name before it (0) is skipped.
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0)
            continue;
        headers.insert(line.left(colon).trimmed().toString().toLower(),
            line.mid(colon + 1).trimmed().toString());
    }
    return headers;
}

// Compares addresses as numbers and resolves nothing: a host name in the URL makes a null
// QHostAddress and is refused, as is an IPv6 host. The port is not compared.
bool SsdpDiscoverySource::isAcceptableLocation(const QString& location, const QHostAddress& sender)
{
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"http")
        return false;
    bool isIpv4 = false;
    // An IPv4 sender reported in IPv4-mapped IPv6 form converts too; other IPv6 senders leave
    // isIpv4 false.
    const quint32 senderIpv4 = sender.toIPv4Address(&isIpv4);
    if (!isIpv4)
        return false;
    const QHostAddress host(url.host());
    return host.protocol() == QAbstractSocket::IPv4Protocol && host.toIPv4Address() == senderIpv4;
}

// Name and model come from the first device in the document, while services are gathered from the
// whole tree, since the AVTransport may belong to an embedded device.
std::optional<TvReceiver> SsdpDiscoverySource::parseUpnpDeviceDescription(
    const QString& xml, const QUrl& location)
{
    const auto tree = readTree(xml);
    if (!tree)
        return std::nullopt;
    const std::vector<XmlNode>& nodes = *tree;

    const XmlNode* device = nullptr;
    for (const XmlNode& node : nodes) {
        if (node.name == u"device") {
            device = &node;
            break;
        }
    }
    if (!device)
        return std::nullopt;
    const XmlNode* friendlyName = firstChild(nodes, *device, u"friendlyName"_s);
    // Without a friendlyName directly below the device, the host of the location serves as the
    // name.
    const QString name = friendlyName ? friendlyName->text.trimmed() : location.host();

    std::optional<QString> avTransport;
    std::optional<QString> renderingControl;
    std::optional<QString> connectionManager;
    std::optional<QString> renderingControlScpd;
    // When several services of one kind are usable, the last in document order provides the
    // control URL.
    for (const XmlNode& node : nodes) {
        if (node.name != u"service")
            continue;
        const XmlNode* serviceType = firstChild(nodes, node, u"serviceType"_s);
        const XmlNode* controlUrl = firstChild(nodes, node, u"controlURL"_s);
        if (!serviceType || !controlUrl)
            continue;
        // Only the device that described itself may be driven or read: a URL elsewhere would
        // turn the program into a relay towards any address.
        const auto onDevice = [&location](const QString& reference) -> std::optional<QString> {
            // An empty reference would resolve to the location itself and make the description's
            // own URL pass for a control URL.
            if (reference.isEmpty())
                return std::nullopt;
            // References are relative to the URL the description came from: below /dmr/desc.xml,
            // "AVT" becomes /dmr/AVT, while "/AVT" stays at the root.
            const QUrl resolved = location.resolved(QUrl(reference));
            if (!resolved.isValid() || resolved.scheme() != location.scheme()
                || resolved.host().compare(location.host(), Qt::CaseInsensitive) != 0)
                return std::nullopt;
            return resolved.toString(QUrl::FullyEncoded);
        };
        const std::optional<QString> control = onDevice(controlUrl->text.trimmed());
        if (!control)
            continue;
        // Matched by substring, so versions and vendor prefixes do not matter: a type ending in
        // RenderingControl:2 is taken like one ending in RenderingControl:1.
        const QString type = serviceType->text.trimmed();
        if (type.contains(u"RenderingControl")) {
            if (const XmlNode* scpd = firstChild(nodes, node, u"SCPDURL"_s))
                renderingControlScpd = onDevice(scpd->text.trimmed());
        }
        // The encoded form is the URL the device gave: decoding would turn "%20" into a
        // space that no strict URL parse accepts afterwards.
        if (type.contains(u"AVTransport"))
            avTransport = control;
        else if (type.contains(u"RenderingControl"))
            renderingControl = control;
        else if (type.contains(u"ConnectionManager"))
            connectionManager = control;
    }
    // Without an AVTransport control URL there is no receiver; the other services are optional and
    // stay empty when missing.
    if (!avTransport)
        return std::nullopt;
    const XmlNode* modelName = firstChild(nodes, *device, u"modelName"_s);
    TvReceiver receiver = TvReceiver::make(name, location.host(), location.port(80),
        CastProtocolType::dlna, avTransport, renderingControl, false)
                              .withModel(modelName ? modelName->text : QString());
    receiver.connectionManagerControlUrl = connectionManager;
    receiver.renderingControlScpdUrl = renderingControlScpd;
    return receiver;
}

// Tries the sources of an encoding from the most to the least explicit. Only a charset that the
// header names and Qt knows is final: if the body is invalid in it, the result is none. An unknown
// name there is passed over as if absent.
std::optional<QString> SsdpDiscoverySource::decodeDescription(
    const QByteArray& body, const QByteArray& contentType)
{
    const QString named = charsetOf(contentType);
    if (!named.isEmpty() && QStringDecoder(named.toLatin1().constData()).isValid())
        return decodeStrictly(body, named);
    // XML names its own encoding; without a declaration (or byte-order mark) it is UTF-8.
    const auto marked = QStringConverter::encodingForData(body, u'<');
    // Given '<' as the expected first character, Qt recognises UTF-16 and UTF-32 even without a
    // byte-order mark: a body starting with the bytes 3C 00 is little-endian UTF-16. These must be
    // caught here, since the declaration search below reads one byte per character.
    if (marked && *marked != QStringConverter::Utf8) {
        QStringDecoder decoder(*marked);
        return decoder.decode(body);
    }
    const QString declared = declaredXmlEncoding(body);
    if (!declared.isEmpty()) {
        // Unlike the header, a declaration that is unknown or does not fit the bytes is not final;
        // UTF-8 is tried next.
        if (auto text = decodeStrictly(body, declared))
            return text;
    }
    // The strict check is what tells UTF-8 from Latin-1: an "é" written as the single byte E9
    // before an ASCII letter is invalid UTF-8, so that body goes on to the fallback, which accepts
    // any bytes.
    if (auto text = decodeStrictly(body, u"UTF-8"_s))
        return text;
    // A device that writes Latin-1 and says nothing still gets its receiver, with the
    // letters as close as one byte per character gets.
    return QString::fromLatin1(body);
}

// `location` is taken by value because the coroutine outlives the call that started it. Problems
// found here are thrown so that they share the log lines of the catch block with failures of the
// request.
QCoro::Task<std::optional<TvReceiver>> SsdpDiscoverySource::_fetchDeviceDescription(
    QUrl location, std::chrono::milliseconds timeout)
{
    const QString locationText = location.toString();
    QPointer<SsdpDiscoverySource> guard(this);
    try {
        if (!location.isValid() || location.scheme() != u"http")
            throw std::runtime_error("URL de description invalide");
        DeviceHttpClient::Request request;
        request.url = location;
        request.timeout = timeout;
        request.maxBodyBytes = maxDescriptionBytes;
        // A redirect could lead anywhere, loopback services included: it is not followed,
        // and a 3xx is not a 200.
        const DeviceHttpResponse response = co_await _httpClient->send(std::move(request));
        // The source may have been destroyed while the request was in flight; after a co_await, no
        // member may be touched before this check.
        if (!guard)
            co_return std::nullopt;
        if (response.status != 200)
            co_return std::nullopt;
        const auto text = decodeDescription(
            response.body, response.header("Content-Type").value_or(QByteArray()));
        // None here means that the body contradicts the charset its header names.
        if (!text)
            throw std::runtime_error("corps invalide dans le jeu de caractères annoncé");
        co_return parseUpnpDeviceDescription(*text, location);
    } catch (const std::exception& e) {
        if (!guard)
            co_return std::nullopt;
        logger.warning(u"Impossible de lire la description UPnP "_s + locationText);
        logger.debug(QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

// Hands the outcome to the engine even when it is none: the engine counts the fetch as in flight
// until descriptionFetched() is called, and a scan may be waiting for it.
QCoro::Task<> SsdpDiscoverySource::_fetchFor(quint64 fetchId, QUrl location)
{
    QPointer<SsdpDiscoverySource> guard(this);
    const std::optional<TvReceiver> receiver = co_await _fetchDeviceDescription(location);
    if (!guard || !_engine)
        co_return;
    _engine->descriptionFetched(fetchId, receiver, _clock());
    _schedule();
}

// Called before each use of the search socket, so a bind that failed once is tried again at the
// next search. On failure the unique_ptr discards the socket and the error text is kept for
// searchFailed.
bool SsdpDiscoverySource::_ensureSearchSocket()
{
    if (_searchSocket)
        return true;
    auto socket = std::make_unique<QUdpSocket>(this);
    if (!socket->bind(QHostAddress::AnyIPv4, 0,
            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        _searchSocketError = socket->errorString();
        return false;
    }
    // A TTL of 1 keeps the searches on the local network: routers do not forward them.
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
    _searchSocket = socket.release();
    connect(_searchSocket, &QUdpSocket::readyRead, this, [this] { _readDatagrams(_searchSocket); });
    return true;
}

void SsdpDiscoverySource::start()
{
    if (_started)
        return;
    _started = true;
    // A failure is not reported here; the next _sendSearch() tries again and reports it.
    _ensureSearchSocket();
    auto socket = std::make_unique<QUdpSocket>(this);
    if (socket->bind(_multicastAddress(), ssdpPort,
            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        _listenSocket = socket.release();
        connect(
            _listenSocket, &QUdpSocket::readyRead, this, [this] { _readDatagrams(_listenSocket); });
    } else if (!_portFailureLogged) {
        _portFailureLogged = true;
        logger.warning(u"Port SSDP %1 indisponible (%2) : les annonces ne sont pas écoutées, "
                       "la recherche continue"_s.arg(ssdpPort)
                           .arg(socket->errorString()));
    }
    _interfaceTimer = new QTimer(this);
    _interfaceTimer->setInterval(interfaceRescanInterval);
    connect(_interfaceTimer, &QTimer::timeout, this, &SsdpDiscoverySource::_refreshInterfaces);
    _interfaceTimer->start();
    // Runs after the bind, because this first listing is what joins the group on the listening
    // socket.
    _refreshInterfaces();
}

// Compares the interfaces present now with those in _joined, by index. For example, with 2 known
// and 2 and 3 present, the group is joined on 3 and a scan starts, unless this is the first
// listing.
void SsdpDiscoverySource::_refreshInterfaces()
{
    const QList<QNetworkInterface> current = multicastIpv4Interfaces();
    QList<int> joined;
    bool gained = false;
    for (const QNetworkInterface& iface : current) {
        const bool known = _joined.contains(iface.index());
        // An interface whose join fails is left out of `joined`, so it counts as new at the next
        // rescan and is tried again. Without a listening socket there is nothing to join, but
        // interfaces are still recorded so that a new one triggers a search.
        if (_listenSocket && !known
            && !_listenSocket->joinMulticastGroup(_multicastAddress(), iface)) {
            logger.debug(u"Impossible de rejoindre le groupe SSDP sur %1 : %2"_s.arg(
                iface.name(), _listenSocket->errorString()));
            continue;
        }
        if (!known) {
            logger.debug(u"Interface SSDP : "_s + iface.name());
            gained = true;
        }
        joined.append(iface.index());
    }
    if (_listenSocket) {
        for (int index : std::as_const(_joined)) {
            if (!joined.contains(index))
                _listenSocket->leaveMulticastGroup(
                    _multicastAddress(), QNetworkInterface::interfaceFromIndex(index));
        }
    }
    const bool first = !_interfacesListed;
    _interfacesListed = true;
    _joined = joined;
    // A network that just came up may hide renderers that will not announce for a while.
    // The first listing is the start, whose search the owner runs.
    if (gained && !first && _engine && _ensureSearchSocket()) {
        // Nobody waits for this scan; its receivers are reported through receiverFound alone.
        _engine->startScan(_clock());
        _schedule();
    }
}

void SsdpDiscoverySource::_readDatagrams(QUdpSocket* socket)
{
    QPointer<SsdpDiscoverySource> guard(this);
    // Drains the socket, because readyRead is not emitted again while a datagram is left unread.
    // The guard is tested first on each turn: handling a datagram can emit a signal whose receiver
    // destroys this object, and the socket with it.
    while (guard && socket && _engine && socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid())
            continue;
        _engine->handleDatagram(datagram.data(), datagram.senderAddress(), _clock());
    }
    if (guard)
        _schedule();
}

// The engine calls this for each of a scan's three searches. _sendFailureReported, cleared by
// scan(), keeps searchFailed to one emission across them.
void SsdpDiscoverySource::_sendSearch()
{
    if (!_ensureSearchSocket()) {
        if (!_sendFailureReported) {
            _sendFailureReported = true;
            logger.info(u"Envoi SSDP impossible : "_s + _searchSocketError);
            Q_EMIT searchFailed(_searchSocketError);
        }
        return;
    }
    const QList<QNetworkInterface> interfaces = multicastIpv4Interfaces();
    bool sent = false;
    QString failure;
    for (const QString& target : searchTargets) {
        const QByteArray datagram = searchDatagram(target);
        if (interfaces.isEmpty()) {
            // No multicast interface of ours: the system's route decides (and says why not).
            if (_searchSocket->writeDatagram(datagram, _multicastAddress(), ssdpPort) < 0)
                failure = _searchSocket->errorString();
            else
                sent = true;
            continue;
        }
        for (const QNetworkInterface& iface : interfaces) {
            // The outgoing interface is a setting of the socket, so it has to be set before each
            // write.
            _searchSocket->setMulticastInterface(iface);
            if (_searchSocket->writeDatagram(datagram, _multicastAddress(), ssdpPort) < 0)
                failure = iface.name() + u" : "_s + _searchSocket->errorString();
            else
                sent = true;
        }
    }
    // One datagram sent on any interface counts as success; only a round in which nothing went out
    // is reported, with the last error seen.
    if (!sent && !_sendFailureReported) {
        _sendFailureReported = true;
        logger.info(u"Envoi SSDP impossible : "_s + failure);
        Q_EMIT searchFailed(failure);
    }
}

// Only a literal IPv4 address is searched; a host name makes a null address and is dropped. The
// answer comes back to the search socket and takes the usual path through _readDatagrams().
void SsdpDiscoverySource::searchHost(const QString& host)
{
    const QHostAddress address(ReceiverAddress::parse(host).host);
    if (address.protocol() != QAbstractSocket::IPv4Protocol || !_ensureSearchSocket())
        return;
    for (const QString& target : searchTargets)
        _searchSocket->writeDatagram(searchDatagram(target), address, ssdpPort);
}

QList<TvReceiver> SsdpDiscoverySource::receivers() const
{
    return _engine ? _engine->receivers() : QList<TvReceiver> {};
}

QCoro::Task<QList<TvReceiver>> SsdpDiscoverySource::scan()
{
    QPointer<SsdpDiscoverySource> guard(this);
    if (!_engine)
        co_return {};
    // Cleared before startScan(), which sends the first search at once and may already report a
    // failure.
    _sendFailureReported = false;
    auto* waiter = new Completer<QList<TvReceiver>>(this);
    const int scanId = _engine->startScan(_clock());
    // The engine may have finished the scan already (it never does at once, but a waiter
    // left behind would leak).
    if (!waiter->isCompleted())
        _scanWaiters.insert(scanId, waiter);
    _schedule();
    // Bounded even if a fetch never answered: window, slowest description and slack. The
    // wait also ends when the source goes (registry teardown): a scan left waiting would
    // never finish once the event loop has stopped.
    const auto limit = SsdpDiscoveryEngine::searchOffsets[2]
        + SsdpDiscoveryEngine::windowAfterLastSearch + descriptionTimeout * 2;
    // The limit is 2500 + 3500 + 2 * 3000 = 12000 ms. When it passes first, the result is an empty
    // list, though receivers read by then were already reported through receiverFound.
    const std::optional<QList<TvReceiver>> found = co_await waiter->wait(limit);
    if (!guard)
        co_return {};
    // Still in the map only when scanFinished did not come. Removing the waiter makes a late
    // scanFinished find none instead of a deleted object.
    if (_scanWaiters.value(scanId) == waiter) {
        _scanWaiters.remove(scanId);
        waiter->deleteLater();
    }
    co_return found.value_or(QList<TvReceiver> {});
}

// To be called after every engine call that can change its next wake-up. Starting the timer again
// replaces the earlier deadline.
void SsdpDiscoverySource::_schedule()
{
    if (!_engine || !_wakeTimer)
        return;
    const auto next = _engine->nextWakeUp();
    if (!next) {
        _wakeTimer->stop();
        return;
    }
    // Negative when the wake-up is overdue, which the clamp turns into 5 ms. One due in 60 s is
    // cut to 3000 ms: _wake() then finds nothing due and sets the timer again.
    const auto delay = *next - _clock();
    // Never sooner than a few milliseconds: a clock that lags the timer cannot spin the loop.
    // Never later than a rescan interval: a clock that runs ahead of the timer (one that a
    // test speeds up) still has its expiries seen.
    _wakeTimer->start(std::clamp(
        delay, std::chrono::milliseconds(5), std::chrono::milliseconds(interfaceRescanInterval)));
}

void SsdpDiscoverySource::_wake()
{
    if (!_engine)
        return;
    _engine->advance(_clock());
    // The timer has fired its single shot, so without this call no further search or expiry would
    // be triggered by time.
    _schedule();
}

} // namespace lumivane
