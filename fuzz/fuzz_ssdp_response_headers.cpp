// Feeds arbitrary datagram bytes, decoded as the SSDP listener decodes them, to the answer
// header parser; every key it returns must be lower case and trimmed (a blank name before
// the colon gives an empty key).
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
    SsdpDiscoverySource::isAcceptableLocation(location, QHostAddress(QStringLiteral("10.0.0.5")));
    return 0;
}
