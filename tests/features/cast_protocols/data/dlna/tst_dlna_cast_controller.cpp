#include "core/utils/transport_errors.h"
#include "features/cast_protocols/data/dlna/didl_lite_builder.h"
#include "features/cast_protocols/data/dlna/dlna_cast_controller.h"
#include "features/cast_protocols/data/dlna/dlna_poll_answer.h"
#include "features/cast_protocols/domain/cast_error_mapper.h"

#include "support/await.h"
#include "support/log_capture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Micros = std::chrono::microseconds;
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<Micros>)
Q_DECLARE_METATYPE(Micros)
Q_DECLARE_METATYPE(CastPlaybackStatus)

namespace {

// A scripted UPnP renderer on loopback: answers each SOAP action from a queue (the last
// answer repeats) and records every request, for the cases gmediarender cannot produce.
class SoapResponder : public QObject
{
public:
    struct Request
    {
        QByteArray path;
        QByteArray soapAction;
        QByteArray contentType;
        QByteArray body;
    };
    struct Answer
    {
        int status = 200;
        QByteArray body {};
        bool hang = false;
        QByteArray extraHeaders {};
        int delayMs = 0;
    };

    SoapResponder()
    {
        QVERIFY(_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(
                    socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
            }
        });
    }

    quint16 port() const { return _server.serverPort(); }
    QString url(const QString& path = u"/ctl/AVT"_s) const
    {
        return u"http://127.0.0.1:%1%2"_s.arg(port()).arg(path);
    }

    void script(const QByteArray& action, std::deque<Answer> answers)
    {
        _answers[action] = std::move(answers);
    }
    void scriptPoll(std::deque<std::pair<QString, QString>> transport,
        std::deque<std::pair<QString, QString>> position)
    {
        std::deque<Answer> t;
        for (const auto& [state, status] : transport)
            t.push_back({ 200, transportAnswer(state, status) });
        std::deque<Answer> p;
        for (const auto& [rel, duration] : position)
            p.push_back({ 200, positionAnswer(rel, duration) });
        script("GetTransportInfo", std::move(t));
        script("GetPositionInfo", std::move(p));
    }

    QList<Request> requests;
    QList<Request> requestsFor(const QByteArray& action) const
    {
        QList<Request> found;
        for (const Request& r : requests) {
            if (r.soapAction.endsWith(QByteArray('#' + action + '"')))
                found.append(r);
        }
        return found;
    }

    static QByteArray transportAnswer(const QString& state, const QString& status)
    {
        return soap("GetTransportInfoResponse",
            (u"<CurrentTransportState>"_s + state
                + u"</CurrentTransportState><CurrentTransportStatus>"_s + status
                + u"</CurrentTransportStatus><CurrentSpeed>1</CurrentSpeed>"_s)
                .toUtf8());
    }
    static QByteArray positionAnswer(const QString& rel, const QString& duration)
    {
        return soap("GetPositionInfoResponse",
            (u"<Track>1</Track><TrackDuration>"_s + duration + u"</TrackDuration><RelTime>"_s + rel
                + u"</RelTime>"_s)
                .toUtf8());
    }
    static QByteArray soap(const QByteArray& element, const QByteArray& content)
    {
        return "<?xml version=\"1.0\"?><s:Envelope "
               "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:"
            + element + " xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">" + content
            + "</u:" + element + "></s:Body></s:Envelope>";
    }

private:
    void _read(QTcpSocket* socket)
    {
        QByteArray& buffer = _buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        Request request;
        request.path = lines.value(0).split(' ').value(1);
        qsizetype length = 0;
        for (const QByteArray& rawLine : lines.mid(1)) {
            const QByteArray line = rawLine.trimmed();
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toLongLong();
            else if (name == "soapaction")
                request.soapAction = value;
            else if (name == "content-type")
                request.contentType = value;
        }
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        requests.append(request);

        const QByteArray action
            = request.soapAction.mid(request.soapAction.indexOf('#') + 1).chopped(1);
        Answer answer { 200, soap(action + "Response", {}) };
        auto found = _answers.find(action);
        if (found != _answers.end() && !found->second.empty()) {
            answer = found->second.front();
            if (found->second.size() > 1)
                found->second.pop_front();
        }
        if (answer.hang)
            return;
        const QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status)
            + " X\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n" + answer.extraHeaders
            + "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n"
            + answer.body;
        QTimer::singleShot(answer.delayMs, socket, [socket, reply] { socket->write(reply); });
    }

    QTcpServer _server;
    std::map<QByteArray, std::deque<Answer>> _answers;
    QHash<QTcpSocket*, QByteArray> _buffers;
};

