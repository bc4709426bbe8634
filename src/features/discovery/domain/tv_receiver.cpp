/*
 * Builds receiver values with the text key that identifies them, and hashes them for use in Qt and
 * standard containers.
 */
#include "features/discovery/domain/tv_receiver.h"

namespace lumivane {

QString TvReceiver::makeId(CastProtocolType protocol, const QString& host, int port)
{
    return castProtocolName(protocol) + u':' + host + u':' + QString::number(port);
}

TvReceiver TvReceiver::make(QString name, QString host, int port, CastProtocolType protocol,
    std::optional<QString> avTransportControlUrl, std::optional<QString> renderingControlUrl,
    bool isManual)
{
    TvReceiver receiver;
    // The id is built before host is moved from below; after the move the parameter's content
    // could not be relied on.
    receiver.id = makeId(protocol, host, port);
    receiver.name = std::move(name);
    receiver.host = std::move(host);
    receiver.port = port;
    receiver.protocol = protocol;
    receiver.avTransportControlUrl = std::move(avTransportControlUrl);
    receiver.renderingControlUrl = std::move(renderingControlUrl);
    receiver.isManual = isManual;
    return receiver;
}

QString TvReceiver::endpoint() const
{
    return host + u':' + QString::number(port);
}

TvReceiver TvReceiver::withModel(const QString& text) const
{
    QString cleaned;
    for (const QChar c : text) {
        if (!c.isNonCharacter() && c.category() != QChar::Other_Control)
            cleaned += c;
    }
    // Trimming before the cut keeps leading blanks from using up the limit, which counts UTF-16
    // units.
    cleaned = cleaned.trimmed().left(maxModelChars);
    TvReceiver receiver = *this;
    receiver.model = cleaned.isEmpty() ? std::nullopt : std::optional<QString>(cleaned);
    return receiver;
}

size_t qHash(const TvReceiver& receiver, size_t seed) noexcept
{
    // Has to stay within the fields operator== compares: hashing the name too would give equal
    // receivers different hashes after a rename.
    return qHashMulti(seed, static_cast<int>(receiver.protocol), receiver.host, receiver.port);
}

} // namespace lumivane
