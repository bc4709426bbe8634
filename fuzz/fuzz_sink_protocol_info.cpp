// Feeds arbitrary text to the GetProtocolInfo Sink parser: the result stays within its
// bounds, every declared type is lower case and distinct, and a list never both accepts
// anything and names types.
#include "domain/receiver_capabilities.h"

#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace lumivane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const ReceiverCapabilities capabilities = ReceiverCapabilities::fromSinkProtocolInfo(text);
    if (capabilities.declaredTypes.size() > ReceiverCapabilities::maxDeclaredTypes)
        std::abort();
    QSet<QString> seen;
    for (const DeclaredMediaType& type : capabilities.declaredTypes) {
        if (type.mimeType != type.mimeType.toLower() || !type.mimeType.contains(u'/')
            || type.mimeType.contains(u'*') || seen.contains(type.mimeType)
            || type.dlnaProfiles.size() > ReceiverCapabilities::maxProfilesPerType)
            std::abort();
        seen.insert(type.mimeType);
        if (!capabilities.declares(type.mimeType.toUpper()))
            std::abort();
    }
    return 0;
}
