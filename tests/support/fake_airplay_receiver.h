#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

#include <deque>
#include <map>
#include <optional>
#include <utility>

class QTcpSocket;

namespace lumivane::test {

// A scriptable AirPlay video receiver: plain HTTP/1.1 (keep-alive, Content-Length bodies, or
// on demand a body without end), as no real one runs here. It records every request exactly as it
// arrived and answers each path from a queue of scripted answers (the last one repeats): "/play",
// "/rate", "/scrub" and
// "/stop" answer 200 with no body unless scripted, "/playback-info" an idle property list,
// anything else 404. Runs in-process, or as the standalone peer fake_airplay_receiver.
class FakeAirPlayReceiver : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        // As sent, with its query ("/rate?value=1.000000").
        QByteArray target;
        // In arrival order, names as sent.
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Which connection it came on: 0 for the first one accepted, then 1, 2...
        int connection = 0;

        // The path without its query.
        QByteArray path() const;
        // The value of the first header of that name (case-insensitive); none when absent.
        std::optional<QByteArray> header(const QByteArray& name) const;
        // Every header name, lower case, in arrival order.
        QList<QByteArray> headerNames() const;
    };

    // A body that never ends, for a receiver that would fill the client's memory.
    enum class Endless {
        no,
        // "Content-Length: 2147483648", then bytes.
        announcedLength,
        // Chunk after chunk, never the last one.
        chunked,
        // No length, no chunks: bytes until the close, which never comes.
        untilClose,
    };

    struct Answer
    {
        int status = 200;
        QByteArray body {};
        // Whole header lines, each ending in "\r\n".
        QByteArray extraHeaders {};
        // Never answers (the connection stays open).
        bool hang = false;
        // Closes the connection instead of answering.
        bool close = false;
        // Closes the connection once the answer is written (without saying so in a header).
        bool closeAfter = false;
        int delayMs = 0;
        Endless endless = Endless::no;
    };

    explicit FakeAirPlayReceiver(QObject* parent = nullptr);
    ~FakeAirPlayReceiver() override;

    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const { return _server.serverPort(); }

    // Answers for one path (without query), used in turn; the last one repeats.
    void script(const QByteArray& path, std::deque<Answer> answers);
    // The receiver is gone: the listener closes and every connection is dropped, so requests
    // are refused from now on.
    void goAway();

    // A "/playback-info" body as Apple TVs write it, with the keys given; numbers as <real>,
    // or as <integer> (truncated) when `asInteger`.
    static QByteArray playbackInfo(std::optional<double> position, std::optional<double> duration,
        std::optional<double> rate, bool asInteger = false);
    // What Apple TVs answer once playback has ended: no position, no duration.
    static QByteArray playbackInfoWithoutMedium();
    // A "/playback-info" answer written as one step of a script:
    //   "P,D,R"      position, duration and rate as <real> (an empty field leaves the key out)
    //   "int:P,D,R"  the same as <integer>
    //   "vanish"     an answer without position and duration (playback has ended)
    //   "hang"       no answer at all
    //   "status:S"   an answer with status S and no body
    //   "endless:F"  a body without end, F being "length", "chunked" or "close" (Endless)
    // None for a step that does not read.
    static std::optional<Answer> answerFromStep(const QString& step);
    static std::deque<Answer> answersFromSteps(const QStringList& steps);

    const QList<Request>& requests() const { return _requests; }
    int connectionsAccepted() const { return _connections; }
    // Body bytes of endless answers written so far, and how many endless answers the client
    // has cut off by closing their connection.
    qint64 endlessBytesSent() const { return _endlessBytesSent; }
    int endlessAnswersCut() const { return _endlessAnswersCut; }
    // An endless answer stops here, so that a client that never cuts it still ends; far
    // beyond what any client should take.
    static constexpr qint64 endlessLimitBytes = 256 * 1024 * 1024;
    QList<Request> requestsFor(const QByteArray& path) const;

    // Request bytes beyond these are refused with 413 / 431 and the connection closed.
    static constexpr qsizetype maxHeaderBytes = 64 * 1024;
    static constexpr qsizetype maxBodyBytes = 1024 * 1024;

Q_SIGNALS:
    void requestReceived(const lumivane::test::FakeAirPlayReceiver::Request& request);
    // The client closed the connection of an endless answer; `bytesSent` is
    // endlessBytesSent() by then.
    void endlessAnswerCut(qint64 bytesSent);

private:
    void _read(QTcpSocket* socket);
    void _answer(QTcpSocket* socket, const Request& request);
    static void _write(QTcpSocket* socket, int status, const QByteArray& body,
        const QByteArray& extraHeaders = {});
    void _stream(QTcpSocket* socket, Endless framing);

    QTcpServer _server;
    std::map<QByteArray, std::deque<Answer>> _answers;
    QHash<QTcpSocket*, QByteArray> _buffers;
    QList<Request> _requests;
    QHash<QTcpSocket*, int> _connectionIndex;
    int _connections = 0;
    qint64 _endlessBytesSent = 0;
    int _endlessAnswersCut = 0;
};

} // namespace lumivane::test
