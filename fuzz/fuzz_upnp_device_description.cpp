// Feeds arbitrary bytes, decoded as ISO-8859-1 like a description without a charset, to the
// UPnP device description parser; a receiver it yields must point only at the described host.
#include "features/discovery/data/ssdp_discovery_source.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString xml = QString::fromLatin1(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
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
