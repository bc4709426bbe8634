#pragma once

#include <QString>

#include <array>

namespace lumivane {

// The protocol family that drives a receiver. The order is the index order used wherever
// the protocol is switched on.
enum class CastProtocolType { googleCast, airPlay, dlna };

inline constexpr std::array<CastProtocolType, 3> allCastProtocolTypes {
    CastProtocolType::googleCast, CastProtocolType::airPlay, CastProtocolType::dlna
};

// The member name ("googleCast", "airPlay", "dlna"): part of every receiver id.
QString castProtocolName(CastProtocolType type);
// "CastProtocolType." followed by the member name.
QString castProtocolPrintable(CastProtocolType type);
// The port assumed when a source has no port of its own.
int castProtocolDefaultPort(CastProtocolType type);
// Human-readable protocol name ("Google Cast", "AirPlay", "DLNA").
QString castProtocolDisplayName(CastProtocolType type);

} // namespace lumivane
