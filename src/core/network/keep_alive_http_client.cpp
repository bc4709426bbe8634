#include "core/network/keep_alive_http_client.h"

#include "core/network/socket_waits.h"
#include "core/utils/async_helpers.h"
#include "core/utils/transport_errors.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QScopeGuard>
#include <QTcpSocket>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace lumivane {

namespace {
bool isToken(const QByteArray& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
    });
}

bool hasLineBreak(const QByteArray& text)
{
    return text.contains('\r') || text.contains('\n');
}

QString bare(QString host)
{
    if (host.startsWith(u'[') && host.endsWith(u']'))
        return host.mid(1, host.size() - 2);
    return host;
}
} // namespace

KeepAliveHttpClient::KeepAliveHttpClient(
    QString label, QString host, quint16 port, qint64 maxBodyBytes, QObject* parent)
    : QObject(parent)
    , _label(std::move(label))
    , _host(bare(std::move(host)))
    , _port(port)
    , _maxBodyBytes(maxBodyBytes)
{ }

// The socket, a child, goes with the QObject base: by then the pending requests' guards are
// cleared, so they end with StateError without touching this. The waiting turns end the
// same way, once their completers are gone.
KeepAliveHttpClient::~KeepAliveHttpClient() = default;

bool KeepAliveHttpClient::isConnected() const
{
    return _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

QByteArray KeepAliveHttpClient::requestHead(const Request& request) const
{
    QByteArray host = _host.toUtf8();
    if (QHostAddress(_host).protocol() == QAbstractSocket::IPv6Protocol)
        host = '[' + host + ']';
    if (_port != 80)
        host += ':' + QByteArray::number(_port);
    QByteArray head = request.method + ' ' + request.target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : request.headers)
        head += name + ": " + value + "\r\n";
    head += "Accept-Encoding: identity\r\n";
    if (!request.body.isEmpty() || request.method == "POST" || request.method == "PUT")
        head += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    head += "\r\n";
    return head;
}

QCoro::Task<DeviceHttpResponse> KeepAliveHttpClient::send(Request request)
{
    const QString what = _label + u' ' + QString::fromLatin1(request.method) + u' '
        + QString::fromLatin1(request.target);
    if (_host.isEmpty())
        throw FormatError(what + u" : hôte vide"_s);
    const bool targetIsSound = request.target.startsWith('/') && !request.target.contains(' ')
        && !hasLineBreak(request.target);
    // An answer is read as having the body its head announces: one to HEAD has none, and
    // would be waited for.
    if (!isToken(request.method) || request.method == "HEAD" || !targetIsSound)
        throw FormatError(what + u" : requête invalide"_s);
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || hasLineBreak(value))
            throw FormatError(what + u" : en-tête HTTP invalide"_s);
    }

    const QDeadlineTimer deadline(request.timeout);
    QPointer<KeepAliveHttpClient> guard(this);
    co_await _takeTurn(deadline, what);
    // The turn is this request's from here on, whatever way it ends.
    const auto release = qScopeGuard([guard] {
        if (guard)
            guard->_passTurn();
    });
    // A turn that came as the time ran out is given up before anything is sent: sent, its
    // answer would be waited for no time at all and the connection dropped for it.
    if (deadline.hasExpired())
        throw TimeoutError(what + u" : délai écoulé avant son tour sur la connexion"_s);

    const QByteArray bytes = requestHead(request) + request.body;
    for (int attempt = 0;; ++attempt) {
        const bool reused = isConnected() && _socket->bytesAvailable() == 0;
        if (!reused) {
            // Bytes the peer sent unasked on an idle connection belong to no request.
            _drop();
            co_await _connect(deadline, what);
            if (!guard)
                throw StateError(what + u" : client détruit"_s);
        }
        DeviceHttpResponse response;
        const Outcome outcome = co_await _exchange(bytes, deadline, what, &response);
        if (!guard)
            throw StateError(what + u" : client détruit"_s);
        if (outcome == Outcome::answered)
            co_return response;
        _drop();
        if (!reused || attempt > 0 || remainingOf(deadline) <= 0ms)
            throw SocketError(what + u" : connexion fermée sans réponse"_s);
    }
}

