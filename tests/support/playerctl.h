#pragma once

#include <QString>
#include <QStringList>

namespace lumivane::test {

// Runs playerctl (a client of the freedesktop media-player interface that this program did not
// write) against the player "lumivane" on the bus at `busAddress`, and returns its standard
// output, trimmed. The event loop keeps running meanwhile, so a service of this process can
// answer; playerctl is killed after 10 s.
QString playerctl(const QString& busAddress, const QStringList& arguments);

} // namespace lumivane::test
