/*
 * Tries one TCP connection to an address typed by the user and builds the receiver to show for it.
 * The typed text is parsed first, then host, port and display name are settled, and only a valid
 * address goes on to the connection. A failed attempt ends in a log line, so the caller still gets
 * a receiver, with reachable false.
 */
#include "features/discovery/data/manual_receiver_prober.h"

#include "core/utils/async_helpers.h"
#include "core/utils/logger.h"
#include "features/discovery/domain/receiver_address.h"

#include <QTcpSocket>

#include <memory>

using namespace Qt::StringLiterals;

namespace lumivane {

namespace {
const Logger logger { "ManualReceiverProber" };
} // namespace

QCoro::Task<ManualReceiverProber::Result> ManualReceiverProber::probe(
    QString name, QString ip, CastProtocolType protocol)
{
    // "host:port" reaches a receiver away from its protocol's default port; anything the
    // address parser refuses is tried as typed and found unreachable.
    const ReceiverAddress address = ReceiverAddress::parse(ip);
    const QString host = address.isValid() ? address.host : ip.trimmed();
    const int port = address.port.value_or(castProtocolDefaultPort(protocol));
    const QString trimmedName = name.trimmed();
    const QString shownName = trimmedName.isEmpty()
        ? castProtocolDisplayName(protocol) + u" ("_s + host + u')'
        : trimmedName;

    bool reachable = false;
    if (address.isValid()) {
        // Held by the coroutine, so the socket lives across both waits and goes away when the
        // attempt ends.
        auto socket = std::make_unique<QTcpSocket>();
        try {
            co_await connectTcp(socket.get(), host, static_cast<quint16>(port), connectTimeout);
            socket->disconnectFromHost();
            // Closing can finish at once; disconnected has then already been emitted, and a wait
            // begun now would miss it.
            if (socket->state() != QAbstractSocket::UnconnectedState)
                co_await waitForSignal(
                    socket.get(), &QAbstractSocket::disconnected, connectTimeout);
            reachable = true;
        } catch (const std::exception& e) {
            logger.debug(u"Récepteur %1:%2 injoignable : %3"_s.arg(host).arg(port).arg(
                QString::fromUtf8(e.what())));
        }
    }
    co_return Result { reachable,
        TvReceiver::make(shownName, host, port, protocol, std::nullopt, std::nullopt, true) };
}

} // namespace lumivane
