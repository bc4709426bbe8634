/*
 * Readdresses a resource for one receiver: a copy is made and the host replaced in its main URL
 * and, if present, its SubRip URL.
 */
#include "features/media_server/domain/served_resource.h"

#include <QUrl>

namespace lumivane {

namespace {
QString withUrlHost(const QString& url, const QString& host)
{
    QUrl parsed(url, QUrl::StrictMode);
    // A relative, invalid or hostless URL comes back unchanged.
    if (!parsed.isValid() || parsed.isRelative() || parsed.host().isEmpty())
        return url;
    parsed.setHost(host);
    return parsed.toString(QUrl::FullyEncoded);
}
} // namespace

ServedResource ServedResource::withHost(const QString& host) const
{
    ServedResource addressed = *this;
    addressed.url = withUrlHost(url, host);
    if (srtUrl)
        addressed.srtUrl = withUrlHost(*srtUrl, host);
    return addressed;
}

} // namespace lumivane
