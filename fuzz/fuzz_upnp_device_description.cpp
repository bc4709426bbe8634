// Feeds arbitrary bytes, decoded as a description served without a charset is (XML
// declaration, byte-order mark, UTF-8, Latin-1), to the UPnP device description parser; a
// receiver it yields must point only at the described host.
#include "features/discovery/data/ssdp_discovery_source.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto decoded = SsdpDiscoverySource::decodeDescription(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
        QByteArray("text/xml"));
    if (!decoded)
        std::abort(); // without a named charset every body has a text
    const QString& xml = *decoded;
    static const QUrl location(QStringLiteral("http://10.0.0.5:49152/dev/desc.xml"));
    const auto receiver = SsdpDiscoverySource::parseUpnpDeviceDescription(xml, location);
    if (!receiver)
        return 0;
    if (!receiver->avTransportControlUrl || receiver->id != QStringLiteral("dlna:10.0.0.5:49152"))
        std::abort();
    for (const auto& url : { receiver->avTransportControlUrl, receiver->renderingControlUrl }) {
        if (url && QUrl(*url).host() != location.host())
            std::abort();
    }
    return 0;
}
