/*
 * Performs one HTTP exchange per call on a socket of its own. send() checks the request, connects,
 * writes the head and body in one go, then lets readHttpAnswer() feed the parser until the answer
 * is complete or the wait ends. Each outcome other than a complete answer becomes an exception
 * whose type tells the cause. The client may be destroyed during any wait, so both it and the
 * socket are checked before they are used again.
 */
#include "core/network/device_http_client.h"

#include "core/network/socket_waits.h"
#include "core/network/user_agent.h"
#include "core/utils/async_helpers.h"
#include "core/utils/completer.h"
#include "core/utils/transport_errors.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpSocket>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {
QString describe(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}
} // namespace

DeviceHttpClient::DeviceHttpClient(QObject* parent)
    : QObject(parent)
{ }

DeviceHttpClient::~DeviceHttpClient() = default;

// For GET on host tv, port 8080, path /a and query b=1, the head begins with "GET /a?b=1 HTTP/1.1"
// and "Host: tv:8080". An empty path is sent as "/", and port 80 is left out even when the URL
// spells it out.
QByteArray DeviceHttpClient::requestHead(const Request& request)
{
    const QUrl& url = request.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();

    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl::host() returns an IPv6 literal without brackets, which the Host header needs to tell
    // the address from the port.
    if (QHostAddress(url.host()).protocol() == QAbstractSocket::IPv6Protocol)
        host = '[' + host + ']';
    if (url.port() != -1 && url.port() != 80)
        host += ':' + QByteArray::number(url.port());

    QByteArray head = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : request.headers)
        head += name + ": " + value + "\r\n";
    head += "Accept-Encoding: identity\r\nUser-Agent: " + UserAgent::upnp() + "\r\n";
    // A POST or PUT without a body still announces a length of 0, so the device does not wait for
    // one.
    if (!request.body.isEmpty() || request.method == "POST" || request.method == "PUT")
        head += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

QCoro::Task<DeviceHttpResponse> DeviceHttpClient::send(Request request)
{
    const QUrl url = request.url;
    if (!url.isValid() || url.scheme() != u"http" || url.host().isEmpty())
        throw FormatError(u"URL HTTP invalide : "_s + describe(url));
    // A line break inside a name or value would end that header and turn the rest into further
    // header lines.
    for (const auto& [name, value] : request.headers) {
        if (name.contains('\r') || name.contains('\n') || value.contains('\r')
            || value.contains('\n'))
            throw FormatError(u"en-tête HTTP invalide"_s);
    }

    // Connecting and reading share this one limit: with 5 s allowed, a connection made after 2 s
    // leaves 3 s for the answer.
    const QDeadlineTimer deadline(request.timeout);
    QPointer<DeviceHttpClient> guard(this);
    // A child of the client: when the client goes, the socket goes, and the waits below end.
    QPointer<QTcpSocket> socket = new QTcpSocket(this);
    // Runs on every way out, exceptions included. Disconnecting comes first so that abort() no
    // longer signals anyone, and the socket may already have gone with the client.
    const auto release = qScopeGuard([socket] {
        if (socket) {
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
            socket->abort();
            socket->deleteLater();
        }
    });
    const auto gone = [&] { return StateError(u"client HTTP détruit pendant "_s + describe(url)); };

    try {
        co_await connectTcp(
            socket.data(), url.host(), quint16(url.port(80)), remainingOf(deadline));
    } catch (const TransportError&) {
        // A connection that failed because the client was destroyed is reported as such, not as a
        // network error.
        if (!guard || !socket)
            throw gone();
        throw;
    }
    if (!guard || !socket)
        throw gone();

    socket->write(requestHead(request) + request.body);

    HttpResponseParser parser(request.maxBodyBytes);
    const HttpAnswerRead read = co_await readHttpAnswer(socket.data(), parser, deadline);
    if (!guard || read.end == HttpAnswerRead::End::socketGone)
        throw gone();
    switch (read.end) {
    case HttpAnswerRead::End::closedBeforeAnswer:
        throw SocketError(u"connexion fermée sans réponse : "_s + describe(url) + u" ("_s
            + socket->errorString() + u')');
    case HttpAnswerRead::End::timedOut:
        throw TimeoutError(u"pas de réponse HTTP complète dans le délai : "_s + describe(url));
    case HttpAnswerRead::End::parsed:
    case HttpAnswerRead::End::socketGone:
        // Only a parsed answer gets this far, since a vanished socket has thrown above; the
        // parser's own verdict decides next.
        break;
    }
    switch (read.result) {
    case HttpResponseParser::Result::complete:
        break;
    case HttpResponseParser::Result::malformed:
    // An answer cut short is refused like an unreadable one, so callers do not receive a partial
    // body.
    case HttpResponseParser::Result::incomplete:
        throw HttpProtocolError(u"réponse HTTP illisible : "_s + describe(url));
    case HttpResponseParser::Result::headerTooLarge:
        throw HttpProtocolError(u"en-têtes HTTP trop longs : "_s + describe(url));
    case HttpResponseParser::Result::bodyTooLarge:
        throw HttpProtocolError(
            u"réponse HTTP de plus de %1 octets : "_s.arg(request.maxBodyBytes) + describe(url));
    }
    co_return parser.response();
}

} // namespace lumivane
