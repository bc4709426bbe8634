#pragma once

#include <QByteArray>
#include <QStringView>

namespace lumivane {

// The User-Agent the program sends to devices on the network, in one place so that every
// protocol client (UPnP/DLNA, AirPlay, Cast) identifies itself the same way.
class UserAgent
{
public:
    // "{OS}/{version}" of the running system, for example "Linux/6.1.0-18-amd64" or
    // "Windows/10".
    static QByteArray platformToken();
    // "Lumivane/{version}".
    static QByteArray productToken();
    // "{OS}/{version} UPnP/1.0 Lumivane/{version}", the form UPnP devices expect.
    static QByteArray upnp();

    // The token "name/version", with every character that a product token may not hold
    // (space, slash, separators, controls) replaced by '-'. Empty parts become "unknown".
    static QByteArray token(QStringView name, QStringView version);
};

} // namespace lumivane
