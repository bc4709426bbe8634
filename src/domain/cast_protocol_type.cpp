/*
 * Maps each protocol to its identifier, display name and default port through switches that cover
 * every enumerator.
 */
#include "domain/cast_protocol_type.h"

namespace lumivane {

QString castProtocolName(CastProtocolType type)
{
    switch (type) {
    case CastProtocolType::googleCast:
        return QStringLiteral("googleCast");
    case CastProtocolType::airPlay:
        return QStringLiteral("airPlay");
    case CastProtocolType::dlna:
        return QStringLiteral("dlna");
    }
    // Reached only with a value outside the enum, which is undefined behaviour: cast integers must
    // be checked before they get here.
    Q_UNREACHABLE();
}

QString castProtocolPrintable(CastProtocolType type)
{
    // Built on castProtocolName so the two texts cannot drift apart: dlna gives
    // "CastProtocolType.dlna".
    return QStringLiteral("CastProtocolType.") + castProtocolName(type);
}

int castProtocolDefaultPort(CastProtocolType type)
{
    switch (type) {
    case CastProtocolType::googleCast:
        return 8009;
    case CastProtocolType::airPlay:
        return 7000;
    case CastProtocolType::dlna:
        // 49152 is the first port of the dynamic range.
        return 49152;
    }
    Q_UNREACHABLE();
}

QString castProtocolDisplayName(CastProtocolType type)
{
    switch (type) {
    case CastProtocolType::googleCast:
        return QStringLiteral("Google Cast");
    case CastProtocolType::airPlay:
        return QStringLiteral("AirPlay");
    case CastProtocolType::dlna:
        return QStringLiteral("DLNA");
    }
    Q_UNREACHABLE();
}

} // namespace lumivane
