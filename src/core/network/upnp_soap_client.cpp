/*
 * Sends UPnP actions as SOAP POSTs and fetches service descriptions, both through one
 * DeviceHttpClient owned by this object. A call checks the control URL, wraps the arguments in an
 * envelope, awaits the answer and returns its text. For a status outside 2xx the body goes through
 * parseFault, and failureMessage turns the outcome into the text that is both logged and thrown.
 * The envelope, fault and message helpers keep no state, so they can be used without a client.
 */
#include "core/network/upnp_soap_client.h"

#include "core/network/device_http_client.h"
#include "core/utils/logger.h"

#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "UpnpSoapClient" };
} // namespace

UpnpSoapClient::UpnpSoapClient(QObject* parent)
    : QObject(parent)
    , _httpClient(new DeviceHttpClient(this))
{ }

UpnpSoapClient::~UpnpSoapClient() = default;

// All three strings go into the XML as they are: `arguments` must already be well-formed markup
// with its values escaped, or the whole envelope stops being XML.
QByteArray UpnpSoapClient::buildEnvelope(
    const QString& action, const QString& serviceType, const QString& arguments)
{
    const QStringList lines {
        u"<?xml version=\"1.0\" encoding=\"utf-8\"?>"_s,
        u"<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"_s,
        u"  <s:Body>"_s,
        u"    <u:"_s + action + u" xmlns:u=\""_s + serviceType + u"\">"_s,
        u"      "_s + arguments,
        u"    </u:"_s + action + u'>',
        u"  </s:Body>"_s,
        u"</s:Envelope>"_s,
    };
    return lines.join(u'\n').toUtf8();
}

// Streams through the body, remembering in `current` the local name of the element opened last.
// Text counts only while that name is errorCode or errorDescription, wherever the element sits in
// the document.
std::optional<UpnpSoapClient::Fault> UpnpSoapClient::parseFault(QByteArrayView body)
{
    QXmlStreamReader reader(body.toByteArray());
    // Renderers put the UPnPError wherever their stack likes and do not always declare
    // their prefixes: names are matched by their local part only.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    int elements = 0;
    QString current;
    QString codeText;
    QString description;
    bool sawCode = false;
    bool sawDescription = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // A document type declaration ends the read before any entity it defines could be
            // expanded.
            return std::nullopt;
        case QXmlStreamReader::StartElement: {
            // Both counters go up before the test, so the 17th nested level or the 257th element
            // is refused.
            if (++depth > maxFaultDepth || ++elements > maxFaultElements)
                return std::nullopt;
            const QStringView name = reader.qualifiedName();
            // For "u:errorCode" the colon is at 1 and mid(2) leaves "errorCode"; a name without a
            // colon is kept whole.
            const qsizetype colon = name.lastIndexOf(u':');
            current = (colon < 0 ? name : name.mid(colon + 1)).toString();
            break;
        }
        case QXmlStreamReader::Characters:
            // The reader may deliver one element's text in several pieces, so they are appended.
            // The flag set at the closing tag makes the first errorCode win over later ones. An
            // overlong code voids the fault, while an overlong description is merely cut.
            if (current == u"errorCode" && !sawCode) {
                codeText += reader.text();
                if (codeText.size() > 32)
                    return std::nullopt;
            } else if (current == u"errorDescription" && !sawDescription) {
                description += reader.text();
                description.truncate(maxFaultDescriptionChars);
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            if (current == u"errorCode")
                sawCode = true;
            else if (current == u"errorDescription")
                sawDescription = true;
            // Without this, whitespace between a closing tag and the next opening one would still
            // be credited to the element just closed.
            current.clear();
            break;
        default:
            break;
        }
    }
    // A premature end still gives what was read: a fault cut short by its size bound keeps
    // its code.
    if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return std::nullopt;
    bool ok = false;
    // " 714 " gives 714. Empty text or "abc" leaves ok false and "-1" fails the sign test, so
    // errorCode then stays unset and a description alone can still make a fault.
    const int code = codeText.trimmed().toInt(&ok);
    Fault fault;
    if (ok && code >= 0)
        fault.errorCode = code;
    // Only printable text reaches a log line or a message.
    for (const QChar c : description.trimmed()) {
        if (c.isPrint())
            fault.errorDescription += c;
    }
    // This tests whether a code is present, not its value: a code of 0 still counts as a fault.
    if (!fault.errorCode && fault.errorDescription.isEmpty())
        return std::nullopt;
    return fault;
}

