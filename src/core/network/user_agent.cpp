/*
 * Builds the product tokens of a User-Agent header from the running system and the build's
 * version. Each "name/version" pair goes through token(), which cleans the two halves separately
 * so that the slash between them is the only one.
 */
#include "core/network/user_agent.h"

#include <QString>
#include <QSysInfo>

#ifndef LUMIVANE_VERSION
#error "LUMIVANE_VERSION is set by the build"
#endif

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
// The token characters of HTTP (RFC 9110, 5.6.2).
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

QByteArray tokenPart(QStringView text)
{
    // Replacement works on UTF-8 bytes, so "é" becomes two dashes. Trimming comes first: " 10 "
    // gives "10", and blank text ends up as "unknown".
    QByteArray part = text.trimmed().toUtf8();
    for (char& c : part) {
        if (!isTokenChar(c))
            c = '-';
    }
    return part.isEmpty() ? QByteArray("unknown") : part;
}
} // namespace

QByteArray UserAgent::token(QStringView name, QStringView version)
{
    return tokenPart(name) + '/' + tokenPart(version);
}

QByteArray UserAgent::platformToken()
{
    const QString kernel = QSysInfo::kernelType();
    // Windows and macOS report their product version, which differs from the kernel's (Darwin 23
    // is macOS 14); other systems report the kernel version.
    if (kernel == u"winnt")
        return token(u"Windows", QSysInfo::productVersion());
    if (kernel == u"darwin")
        return token(u"macOS", QSysInfo::productVersion());
    if (kernel == u"linux")
        return token(u"Linux", QSysInfo::kernelVersion());
    return token(kernel, QSysInfo::kernelVersion());
}

QByteArray UserAgent::productToken()
{
    return token(u"Lumivane", QStringLiteral(LUMIVANE_VERSION));
}

QByteArray UserAgent::upnp()
{
    return platformToken() + " UPnP/1.0 " + productToken();
}

} // namespace lumivane
