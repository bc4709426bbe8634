#include "features/discovery/data/ssdp_discovery_source.h"

#include "core/network/device_http_client.h"
#include "core/utils/async_helpers.h"
#include "core/utils/logger.h"

#include <QCoroTimer>
#include <QNetworkDatagram>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QUdpSocket>
#include <QXmlStreamReader>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "SsdpDiscoverySource" };

// Just enough of the description's element tree to answer "first device", "its direct child"
// and "every service" in document order.
struct XmlNode
{
    QString name;
    // All text below the element, concatenated; kept only for the elements whose text is
    // read, so that memory stays proportional to the document and not to its depth.
    QString text;
    bool keepsText = false;
    std::vector<int> children;
};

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
            if (static_cast<int>(open.size()) >= SsdpDiscoverySource::maxDescriptionDepth
                || static_cast<int>(nodes.size()) >= SsdpDiscoverySource::maxDescriptionElements)
                return std::nullopt;
            const int index = static_cast<int>(nodes.size());
            XmlNode node;
            node.name = reader.qualifiedName().toString();
            node.keepsText = node.name == u"friendlyName" || node.name == u"serviceType"
                || node.name == u"controlURL" || node.name == u"modelName";
            nodes.push_back(std::move(node));
            if (!open.empty())
                nodes[open.back()].children.push_back(index);
            open.push_back(index);
            break;
        }
        case QXmlStreamReader::Characters:
            for (int index : open) {
                if (nodes[index].keepsText)
                    nodes[index].text += reader.text();
            }
            break;
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return nodes;
}

const XmlNode* firstChild(
    const std::vector<XmlNode>& nodes, const XmlNode& parent, const QString& name)
{
    for (int index : parent.children) {
        if (nodes[index].name == name)
            return &nodes[index];
    }
    return nullptr;
}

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
    static const QRegularExpression declaration(
        u"^<\\?xml\\s[^>]*?encoding\\s*=\\s*[\"']([A-Za-z][A-Za-z0-9._-]*)[\"']"_s);
    const auto match = declaration.match(QString::fromLatin1(body.left(256)));
    return match.hasMatch() ? match.captured(1) : QString();
}

std::optional<QString> decodeStrictly(const QByteArray& body, const QString& charset)
{
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
} // namespace

const QStringList SsdpDiscoverySource::searchTargets {
    u"urn:schemas-upnp-org:device:MediaRenderer:1"_s,
    u"urn:schemas-upnp-org:service:AVTransport:1"_s,
};

SsdpDiscoverySource::SsdpDiscoverySource(QObject* parent)
    : QObject(parent)
    , _httpClient(new DeviceHttpClient(this))
{ }

SsdpDiscoverySource::~SsdpDiscoverySource() = default;

const QHostAddress& SsdpDiscoverySource::_multicastAddress()
{
    static const QHostAddress address(u"239.255.255.250"_s);
    return address;
}

QByteArray SsdpDiscoverySource::searchDatagram(const QString& searchTarget)
{
    return (u"M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
            "MX: 3\r\nST: "_s
        + searchTarget + u"\r\nUSER-AGENT: Lumivane/1.0 UPnP/1.1\r\n\r\n"_s)
        .toUtf8();
}

QHash<QString, QString> SsdpDiscoverySource::parseSsdpResponseHeaders(const QString& text)
{
    QHash<QString, QString> headers;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QStringView line(lines[i]);
        if (line.endsWith(u'\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0)
            continue;
        headers.insert(line.left(colon).trimmed().toString().toLower(),
            line.mid(colon + 1).trimmed().toString());
    }
    return headers;
}

bool SsdpDiscoverySource::isAcceptableLocation(const QString& location, const QHostAddress& sender)
{
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"http")
        return false;
    bool isIpv4 = false;
    const quint32 senderIpv4 = sender.toIPv4Address(&isIpv4);
    if (!isIpv4)
        return false;
    const QHostAddress host(url.host());
    return host.protocol() == QAbstractSocket::IPv4Protocol && host.toIPv4Address() == senderIpv4;
}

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
    const QString name = friendlyName ? friendlyName->text.trimmed() : location.host();

    std::optional<QString> avTransport;
    std::optional<QString> renderingControl;
    std::optional<QString> connectionManager;
    for (const XmlNode& node : nodes) {
        if (node.name != u"service")
            continue;
        const XmlNode* serviceType = firstChild(nodes, node, u"serviceType"_s);
        const XmlNode* controlUrl = firstChild(nodes, node, u"controlURL"_s);
        if (!serviceType || !controlUrl)
            continue;
        const QString reference = controlUrl->text.trimmed();
        if (reference.isEmpty())
            continue;
        const QUrl resolved = location.resolved(QUrl(reference));
        // Only the device that described itself may be driven: a control URL elsewhere would
        // turn the program into a relay towards any address.
        if (!resolved.isValid() || resolved.scheme() != location.scheme()
            || resolved.host().compare(location.host(), Qt::CaseInsensitive) != 0)
            continue;
        const QString type = serviceType->text.trimmed();
        // The encoded form is the URL the device gave: decoding would turn "%20" into a
        // space that no strict URL parse accepts afterwards.
        if (type.contains(u"AVTransport"))
            avTransport = resolved.toString(QUrl::FullyEncoded);
        else if (type.contains(u"RenderingControl"))
            renderingControl = resolved.toString(QUrl::FullyEncoded);
        else if (type.contains(u"ConnectionManager"))
            connectionManager = resolved.toString(QUrl::FullyEncoded);
    }
    if (!avTransport)
        return std::nullopt;
    const XmlNode* modelName = firstChild(nodes, *device, u"modelName"_s);
    TvReceiver receiver = TvReceiver::make(name, location.host(), location.port(80),
        CastProtocolType::dlna, avTransport, renderingControl, false)
                              .withModel(modelName ? modelName->text : QString());
    receiver.connectionManagerControlUrl = connectionManager;
    return receiver;
}

