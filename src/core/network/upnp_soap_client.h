#pragma once

#include "core/utils/transport_errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace lumivane {

class DeviceHttpClient;

// A UPnP control call the device answered with an HTTP status outside 2xx. The message names
// the action and, when the answer is a UPnP fault, its errorCode and errorDescription
// ("DLNA SOAP SetAVTransportURI : erreur UPnP 714 (Illegal MIME-type)"); otherwise the status
// ("DLNA SOAP Play HTTP 500").
class UpnpSoapError : public TransportError
{
public:
    UpnpSoapError(const QString& message, int httpStatus, std::optional<int> upnpErrorCode)
        : TransportError(message)
        , _httpStatus(httpStatus)
        , _upnpErrorCode(upnpErrorCode)
    { }
    int httpStatus() const { return _httpStatus; }
    std::optional<int> upnpErrorCode() const { return _upnpErrorCode; }

private:
    int _httpStatus;
    std::optional<int> _upnpErrorCode;
};

// SOAP 1.1 calls on the services of a UPnP device (AVTransport, RenderingControl,
// ConnectionManager), used by both discovery (ConnectionManager's GetProtocolInfo) and the
// DLNA controller. One POST per call over the device HTTP client; the answer is bounded in
// time and size, redirects are answers like any other (never followed).
class UpnpSoapClient : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 defaultMaxAnswerBytes = 1024 * 1024;
    // Bounds on the fault document that is read for its code and description.
    static constexpr int maxFaultDepth = 16;
    static constexpr int maxFaultElements = 256;
    static constexpr qsizetype maxFaultDescriptionChars = 256;

    struct Fault
    {
        std::optional<int> errorCode;
        QString errorDescription;
    };

    explicit UpnpSoapClient(QObject* parent = nullptr);
    ~UpnpSoapClient() override;

    // The answer body of `action` as text. Throws FormatError for a control URL that is not
    // absolute http, TimeoutError ("DLNA SOAP {action} : pas de réponse en {ms} ms"),
    // UpnpSoapError for a status outside 2xx, and the device client's transport errors.
    QCoro::Task<QString> call(QString action, QString arguments, QString serviceType,
        QString controlUrl, std::chrono::milliseconds timeout,
        qint64 maxAnswerBytes = defaultMaxAnswerBytes);

    // The body of a service description (SCPD) the device serves at `url` (absolute http),
    // read with a GET bounded in time and size; nothing for any other status than 200 (a
    // redirect is not followed). Throws FormatError for a bad URL and the device client's
    // transport errors.
    QCoro::Task<std::optional<QByteArray>> fetchDescription(
        QString url, std::chrono::milliseconds timeout, qint64 maxBytes);

    // The envelope of one action, as UTF-8: eight lines joined by line feeds.
    static QByteArray buildEnvelope(
        const QString& action, const QString& serviceType, const QString& arguments);
    // The UPnPError of a fault answer (errorCode, errorDescription; any namespace prefix);
    // none when the body holds neither, is not XML, or is past the bounds above.
    static std::optional<Fault> parseFault(QByteArrayView body);
    // "DLNA SOAP {action} : erreur UPnP {code} ({description})", or "DLNA SOAP {action} HTTP
    // {status}" without a fault code.
    static QString failureMessage(
        const QString& action, int httpStatus, const std::optional<Fault>& fault);

private:
    DeviceHttpClient* _httpClient;
};

} // namespace lumivane