TvReceiver rendererAt(const SoapResponder& responder, bool withRenderingControl = true)
{
    return TvReceiver::make(u"TV"_s, u"127.0.0.1"_s, responder.port(), CastProtocolType::dlna,
        responder.url(u"/ctl/AVT"_s),
        withRenderingControl ? std::optional(responder.url(u"/ctl/RC"_s)) : std::nullopt);
}

CastMediaRequest mediaRequest(const QString& url = u"http://10.0.0.2:8089/media/m1/video.mp4"_s)
{
    return { u"m1"_s, url, u"Mon film"_s, u"video/mp4"_s, std::nullopt, std::nullopt };
}

QList<CastPlaybackStatus> statuses(const QSignalSpy& spy)
{
    QList<CastPlaybackStatus> list;
    for (const auto& arguments : spy)
        list.append(arguments[0].value<CastSessionState>().status);
    return list;
}

CastSessionState last(const QSignalSpy& spy)
{
    return spy.last()[0].value<CastSessionState>();
}

std::exception_ptr failureOf(QCoro::Task<> task)
{
    try {
        test::await(std::move(task), 15s);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

class TestDlnaCastController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void envelopeIsByteExact()
    {
        const QByteArray expected
            = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
              "  <s:Body>\n"
              "    <u:Pause xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">\n"
              "      <InstanceID>0</InstanceID>\n"
              "    </u:Pause>\n"
              "  </s:Body>\n"
              "</s:Envelope>";
        QCOMPARE(DlnaCastController::_buildEnvelope(u"Pause"_s,
                     DlnaCastController::avTransportServiceType, u"<InstanceID>0</InstanceID>"_s),
            expected);
    }

    void parsesDlnaTime_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<Micros>>("expected");
        const std::optional<Micros> none;
        QTest::newRow("fraction") << std::optional(u"0:01:02.500"_s)
                                  << std::optional(Micros(62500ms));
        QTest::newRow("hours") << std::optional(u"01:00:00"_s) << std::optional(Micros(3600s));
        QTest::newRow("rounded to ms")
            << std::optional(u"0:00:01.2346"_s) << std::optional(Micros(1235ms));
        QTest::newRow("absent") << std::optional<QString>() << none;
        QTest::newRow("empty") << std::optional(QString()) << none;
        QTest::newRow("not implemented") << std::optional(u"NOT_IMPLEMENTED"_s) << none;
        QTest::newRow("two parts") << std::optional(u"01:02"_s) << none;
        QTest::newRow("four parts") << std::optional(u"0:0:1:2"_s) << none;
        QTest::newRow("fractional minutes") << std::optional(u"0:1.5:00"_s) << none;
        QTest::newRow("letters") << std::optional(u"a:00:00"_s) << none;
        QTest::newRow("nan seconds") << std::optional(u"0:00:nan"_s) << none;
        QTest::newRow("huge hours") << std::optional(u"99999999999999999999:00:00"_s) << none;
    }

    void parsesDlnaTime()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<Micros>, expected);
        QCOMPARE(DlnaCastController::_parseDlnaTime(text), expected);
    }

    void formatsDlnaTime_data()
    {
        QTest::addColumn<Micros>("duration");
        QTest::addColumn<QString>("expected");
        QTest::newRow("h m s") << Micros(3725s) << u"01:02:05"_s;
        QTest::newRow("fraction dropped") << Micros(59999ms) << u"00:00:59"_s;
        QTest::newRow("maximum") << Micros(359999s) << u"99:59:59"_s;
        QTest::newRow("100 hours clamped") << Micros(std::chrono::hours(100)) << u"99:59:59"_s;
        QTest::newRow("negative clamped") << Micros(-5s) << u"00:00:00"_s;
    }

    void formatsDlnaTime()
    {
        QFETCH(Micros, duration);
        QFETCH(QString, expected);
        QCOMPARE(DlnaCastController::_formatDlnaTime(duration), expected);
    }

    void didlLiteEscapesValuesOnce()
    {
        const QString didl = DidlLiteBuilder::buildVideoMetadata(
            true, u"video/mp2t"_s, u"A&B <\"c'>"_s, u"http://h/stream/x/video.ts?a=1&b=2"_s);
        QCOMPARE(didl,
            u"<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
            "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"><item id=\"0\" "
            "parentID=\"-1\" restricted=\"1\"><dc:title>A&amp;B &lt;&quot;c&apos;&gt;"
            "</dc:title><upnp:class>object.item.videoItem.movie</upnp:class><res "
            "protocolInfo=\"http-get:*:video/mp2t:DLNA.ORG_OP=00;DLNA.ORG_CI=1;"
            "DLNA.ORG_FLAGS=01700000000000000000000000000000\">"
            "http://h/stream/x/video.ts?a=1&amp;b=2</res></item></DIDL-Lite>"_s);
    }

    void loadSendsDoublyEscapedMetadataThenPlays()
    {
        SoapResponder responder;
        DlnaCastController controller(rendererAt(responder));
        QSignalSpy spy(&controller, &CastController::stateChanged);
        CastMediaRequest request
            = mediaRequest(u"http://10.0.0.2:8089/media/m1/video.mp4?a=1&b=2"_s);
        request.title = u"Tom & Jerry <\"1\">"_s;
        test::await(controller.loadMedia(request));

        QCOMPARE(responder.requests.size(), 2);
        const auto& set = responder.requests[0];
        QCOMPARE(set.path, QByteArray("/ctl/AVT"));
        QCOMPARE(set.soapAction,
            QByteArray("\"urn:schemas-upnp-org:service:AVTransport:1#SetAVTransportURI\""));
        QCOMPARE(set.contentType, QByteArray("text/xml; charset=\"utf-8\""));
        const QString body = QString::fromUtf8(set.body);
        QVERIFY(body.contains(
            u"      <InstanceID>0</InstanceID>\n<CurrentURI>http://10.0.0.2:8089/media/m1/"
            "video.mp4?a=1&amp;b=2</CurrentURI>\n<CurrentURIMetaData>&lt;DIDL-Lite "
            "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\""_s));
        QVERIFY(body.contains(u"&lt;dc:title&gt;Tom &amp;amp; Jerry &amp;lt;&amp;quot;1&amp;quot;"
                              "&amp;gt;&lt;/dc:title&gt;"_s));
        QVERIFY(
            body.contains(u"protocolInfo=\"http-get:*:video/mp4:DLNA.ORG_OP=01;DLNA.ORG_CI=0;"_s));
        QVERIFY(body.contains(u"video.mp4?a=1&amp;amp;b=2&lt;/res&gt;"_s));
        QVERIFY(responder.requests[1].body.contains(
            "      <InstanceID>0</InstanceID><Speed>1</Speed>\n"));
        QVERIFY(responder.requests[1].soapAction.endsWith("#Play\""));
        QVERIFY(controller.isPolling());

        QTRY_COMPARE(spy.size(), 1);
        const CastSessionState buffering = last(spy);
        QCOMPARE(buffering.status, CastPlaybackStatus::buffering);
        QCOMPARE(buffering.activeMediaId, std::optional<QString>(u"m1"_s));
        QCOMPARE(buffering.activeMediaTitle, std::optional(request.title));
        test::await(controller.disconnect());
    }

    void failedCallsRaiseMappedErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("extraHeaders");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<CastErrorCode>("expected");
        QTest::addColumn<QString>("text");
        QTest::newRow("http 500") << 500 << QByteArray() << QByteArray("<fault/>")
                                  << CastErrorCode::tvRejectedMedia
                                  << u"CastException(tvRejectedMedia: DLNA SOAP Play HTTP 500)"_s;
        QTest::newRow("redirect is not followed")
            << 302 << QByteArray("Location: http://127.0.0.1:1/elsewhere\r\n") << QByteArray()
            << CastErrorCode::tvRejectedMedia
            << u"CastException(tvRejectedMedia: DLNA SOAP Play HTTP 302)"_s;
        QTest::newRow("answer over 1 MiB")
            << 200 << QByteArray() << QByteArray(1024 * 1024 + 10, 'x')
            << CastErrorCode::tvUnreachable << QString();
    }

    void failedCallsRaiseMappedErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, extraHeaders);
        QFETCH(QByteArray, body);
        QFETCH(CastErrorCode, expected);
        QFETCH(QString, text);
        SoapResponder responder;
        responder.script("Play", { { status, body, false, extraHeaders } });
        DlnaCastController controller(rendererAt(responder));
        const auto error = failureOf(controller.loadMedia(mediaRequest()));
        QVERIFY(error);
        QCOMPARE(CastErrorMapper::fromException(error), expected);
        if (!text.isEmpty()) {
            try {
                std::rethrow_exception(error);
            } catch (const CastException& e) {
                QCOMPARE(e.toString(), text);
            }
        }
        QVERIFY(!controller.isPolling());
        QCOMPARE(responder.requests.size(), 2);
    }

    void failedReloadLeavesNoPolling()
    {
        SoapResponder responder;
        responder.script("Play", { { 200, {} }, { 500, {} } });
        DlnaCastController controller(rendererAt(responder));
        test::await(controller.loadMedia(mediaRequest()));
        QVERIFY(controller.isPolling());
        QVERIFY(failureOf(controller.loadMedia(mediaRequest())));
        QVERIFY(!controller.isPolling());
        QTest::qWait(2300);
        QCOMPARE(responder.requestsFor("GetTransportInfo").size(), 0);
    }

    // The renderer is slow to take the URI; meanwhile the user stops, or a newer load fails.
    // The first load must then neither start playback nor leave polling behind.
    void supersededLoadGivesUp_data()
    {
        QTest::addColumn<bool>("byStop");
        QTest::newRow("stop") << true;
        QTest::newRow("newer load") << false;
    }

    void supersededLoadGivesUp()
    {
        QFETCH(bool, byStop);
        SoapResponder responder;
        responder.script("SetAVTransportURI",
            { { 200, SoapResponder::soap("SetAVTransportURIResponse", {}), false, {}, 500 },
                { 500, {} } });
        DlnaCastController controller(rendererAt(responder));
        QCoro::Task<> first = controller.loadMedia(mediaRequest());
        QTRY_COMPARE(responder.requests.size(), 1);
        if (byStop)
            test::await(controller.stop());
        else
            QVERIFY(failureOf(controller.loadMedia(mediaRequest())));
        test::await(std::move(first));
        QCOMPARE(responder.requestsFor("Play").size(), 0);
        QVERIFY(!controller.isPolling());
    }

    void unreachableRendererIsASocketError()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        DlnaCastController controller(
            TvReceiver::make(u"TV"_s, u"127.0.0.1"_s, port, CastProtocolType::dlna));
        const auto error = failureOf(controller.play());
        QCOMPARE(CastErrorMapper::fromException(error), CastErrorCode::tvUnreachable);
    }

    void hungRendererTimesOutAfterSixSeconds()
    {
        SoapResponder responder;
        responder.script("Pause", { { 200, {}, true, {} } });
        DlnaCastController controller(rendererAt(responder));
        QSignalSpy spy(&controller, &CastController::stateChanged);
        QElapsedTimer elapsed;
        elapsed.start();
        const auto error = failureOf(controller.pause());
        QCOMPARE(CastErrorMapper::fromException(error), CastErrorCode::tvTimeout);
        QVERIFY2(elapsed.elapsed() >= 5400 && elapsed.elapsed() < 9000,
            qPrintable(QString::number(elapsed.elapsed())));
        QTest::qWait(20);
        QCOMPARE(spy.size(), 0); // a failed call emits nothing
    }

    // The session may drop a controller while one of its calls waits on a hung renderer: the
    // call must end at once instead of waiting forever on a reply that no longer exists.
    void destroyingTheControllerEndsItsPendingCall()
    {
        SoapResponder responder;
        responder.script("SetAVTransportURI", { { 200, {}, true, {} } });
        auto controller = std::make_unique<DlnaCastController>(rendererAt(responder));
        QCoro::Task<> load = controller->loadMedia(mediaRequest());
        QTRY_COMPARE(responder.requests.size(), 1);
        controller.reset();
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(std::move(load), 2s));
    }

    void volumeGoesToRenderingControlWhenPresent()
    {
        SoapResponder responder;
        DlnaCastController controller(rendererAt(responder));
        test::await(controller.setVolume(0.456));
        QCOMPARE(responder.requests.size(), 1);
        QCOMPARE(responder.requests[0].path, QByteArray("/ctl/RC"));
        QCOMPARE(responder.requests[0].soapAction,
            QByteArray("\"urn:schemas-upnp-org:service:RenderingControl:1#SetVolume\""));
        QVERIFY(responder.requests[0].body.contains(
            "<InstanceID>0</InstanceID>\n<Channel>Master</Channel>\n<DesiredVolume>46</"
            "DesiredVolume>"));
        QCOMPARE(controller.state().volume, 0.456);

        DlnaCastController withoutRc(rendererAt(responder, false));
        test::await(withoutRc.setVolume(-3));
        QCOMPARE(responder.requests.size(), 1);
        QCOMPARE(withoutRc.state().volume, 0.0);
    }

    void seekSendsClampedTargetAndEmitsRequestedPosition()
    {
        SoapResponder responder;
        DlnaCastController controller(rendererAt(responder));
        test::await(controller.seek(std::chrono::hours(100)));
        QVERIFY(responder.requests[0].body.contains(
            "<InstanceID>0</InstanceID>\n<Unit>REL_TIME</Unit>\n<Target>99:59:59</Target>"));
        QCOMPARE(controller.state().position, Micros(std::chrono::hours(100)));
    }

    // Each row is a sequence of polls (transport state, status); checks what the session sees.
    void pollingReportsRendererState_data()
    {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("transportStatuses");
        QTest::addColumn<QList<CastPlaybackStatus>>("expected");
        QTest::addColumn<bool>("pollingAfter");
        using S = CastPlaybackStatus;
        QTest::newRow("one STOPPED tolerated")
            << QStringList { u"STOPPED"_s, u"PLAYING"_s } << QStringList { u"OK"_s, u"OK"_s }
            << QList<S> { S::buffering, S::playing } << true;
        QTest::newRow("two STOPPED before playing")
            << QStringList { u"STOPPED"_s, u"STOPPED"_s } << QStringList { u"OK"_s, u"OK"_s }
            << QList<S> { S::buffering, S::error } << false;
        QTest::newRow("NO_MEDIA_PRESENT at once")
            << QStringList { u"NO_MEDIA_PRESENT"_s } << QStringList { u"OK"_s }
            << QList<S> { S::buffering, S::error } << false;
        QTest::newRow("ERROR_OCCURRED")
            << QStringList { u"TRANSITIONING"_s, u"PLAYING"_s }
            << QStringList { u"OK"_s, u"ERROR_OCCURRED"_s }
            << QList<S> { S::buffering, S::buffering, S::error } << false;
        QTest::newRow("played then stopped is finished")
            << QStringList { u"PLAYING"_s, u"STOPPED"_s } << QStringList { u"OK"_s, QString() }
            << QList<S> { S::buffering, S::playing, S::finished } << false;
    }

    void pollingReportsRendererState()
    {
        QFETCH(QStringList, states);
        QFETCH(QStringList, transportStatuses);
        QFETCH(QList<CastPlaybackStatus>, expected);
        QFETCH(bool, pollingAfter);
        SoapResponder responder;
        std::deque<std::pair<QString, QString>> transport;
        for (qsizetype i = 0; i < states.size(); ++i)
            transport.emplace_back(states[i], transportStatuses[i]);
        responder.scriptPoll(transport, { { u"0:00:03"_s, u"0:01:00"_s } });
        test::LogCapture logs;
        DlnaCastController controller(rendererAt(responder));
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.loadMedia(mediaRequest()));
        const qsizetype polls = states.size();
        QTRY_COMPARE_WITH_TIMEOUT(
            responder.requestsFor("GetTransportInfo").size(), polls, polls * 2000 + 1500);
        QTest::qWait(200);
        QCOMPARE(statuses(spy), expected);
        QCOMPARE(controller.isPolling(), pollingAfter);
        if (expected.last() == CastPlaybackStatus::error) {
            QCOMPARE(last(spy).errorCode, std::optional(CastErrorCode::tvRejectedMedia));
            QVERIFY(logs.containsFragment(u"lumivane.DlnaCastController"_s, u"DLNA "_s));
        } else {
            QCOMPARE(last(spy).position, Micros(3s));
            QCOMPARE(last(spy).duration, Micros(60s));
        }
        if (!pollingAfter) {
            // No further tick once polling has ended.
            QTest::qWait(2300);
            QCOMPARE(responder.requestsFor("GetTransportInfo").size(), polls);
        }
        test::await(controller.disconnect());
    }

    void unusableTimesKeepPositionAndDuration()
    {
        SoapResponder responder;
        responder.scriptPoll({ { u"PLAYING"_s, u"OK"_s } },
            { { u"0:00:07.250"_s, u"0:02:00"_s }, { u"NOT_IMPLEMENTED"_s, u"0:00:00"_s } });
        DlnaCastController controller(rendererAt(responder));
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.loadMedia(mediaRequest()));
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 3, 6000);
        const CastSessionState second = last(spy);
        QCOMPARE(second.status, CastPlaybackStatus::playing);
        QCOMPARE(second.position, Micros(7250ms));
        QCOMPARE(second.duration, Micros(120s));
        test::await(controller.disconnect());
    }

    void malformedPollAnswerSkipsTheTick()
    {
        SoapResponder responder;
        responder.script("GetTransportInfo",
            { { 200, "<html><body>not soap" }, { 200, {} },
                { 200, SoapResponder::transportAnswer(u"PLAYING"_s, u"OK"_s) } });
        DlnaCastController controller(rendererAt(responder));
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.loadMedia(mediaRequest()));
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 8000);
        QCOMPARE(statuses(spy),
            (QList<CastPlaybackStatus> {
                CastPlaybackStatus::buffering, CastPlaybackStatus::playing }));
        QCOMPARE(responder.requestsFor("GetTransportInfo").size(), 3);
        test::await(controller.disconnect());
    }

    void stopIgnoresErrorsReportedAfterwards()
    {
        SoapResponder responder;
        responder.scriptPoll(
            { { u"STOPPED"_s, u"ERROR_OCCURRED"_s } }, { { u"0:00:00"_s, u"0:00:00"_s } });
        responder.script("Stop", { { 500, {} } });
        DlnaCastController controller(rendererAt(responder));
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.loadMedia(mediaRequest()));
        test::await(controller.stop()); // the HTTP 500 is absorbed
        QVERIFY(!controller.isPolling());
        QTRY_COMPARE(spy.size(), 2);
        const CastSessionState idle = last(spy);
        QCOMPARE(idle.status, CastPlaybackStatus::idle);
        QVERIFY(!idle.activeMediaId);
        QCOMPARE(idle.duration, Micros(0));
        QTest::qWait(2300);
        QCOMPARE(responder.requestsFor("GetTransportInfo").size(), 0);
        QCOMPARE(spy.size(), 2);
    }

    void pollAnswerParsing_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("state");
        QTest::newRow("prefixed any namespace")
            << u"<a:r xmlns:a=\"x\"><b:CurrentTransportState xmlns:b=\"y\"> PLAYING "
               "</b:CurrentTransportState></a:r>"_s
            << true << u"PLAYING"_s;
        QTest::newRow("first wins")
            << u"<r><CurrentTransportState>A</CurrentTransportState><CurrentTransportState>B"
               "</CurrentTransportState></r>"_s
            << true << u"A"_s;
        QTest::newRow("missing") << u"<r/>"_s << true << QString();
        QTest::newRow("empty") << QString() << false << QString();
        QTest::newRow("html") << u"<html><body><p>500</body></html>"_s << false << QString();
        QTest::newRow("cut off") << u"<r><CurrentTransportState>PLAYING</CurrentTransportState>"_s
                                 << false << QString();
        QTest::newRow("entity expansion")
            << u"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
               "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]><r><CurrentTransportState>&b;"
               "</CurrentTransportState></r>"_s
            << false << QString();
        QTest::newRow("deep") << (u"<a>"_s.repeated(5000) + u"</a>"_s.repeated(5000)) << false
                              << QString();
    }

    void pollAnswerParsing()
    {
        QFETCH(QString, xml);
        QFETCH(bool, valid);
        QFETCH(QString, state);
        try {
            const DlnaTransportInfo info = DlnaPollAnswer::parseTransportInfo(xml);
            QVERIFY(valid);
            QCOMPARE(info.currentTransportState.value_or(QString()), state);
            QCOMPARE(info.currentTransportState.has_value(), !state.isEmpty());
        } catch (const FormatError&) {
            QVERIFY(!valid);
        }
    }
};

QTEST_MAIN(TestDlnaCastController)
#include "tst_dlna_cast_controller.moc"