std::optional<QString> SsdpDiscoverySource::decodeDescription(
    const QByteArray& body, const QByteArray& contentType)
{
    const QString named = charsetOf(contentType);
    if (!named.isEmpty() && QStringDecoder(named.toLatin1().constData()).isValid())
        return decodeStrictly(body, named);
    // XML names its own encoding; without a declaration (or byte-order mark) it is UTF-8.
    const auto marked = QStringConverter::encodingForData(body, u'<');
    if (marked && *marked != QStringConverter::Utf8) {
        QStringDecoder decoder(*marked);
        return decoder.decode(body);
    }
    const QString declared = declaredXmlEncoding(body);
    if (!declared.isEmpty()) {
        if (auto text = decodeStrictly(body, declared))
            return text;
    }
    if (auto text = decodeStrictly(body, u"UTF-8"_s))
        return text;
    // A device that writes Latin-1 and says nothing still gets its receiver, with the
    // letters as close as one byte per character gets.
    return QString::fromLatin1(body);
}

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
        if (!guard)
            co_return std::nullopt;
        if (response.status != 200)
            co_return std::nullopt;
        const auto text = decodeDescription(
            response.body, response.header("Content-Type").value_or(QByteArray()));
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

QCoro::Task<> SsdpDiscoverySource::_fetchInto(
    QUrl location, std::chrono::milliseconds timeout, QList<TvReceiver>* receivers)
{
    const auto receiver = co_await _fetchDeviceDescription(std::move(location), timeout);
    if (receiver)
        receivers->append(*receiver);
}

QCoro::Task<QList<TvReceiver>> SsdpDiscoverySource::scan()
{
    co_return co_await scan(listeningWindow, descriptionTimeout);
}

QCoro::Task<QList<TvReceiver>> SsdpDiscoverySource::scan(
    std::chrono::milliseconds window, std::chrono::milliseconds fetchTimeout)
{
    QList<QString> locations; // distinct, in arrival order
    QPointer<SsdpDiscoverySource> guard(this);
    {
        QUdpSocket socket;
        std::optional<QString> failure;
        const bool bound = socket.bind(QHostAddress::AnyIPv4, 0,
            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
        if (bound) {
            socket.setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
            QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&socket, &locations] {
                while (socket.hasPendingDatagrams()) {
                    const QNetworkDatagram datagram = socket.receiveDatagram();
                    // A flood of answers with ever new locations must not grow the scan (and
                    // its fetches) without end; real networks stay far below the bound.
                    if (!datagram.isValid() || locations.size() >= maxDescriptionUrls)
                        continue;
                    const auto headers
                        = parseSsdpResponseHeaders(QString::fromUtf8(datagram.data()));
                    const QString location = headers.value(u"location"_s);
                    if (location.isEmpty() || locations.contains(location))
                        continue;
                    if (!isAcceptableLocation(location, datagram.senderAddress())) {
                        logger.debug(u"Réponse SSDP ignorée : %1 annoncé par %2"_s.arg(
                            location, datagram.senderAddress().toString()));
                        continue;
                    }
                    locations.append(location);
                }
            });
            for (const QString& target : searchTargets) {
                if (socket.writeDatagram(searchDatagram(target), _multicastAddress(), 1900) < 0) {
                    failure = socket.errorString();
                    break;
                }
            }
        } else {
            failure = socket.errorString();
        }
        if (failure) {
            logger.info(u"Envoi SSDP impossible : "_s + *failure);
            Q_EMIT searchFailed(*failure);
        }
        // Waited out even when nothing could be sent: a caller that scans again at once
        // would otherwise retry the failing send in a tight loop. Answers to a first search
        // that did go out are still collected. The window also ends when the source goes
        // (registry teardown): a scan left waiting on a timer would never finish once the
        // event loop has stopped, and its frame and socket would outlive the program's end.
        co_await waitForSignal(static_cast<QObject*>(this), &QObject::destroyed, window);
        QObject::disconnect(&socket, nullptr, nullptr, nullptr);
        socket.close();
    }
    if (!guard || locations.isEmpty())
        co_return {};

    QList<TvReceiver> receivers;
    std::vector<QCoro::Task<>> fetches;
    fetches.reserve(locations.size());
    for (const QString& location : locations)
        fetches.push_back(_fetchInto(QUrl(location), fetchTimeout, &receivers));
    for (auto& fetch : fetches)
        co_await fetch;
    co_return receivers;
}

} // namespace lumivane
