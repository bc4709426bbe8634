// Feeds arbitrary datagram bytes, decoded as the SSDP listener decodes them, to the answer
// header parser (every key it returns must be lower case and trimmed), and to the control
// point's engine as search answers and NOTIFY announcements from the device and from another
// host: a parsed announcement must respect its bounds, and the engine must never track more
// devices than its cap nor fetch a location off the sender.
#include "features/discovery/data/ssdp_discovery_engine.h"
#include "features/discovery/data/ssdp_discovery_source.h"

#include <QHostAddress>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const auto headers = SsdpDiscoverySource::parseSsdpResponseHeaders(text);
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key() != it.key().toLower() || it.key() != it.key().trimmed()
            || it.value() != it.value().trimmed())
            std::abort();
    }
    const QString location = headers.value(QStringLiteral("location"));
    const QHostAddress device(QStringLiteral("10.0.0.5"));
    SsdpDiscoverySource::isAcceptableLocation(location, device);

    const QByteArray datagram(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    SsdpAnnouncement announcement;
    if (SsdpAnnouncement::parse(datagram, &announcement) == SsdpAnnouncement::Parse::ok) {
        if (announcement.deviceKey.isEmpty() || announcement.maxAge < SsdpAnnouncement::minMaxAge
            || announcement.maxAge > SsdpAnnouncement::maxMaxAge)
            std::abort();
    }
    static SsdpDiscoveryEngine engine(SsdpDiscoveryEngine::Callbacks {
        .sendSearch = {},
        .fetchDescription =
            [](quint64, const QUrl& url) {
                const QHostAddress host(url.host());
                if (host != QHostAddress(QStringLiteral("10.0.0.5"))
                    && host != QHostAddress(QStringLiteral("10.0.0.9")))
                    std::abort();
            },
        .receiverFound = {},
        .receiverLost = {},
        .scanFinished = {},
    });
    static SsdpTime now { 0 };
    now += SsdpTime(1000);
    engine.handleDatagram(datagram, device, now);
    engine.handleDatagram(datagram, QHostAddress(QStringLiteral("10.0.0.9")), now);
    if (engine.deviceCount() > SsdpDiscoveryEngine::maxDevices)
        std::abort();
    return 0;
}
