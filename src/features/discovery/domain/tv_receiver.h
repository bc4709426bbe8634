#pragma once

#include "domain/cast_protocol_type.h"

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace lumivane {

// One playback device on the local network. Immutable; a receiver that changes is replaced
// by a new value with the same id. Equality and hash use (protocol, host, port) only: a
// receiver rediscovered under a new name is still the same device.
struct TvReceiver
{
    QString id;
    QString name;
    QString host;
    int port = 0;
    CastProtocolType protocol = CastProtocolType::googleCast;
    std::optional<QString> avTransportControlUrl;
    std::optional<QString> renderingControlUrl;
    bool isManual = false;
    // The model the receiver names: a Cast "md" or AirPlay "model" TXT value, a UPnP
    // description's modelName. Outside input, bounded; shown and matched, never followed.
    std::optional<QString> model {};
    // Absolute URL of the UPnP ConnectionManager control endpoint (SSDP receivers only).
    std::optional<QString> connectionManagerControlUrl {};
    // Absolute URL of the RenderingControl service description (SCPD), on the host that
    // described itself (SSDP receivers only): where the renderer declares its volume range.
    std::optional<QString> renderingControlScpdUrl {};

    // Longest model text kept.
    static constexpr qsizetype maxModelChars = 128;

    // "{protocol member name}:{host}:{port}": the key of a receiver in the discovery list.
    static QString makeId(CastProtocolType protocol, const QString& host, int port);

    // Builds a receiver whose id is made from protocol, host and port.
    static TvReceiver make(QString name, QString host, int port, CastProtocolType protocol,
        std::optional<QString> avTransportControlUrl = std::nullopt,
        std::optional<QString> renderingControlUrl = std::nullopt, bool isManual = false);

    // "{host}:{port}".
    QString endpoint() const;
    // This receiver with its model text: trimmed, control characters dropped, cut to
    // maxModelChars; none when nothing remains.
    [[nodiscard]] TvReceiver withModel(const QString& text) const;

    friend bool operator==(const TvReceiver& a, const TvReceiver& b)
    {
        return a.protocol == b.protocol && a.host == b.host && a.port == b.port;
    }
};

size_t qHash(const TvReceiver& receiver, size_t seed = 0) noexcept;

} // namespace lumivane

template <> struct std::hash<lumivane::TvReceiver>
{
    std::size_t operator()(const lumivane::TvReceiver& receiver) const noexcept
    {
        return lumivane::qHash(receiver);
    }
};
