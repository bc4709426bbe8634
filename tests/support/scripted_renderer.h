#pragma once

#include "support/scripted_http_server.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <deque>
#include <map>
#include <utility>

namespace lumivane::test {

// A scripted UPnP media renderer on loopback, for what a real renderer (gmediarender)
// cannot be made to do: slow, silent, refusing or loosely written answers. Each SOAP action
// is answered from its own queue (the last answer repeats; an action without a script gets
// an empty "{action}Response"), and every request is recorded as received.
class ScriptedRenderer
{
public:
    ScriptedRenderer();

    quint16 port() const { return _server.port(); }
    QString url(const QString& path = QStringLiteral("/ctl/AVT")) const
    {
        return _server.url(path);
    }

    void script(const QByteArray& action, std::deque<ScriptedAnswer> answers);
    // Answers GetTransportInfo with (state, status) pairs and GetPositionInfo with
    // (RelTime, TrackDuration) pairs, in turn.
    void scriptPoll(std::deque<std::pair<QString, QString>> transport,
        std::deque<std::pair<QString, QString>> position);
    // The renderer leaves the network: connections are refused from now on.
    void switchOff() { _server.close(); }

    const QList<ScriptedRequest>& requests() const { return _server.requests; }
    QList<ScriptedRequest> requestsFor(const QByteArray& action) const;
    // The action named by a request's SOAPACTION header.
    static QByteArray actionOf(const ScriptedRequest& request);

    static QByteArray transportAnswer(const QString& state, const QString& status);
    static QByteArray positionAnswer(const QString& relTime, const QString& duration);
    // A SOAP envelope around `content` in the AVTransport namespace.
    static QByteArray soap(const QByteArray& element, const QByteArray& content);
    // A 200 answer with this body.
    static ScriptedAnswer ok(const QByteArray& body, int delayMs = 0);

private:
    ScriptedAnswer _answer(const ScriptedRequest& request);

    std::map<QByteArray, std::deque<ScriptedAnswer>> _answers;
    ScriptedHttpServer _server;
};

} // namespace lumivane::test
