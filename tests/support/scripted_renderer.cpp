/*
 * Answers SOAP calls through a ScriptedHttpServer whose handler is _answer. The action named in
 * the SOAPACTION header selects a queue filled by script() or scriptPoll(), and the static helpers
 * build the XML bodies. Requests are stored by the server alone, so requestsFor() filters that
 * list afresh on each call.
 */
#include "support/scripted_renderer.h"

namespace lumivane::test {

ScriptedRenderer::ScriptedRenderer()
    : _server([this](const ScriptedRequest& request) { return _answer(request); })
{ }

// Replaces what was left of an earlier script for the action. An empty queue brings back the
// default empty response.
void ScriptedRenderer::script(const QByteArray& action, std::deque<ScriptedAnswer> answers)
{
    _answers[action] = std::move(answers);
}

// The two queues advance separately, each with the calls of its own action. With two transport
// pairs and one position pair, the second poll gets the second state and the same position again.
void ScriptedRenderer::scriptPoll(std::deque<std::pair<QString, QString>> transport,
    std::deque<std::pair<QString, QString>> position)
{
    std::deque<ScriptedAnswer> t;
    for (const auto& [state, status] : transport)
        t.push_back(ok(transportAnswer(state, status)));
    std::deque<ScriptedAnswer> p;
    for (const auto& [rel, duration] : position)
        p.push_back(ok(positionAnswer(rel, duration)));
    script("GetTransportInfo", std::move(t));
    script("GetPositionInfo", std::move(p));
}

QByteArray ScriptedRenderer::actionOf(const ScriptedRequest& request)
{
    const QByteArray soapAction = request.header("SOAPACTION").value_or(QByteArray());
    const qsizetype hash = soapAction.indexOf('#');
    // The value is expected in quotes, as in "urn:schemas-upnp-org:service:AVTransport:1#Play":
    // the part after the hash is Play plus the closing quote, which is chopped. Without a hash or
    // a closing quote the action is empty.
    if (hash < 0 || !soapAction.endsWith('"'))
        return {};
    return soapAction.mid(hash + 1).chopped(1);
}

QList<ScriptedRequest> ScriptedRenderer::requestsFor(const QByteArray& action) const
{
    QList<ScriptedRequest> found;
    for (const ScriptedRequest& request : _server.requests) {
        if (actionOf(request) == action)
            found.append(request);
    }
    return found;
}

ScriptedAnswer ScriptedRenderer::_answer(const ScriptedRequest& request)
{
    const QByteArray action = actionOf(request);
    ScriptedAnswer answer = ok(soap(action + "Response", {}));
    auto found = _answers.find(action);
    if (found != _answers.end() && !found->second.empty()) {
        answer = found->second.front();
        // The last answer is never popped, so a script of A and B answers A, B, B and so on.
        if (found->second.size() > 1)
            found->second.pop_front();
    }
    // Added to the copy, not to the queued answer, so a repeated answer does not gather one more
    // Content-Type each time.
    answer.headers.prepend({ "Content-Type", "text/xml; charset=\"utf-8\"" });
    return answer;
}

ScriptedAnswer ScriptedRenderer::ok(const QByteArray& body, int delayMs)
{
    ScriptedAnswer answer;
    answer.body = body;
    answer.delayMs = delayMs;
    return answer;
}

// Both values go in without XML escaping, so markup characters in them reach the client as they
// are.
QByteArray ScriptedRenderer::transportAnswer(const QString& state, const QString& status)
{
    return soap("GetTransportInfoResponse",
        (QStringLiteral("<CurrentTransportState>") + state
            + QStringLiteral("</CurrentTransportState><CurrentTransportStatus>") + status
            + QStringLiteral("</CurrentTransportStatus><CurrentSpeed>1</CurrentSpeed>"))
            .toUtf8());
}

// The time comes first in the arguments, but the duration comes first in the XML.
QByteArray ScriptedRenderer::positionAnswer(const QString& relTime, const QString& duration)
{
    return soap("GetPositionInfoResponse",
        (QStringLiteral("<Track>1</Track><TrackDuration>") + duration
            + QStringLiteral("</TrackDuration><RelTime>") + relTime + QStringLiteral("</RelTime>"))
            .toUtf8());
}

// `element` becomes both the opening and the closing tag, so it must be a bare name; `content`
// must already be XML.
QByteArray ScriptedRenderer::soap(const QByteArray& element, const QByteArray& content)
{
    return "<?xml version=\"1.0\"?><s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:"
        + element + " xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">" + content
        + "</u:" + element + "></s:Body></s:Envelope>";
}

} // namespace lumivane::test