QCoro::Task<> KeepAliveHttpClient::_takeTurn(QDeadlineTimer deadline, QString what)
{
    if (!_busy) {
        _busy = true;
        co_return;
    }
    _waiting.push_back(std::make_unique<Completer<bool>>());
    Completer<bool>* turn = _waiting.back().get();
    QPointer<KeepAliveHttpClient> guard(this);
    const std::optional<bool> granted = co_await turn->wait(remainingOf(deadline));
    if (!guard)
        throw StateError(what + u" : client détruit"_s);
    if (granted)
        co_return;
    // Still in the queue: only a hand-over takes a turn out, and it completes it at once.
    std::erase_if(_waiting, [turn](const auto& waiting) { return waiting.get() == turn; });
    throw TimeoutError(what + u" : délai écoulé avant son tour sur la connexion"_s);
}

void KeepAliveHttpClient::_passTurn()
{
    if (_waiting.empty()) {
        _busy = false;
        return;
    }
    // On a later turn of the event loop: the request that ends is still unwinding here.
    QMetaObject::invokeMethod(this, &KeepAliveHttpClient::_handOver, Qt::QueuedConnection);
}

void KeepAliveHttpClient::_handOver()
{
    if (_waiting.empty()) {
        _busy = false;
        return;
    }
    const std::unique_ptr<Completer<bool>> next = std::move(_waiting.front());
    _waiting.pop_front();
    next->complete(true);
}

QCoro::Task<> KeepAliveHttpClient::_connect(QDeadlineTimer deadline, QString what)
{
    QPointer<KeepAliveHttpClient> guard(this);
    QPointer<QTcpSocket> socket = new QTcpSocket(this);
    _socket = socket;
    // Qt reads no further ahead than this: the rest waits in the kernel, and then at the peer.
    socket->setReadBufferSize(readBufferBytes);
    const auto dropUnlessConnected = qScopeGuard([&] {
        if (guard && _socket == socket && !isConnected())
            _drop();
    });
    try {
        co_await connectTcp(socket.data(), _host, _port, remainingOf(deadline));
    } catch (const TimeoutError& e) {
        throw TimeoutError(what + u" : "_s + e.message());
    } catch (const SocketError& e) {
        if (!guard)
            throw StateError(what + u" : client détruit"_s);
        throw SocketError(what + u" : "_s + e.message());
    }
}

QCoro::Task<KeepAliveHttpClient::Outcome> KeepAliveHttpClient::_exchange(
    QByteArray bytes, QDeadlineTimer deadline, QString what, DeviceHttpResponse* response)
{
    QPointer<KeepAliveHttpClient> guard(this);
    QPointer<QTcpSocket> socket = _socket;
    const auto gone = [&] { return StateError(what + u" : client détruit"_s); };
    // Any way out but a whole answer on a connection that stays usable drops the connection.
    bool keep = false;
    const auto dropUnlessKept = qScopeGuard([&] {
        if (!keep && guard && _socket == socket)
            _drop();
    });

    socket->write(bytes);
    HttpResponseParser parser(_maxBodyBytes);
    const HttpAnswerRead read = co_await readHttpAnswer(socket.data(), parser, deadline);
    if (!guard || read.end == HttpAnswerRead::End::socketGone)
        throw gone();
    switch (read.end) {
    case HttpAnswerRead::End::closedBeforeAnswer:
        keep = true; // the caller decides whether to try again
        co_return Outcome::closedBeforeAnswer;
    case HttpAnswerRead::End::timedOut:
        throw TimeoutError(what + u" : pas de réponse complète dans le délai"_s);
    case HttpAnswerRead::End::parsed:
    case HttpAnswerRead::End::socketGone:
        break;
    }
    switch (read.result) {
    case HttpResponseParser::Result::complete:
        break;
    case HttpResponseParser::Result::malformed:
    case HttpResponseParser::Result::incomplete:
        throw HttpProtocolError(what + u" : réponse HTTP illisible"_s);
    case HttpResponseParser::Result::headerTooLarge:
        throw HttpProtocolError(what + u" : en-têtes HTTP trop longs"_s);
    case HttpResponseParser::Result::bodyTooLarge:
        throw HttpProtocolError(
            what + u" : réponse trop grande (plus de %1 octets)"_s.arg(_maxBodyBytes));
    }
    *response = parser.response();
    // Bytes beyond the answer were never asked for: the connection is out of step.
    keep = parser.keepsAlive() && !read.trailingBytes
        && socket->state() == QAbstractSocket::ConnectedState;
    co_return Outcome::answered;
}

void KeepAliveHttpClient::_drop()
{
    if (!_socket)
        return;
    QTcpSocket* socket = _socket.data();
    _socket = nullptr;
    socket->abort();
    socket->deleteLater();
}

} // namespace lumivane
