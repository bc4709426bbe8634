#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <optional>
#include <utility>

class QTcpSocket;

namespace lumivane::test {

// One request as the scripted server received it: the headers in the order and spelling
// the client sent them.
struct ScriptedRequest
{
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    std::optional<QByteArray> header(QByteArrayView name) const;
    // The header names, in the order sent.
    QList<QByteArray> headerNames() const;
};

struct ScriptedAnswer
{
    int status = 200;
    QByteArray body {};
    // Sent before Content-Length, as given.
    QList<std::pair<QByteArray, QByteArray>> headers {};
    // Answer this much later.
    int delayMs = 0;
    // Never answer (the connection stays open until the client gives up).
    bool hang = false;
};

// A small HTTP/1.1 server on loopback that plays a device (a renderer, a description host):
// every request is recorded and answered by the handler, which may delay or withhold the
// answer. close() makes the device vanish: no more connections, the open ones are cut.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<ScriptedAnswer(const ScriptedRequest&)>;

    explicit ScriptedHttpServer(Handler handler, QObject* parent = nullptr);

    bool isListening() const { return _server.isListening(); }
    quint16 port() const { return _port; }
    QString url(const QString& path) const;
    void close();

    QList<ScriptedRequest> requests;

private:
    void _read(QTcpSocket* socket);

    Handler _handler;
    QTcpServer _server;
    quint16 _port = 0;
    QHash<QTcpSocket*, QByteArray> _buffers;
};

} // namespace lumivane::test
