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

// A scriptable AirPlay video receiver: plain HTTP/1.1 (keep-alive, Content-Length bodies),
// as no real one runs here. It records every request exactly as it arrived and answers each
// path from a queue of scripted answers (the last one repeats): "/play", "/rate", "/scrub" and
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

        // The path without its query.
        QByteArray path() const;
        // The value of the first header of that name (case-insensitive); none when absent.
        std::optional<QByteArray> header(const QByteArray& name) const;
        // Every header name, lower case, in arrival order.
        QList<QByteArray> headerNames() const;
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
        int delayMs = 0;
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
    // None for a step that does not read.
    static std::optional<Answer> answerFromStep(const QString& step);
    static std::deque<Answer> answersFromSteps(const QStringList& steps);

    const QList<Request>& requests() const { return _requests; }
    QList<Request> requestsFor(const QByteArray& path) const;

    // Request bytes beyond these are refused with 413 / 431 and the connection closed.
    static constexpr qsizetype maxHeaderBytes = 64 * 1024;
    static constexpr qsizetype maxBodyBytes = 1024 * 1024;

Q_SIGNALS:
    void requestReceived(const lumivane::test::FakeAirPlayReceiver::Request& request);

private:
    void _read(QTcpSocket* socket);
    void _answer(QTcpSocket* socket, const Request& request);
    static void _write(QTcpSocket* socket, int status, const QByteArray& body,
        const QByteArray& extraHeaders = {});

    QTcpServer _server;
    std::map<QByteArray, std::deque<Answer>> _answers;
    QHash<QTcpSocket*, QByteArray> _buffers;
    QList<Request> _requests;
};

} // namespace lumivane::test