QString UpnpSoapClient::failureMessage(
    const QString& action, int httpStatus, const std::optional<Fault>& fault)
{
    // A fault with a description but no code also ends here, and its description is left out of
    // the message.
    if (!fault || !fault->errorCode)
        return u"DLNA SOAP "_s + action + u" HTTP "_s + QString::number(httpStatus);
    QString message
        = u"DLNA SOAP "_s + action + u" : erreur UPnP "_s + QString::number(*fault->errorCode);
    if (!fault->errorDescription.isEmpty())
        message += u" ("_s + fault->errorDescription + u')';
    return message;
}

// The parameters are taken by value because the coroutine still reads `action` and `timeout` after
// it resumes, when a caller's temporaries may be gone.
QCoro::Task<QString> UpnpSoapClient::call(QString action, QString arguments, QString serviceType,
    QString controlUrl, std::chrono::milliseconds timeout, qint64 maxAnswerBytes)
{
    // Control URLs are kept in their encoded form from the description on; a decoded one (a
    // raw space) is not a URL a renderer gave us.
    const QUrl url(controlUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.scheme() != u"http")
        throw FormatError(u"URL de contrôle DLNA invalide : "_s + controlUrl);

    DeviceHttpClient::Request request;
    request.method = "POST";
    request.url = url;
    // The SOAPACTION value carries its own double quotes around the service type, a '#' and the
    // action, as in "urn:schemas-upnp-org:service:AVTransport:1#Play".
    request.headers = {
        { "Content-Type", "text/xml; charset=\"utf-8\"" },
        { "SOAPACTION", '"' + (serviceType + u'#' + action).toUtf8() + '"' },
    };
    request.body = buildEnvelope(action, serviceType, arguments);
    request.timeout = timeout;
    request.maxBodyBytes = maxAnswerBytes;

    DeviceHttpResponse response;
    try {
        response = co_await _httpClient->send(std::move(request));
    } catch (const TimeoutError&) {
        // Replaced by an error of the same type that names the action and the limit; other
        // transport errors pass through unchanged.
        throw TimeoutError(u"DLNA SOAP "_s + action + u" : pas de réponse en "_s
            + QString::number(timeout.count()) + u" ms"_s);
    }
    if (response.status < 200 || response.status > 299) {
        const auto fault = parseFault(response.body);
        const QString message = failureMessage(action, response.status, fault);
        logger.warning(message);
        throw UpnpSoapError(
            message, response.status, fault ? fault->errorCode : std::optional<int>());
    }
    co_return QString::fromUtf8(response.body);
}

QCoro::Task<std::optional<QByteArray>> UpnpSoapClient::fetchDescription(
    QString url, std::chrono::milliseconds timeout, qint64 maxBytes)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || parsed.scheme() != u"http")
        throw FormatError(u"URL de description UPnP invalide : "_s + url);
    DeviceHttpClient::Request request;
    request.url = parsed;
    request.timeout = timeout;
    request.maxBodyBytes = maxBytes;
    const DeviceHttpResponse response = co_await _httpClient->send(std::move(request));
    // Stricter than call(), which takes any 2xx: a 204 gives nothing here. The body is returned as
    // raw bytes, leaving its encoding to whoever parses the XML.
    if (response.status != 200)
        co_return std::nullopt;
    co_return response.body;
}

} // namespace lumivane
