/*
 * Splits typed text into a host and an optional port, stopping at the first problem, so host can
 * already be filled when the port is refused.
 */
#include "features/discovery/domain/receiver_address.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumivane {

ReceiverAddress ReceiverAddress::parse(const QString& text)
{
    ReceiverAddress address;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        address.problem = Problem::empty;
        return address;
    }
    // "[fe80::1]:7000", "fe80::1": more than one colon, or brackets, can only be IPv6.
    if (trimmed.startsWith(u'[') || trimmed.count(u':') > 1) {
        address.problem = Problem::ipv6Unsupported;
        return address;
    }
    // At most one colon is left here, so the first one found is the separator.
    const qsizetype colon = trimmed.indexOf(u':');
    address.host = colon < 0 ? trimmed : trimmed.left(colon).trimmed();
    if (address.host.isEmpty()) {
        address.problem = Problem::empty;
        return address;
    }
    if (colon >= 0) {
        bool ok = false;
        const QString digits = trimmed.mid(colon + 1).trimmed();
        const int port = digits.toInt(&ok);
        // toInt alone would accept a sign: "tv:+80" converts to 80 but is refused for its plus.
        // "tv:" has no digits and is refused too.
        const bool onlyDigits = !digits.isEmpty()
            && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); });
        if (!ok || !onlyDigits || port < 1 || port > 65535) {
            address.problem = Problem::invalidPort;
            return address;
        }
        address.port = port;
    }
    return address;
}

} // namespace lumivane
