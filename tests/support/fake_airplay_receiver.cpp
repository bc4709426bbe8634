/*
 * Plays the server side of AirPlay video over HTTP for tests, with scripted answers. Bytes from
 * each connection gather in a buffer of its own; _read cuts complete requests out of it, records
 * and announces each one, then hands it to _answer. That takes the next scripted answer for the
 * path, or a default, and sends it through _write, or through _stream when the body is endless.
 * Scripts are looked up when a request is answered, so they can be replaced while the receiver
 * runs.
 */
#include "support/fake_airplay_receiver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>
#include <memory>

namespace lumivane::test {

namespace {
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Integers are cut towards zero, so 12.9 becomes 12. Reals get 17 significant digits, enough for a
// double to be read back unchanged: 0.1 is written as 0.10000000000000001.
QByteArray plistNumber(double value, bool asInteger)
{
    if (asInteger)
        return "<integer>" + QByteArray::number(static_cast<qlonglong>(std::trunc(value)))
            + "</integer>";
    return "<real>" + QByteArray::number(value, 'g', 17) + "</real>";
}

const QByteArray plistHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                             "<plist version=\"1.0\">\n<dict>\n";
const QByteArray plistTail = "</dict>\n</plist>\n";
} // namespace

QByteArray FakeAirPlayReceiver::Request::path() const
{
    // `/rate?value=1.000000` gives `/rate`, the form in which scripts are keyed.
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

std::optional<QByteArray> FakeAirPlayReceiver::Request::header(const QByteArray& name) const
{
    for (const auto& [headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QList<QByteArray> FakeAirPlayReceiver::Request::headerNames() const
{
    QList<QByteArray> names;
    for (const auto& header : headers)
        names.append(header.first.toLower());
    return names;
}

FakeAirPlayReceiver::FakeAirPlayReceiver(QObject* parent)
    : QObject(parent)
{
    QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = _server.nextPendingConnection()) {
            // The server is a plain member, not a child object, so a socket must be reparented for
            // goAway() to find it among this object's children.
            socket->setParent(this);
            _connectionIndex.insert(socket, _connections++);
            QObject::connect(
                socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                _buffers.remove(socket);
                _connectionIndex.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

FakeAirPlayReceiver::~FakeAirPlayReceiver() = default;

// With port 0 the system picks a free port, which port() then reports.
bool FakeAirPlayReceiver::listen(const QHostAddress& address, quint16 port)
{
    return _server.listen(address, port);
}

void FakeAirPlayReceiver::script(const QByteArray& path, std::deque<Answer> answers)
{
    // Replaces whatever was still queued for the path.
    _answers[path] = std::move(answers);
}

void FakeAirPlayReceiver::goAway()
{
    _server.close();
    for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
        // Cuts the handlers on this object before the abort, so that a connection dropped here is
        // not counted as an endless answer cut by the client.
        QObject::disconnect(socket, nullptr, this, nullptr);
        // What was answered still reaches the client; nothing more will.
        socket->flush();
        socket->abort();
        socket->deleteLater();
    }
    _buffers.clear();
}

QByteArray FakeAirPlayReceiver::playbackInfo(std::optional<double> position,
    std::optional<double> duration, std::optional<double> rate, bool asInteger)
{
    // Keys in Apple's (alphabetical) order, with the neighbours a real answer carries.
    QByteArray dict;
    // An absent value leaves its key out altogether, which a client can tell apart from a zero.
    if (duration)
        dict += "\t<key>duration</key>\n\t" + plistNumber(*duration, asInteger) + "\n";
    dict += "\t<key>playbackBufferEmpty</key>\n\t<false/>\n"
            "\t<key>playbackBufferFull</key>\n\t<false/>\n"
            "\t<key>playbackLikelyToKeepUp</key>\n\t<true/>\n";
    if (position)
        dict += "\t<key>position</key>\n\t" + plistNumber(*position, asInteger) + "\n";
    if (rate)
        dict += "\t<key>rate</key>\n\t" + plistNumber(*rate, asInteger) + "\n";
    dict += "\t<key>readyToPlay</key>\n\t<true/>\n";
    return plistHead + dict + plistTail;
}

QByteArray FakeAirPlayReceiver::playbackInfoWithoutMedium()
{
    return plistHead + "\t<key>readyToPlay</key>\n\t<false/>\n" + plistTail;
}

std::optional<FakeAirPlayReceiver::Answer> FakeAirPlayReceiver::answerFromStep(const QString& text)
{
    const QString step = text.trimmed();
    Answer answer;
    if (step == u"vanish") {
        answer.body = playbackInfoWithoutMedium();
        return answer;
    }
    if (step == u"hang") {
        answer.hang = true;
        return answer;
    }
    if (step.startsWith(u"endless:")) {
        const QString framing = step.mid(8);
        if (framing == u"length")
            answer.endless = Endless::announcedLength;
        else if (framing == u"chunked")
            answer.endless = Endless::chunked;
        else if (framing == u"close")
            answer.endless = Endless::untilClose;
        else
            return std::nullopt;
        return answer;
    }
    if (step.startsWith(u"status:")) {
        bool ok = false;
        // `status:500` gives 500; `status:` or `status:abc` does not convert and gives no answer.
        answer.status = step.mid(7).toInt(&ok);
        return ok ? std::optional(answer) : std::nullopt;
    }
    const bool asInteger = step.startsWith(u"int:");
    const QStringList values = (asInteger ? step.mid(4) : step).split(u',');
    if (values.size() != 3)
        return std::nullopt;
    // `12.5,,1` gives position 12.5, no duration and rate 1. A blank field stays unset, while text
    // that is not a number rejects the whole step.
    std::optional<double> numbers[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const double value = values[i].toDouble(&ok);
        if (ok)
            numbers[i] = value;
        else if (!values[i].trimmed().isEmpty())
            return std::nullopt;
    }
    answer.body = playbackInfo(numbers[0], numbers[1], numbers[2], asInteger);
    return answer;
}

std::deque<FakeAirPlayReceiver::Answer> FakeAirPlayReceiver::answersFromSteps(
    const QStringList& steps)
{
    std::deque<Answer> answers;
    for (const QString& step : steps) {
        const auto answer = answerFromStep(step);
        // Stops a debug build on a misspelt step. Where assertions are compiled out, the step is
        // skipped and the queue is shorter.
        Q_ASSERT_X(answer, "answersFromSteps", qPrintable(step));
        if (answer)
            answers.push_back(*answer);
    }
    return answers;
}

QList<FakeAirPlayReceiver::Request> FakeAirPlayReceiver::requestsFor(const QByteArray& path) const
{
    QList<Request> found;
    for (const Request& request : _requests) {
        if (request.path() == path)
            found.append(request);
    }
    return found;
}

void FakeAirPlayReceiver::_read(QTcpSocket* socket)
{
    QByteArray& buffer = _buffers[socket];
    buffer += socket->readAll();
    // One read may bring part of a request or several at once, so the loop runs until the buffer
    // holds no complete one.
    while (true) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer.size() > maxHeaderBytes) {
                _write(socket, 431, {}, "Connection: close\r\n");
                socket->disconnectFromHost();
            }
            return;
        }
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // value() gives an empty array for a missing part, so a malformed request line ends up
        // with an empty target instead of an out-of-range access.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype length = 0;
        for (const QByteArray& rawLine : lines.mid(1)) {
            const QByteArray line = rawLine.trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // A missing or unreadable length counts as 0, that is, no body; of repeated ones the
            // last counts.
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
            request.headers.append({ name, value });
        }
        // Checked before waiting for the body, so an oversized one is refused on its announced
        // length.
        if (length < 0 || length > maxBodyBytes) {
            _write(socket, 413, {}, "Connection: close\r\n");
            socket->disconnectFromHost();
            return;
        }
        // The 4 is the blank line's `\r\n\r\n`. With the headers ending at 120 and a body of 10,
        // 134 bytes are needed; until then the buffer is left whole and parsed again on the next
        // read.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        request.connection = _connectionIndex.value(socket);
        buffer.remove(0, end + 4 + length);
        // Recorded and announced before it is answered, so requests that are left hanging or cut
        // off are listed too, and a directly connected slot can still script this answer.
        _requests.append(request);
        Q_EMIT requestReceived(request);
        _answer(socket, request);
        // A closed socket's disconnected handler has removed its entry from _buffers, so `buffer`
        // may no longer refer to anything and must not be touched again.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void FakeAirPlayReceiver::_answer(QTcpSocket* socket, const Request& request)
{
    const QByteArray path = request.path();
    Answer answer;
    if (path == "/playback-info")
        answer.body = playbackInfoWithoutMedium();
    else if (path != "/play" && path != "/rate" && path != "/scrub" && path != "/stop")
        answer.status = 404;
    auto found = _answers.find(path);
    // The last answer stays in the queue: with A and B scripted, requests get A, B, B and so on.
    // An empty queue leaves the default in place.
    if (found != _answers.end() && !found->second.empty()) {
        answer = found->second.front();
        if (found->second.size() > 1)
            found->second.pop_front();
    }
    if (answer.hang)
        return;
    if (answer.close) {
        socket->abort();
        return;
    }
    // A delayed reply may come due after the client has gone, so the socket is watched rather than
    // held by a bare pointer.
    const QPointer<QTcpSocket> target(socket);
    const auto reply = [this, target, answer] {
        if (!target)
            return;
        // An endless answer has its own fixed head: the scripted status, body, extra headers and
        // closeAfter are ignored.
        if (answer.endless != Endless::no) {
            _stream(target, answer.endless);
            return;
        }
        _write(target, answer.status, answer.body, answer.extraHeaders);
        if (answer.closeAfter)
            target->disconnectFromHost();
    };
    if (answer.delayMs > 0)
        QTimer::singleShot(answer.delayMs, socket, reply);
    else
        reply();
}

void FakeAirPlayReceiver::_write(
    QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& extraHeaders)
{
    // The length is sent even when it is 0, since on a connection that stays open it tells the
    // client where the answer ends.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!body.isEmpty())
        head += "Content-Type: text/x-apple-plist+xml\r\n";
    socket->write(head + extraHeaders + "\r\n" + body);
}

} // namespace lumivane::test

namespace lumivane::test {

void FakeAirPlayReceiver::_stream(QTcpSocket* socket, Endless framing)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/x-apple-plist+xml\r\n";
    // This is eight times endlessLimitBytes, so the announced length is not reached before sending
    // stops.
    if (framing == Endless::announcedLength)
        head += "Content-Length: 2147483648\r\n";
    else if (framing == Endless::chunked)
        head += "Transfer-Encoding: chunked\r\n";
    socket->write(head + "\r\n");
    // Property-list text, so that nothing but its size is wrong.
    QByteArray block;
    // 14 bytes repeated 4096 times make 57344. As a chunk, the block is preceded by that size in
    // hexadecimal, `e000`, and followed by a line break.
    for (int i = 0; i < 4096; ++i)
        block += "<real>1</real>";
    if (framing == Endless::chunked)
        block = QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n";
    // The socket leaves a request's reading here: what the client sends now is not read.
    QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // Shared by the two handlers below, which outlive this call; it tells an answer that reached
    // the limit from one the client cut.
    const auto ended = std::make_shared<bool>(false);
    const auto topUp = [this, socket, block, framing, ended] {
        // Kept a little ahead of the network, as fast as the client takes it.
        while (!*ended && socket->state() == QAbstractSocket::ConnectedState
            && socket->bytesToWrite() < 4 * block.size()) {
            // The count runs over all endless answers of this receiver, so once the limit is
            // reached a later one stops right after its head. It is tested between blocks and may
            // be passed by less than one block.
            if (_endlessBytesSent >= endlessLimitBytes) {
                // Past any sound client's limit: the answer ends as its framing says, or, for
                // an announced length, is left unfinished.
                *ended = true;
                if (framing == Endless::chunked)
                    socket->write("0\r\n\r\n");
                else if (framing == Endless::untilClose)
                    socket->disconnectFromHost();
                return;
            }
            socket->write(block);
            _endlessBytesSent += block.size();
        }
    };
    // Refills whenever the network has taken some bytes, so no more than about four blocks wait in
    // memory however slowly the client reads.
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this, ended] {
        if (*ended)
            return;
        ++_endlessAnswersCut;
        Q_EMIT endlessAnswerCut(_endlessBytesSent);
    });
    // Queues the first blocks; from here on bytesWritten keeps the stream going.
    topUp();
}

} // namespace lumivane::test
