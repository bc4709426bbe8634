/*
 * Runs a DLNA cast controller against a scripted HTTP renderer on the local machine and compares
 * both ends: the SOAP requests the renderer received and the session states the controller
 * emitted. A test scripts the renderer's answers per SOAP action, awaits a controller call, then
 * waits on the event loop for polls and signals to arrive. Polling starts with a load, so the
 * order of calls matters: answers are scripted before the load, and the controller is disconnected
 * or polling has ended before the test finishes. The time formats, the DIDL-Lite metadata, the
 * poll answers and the declared volume range are also checked directly, without a network. Short
 * timings replace the default ones where a test has to watch several polls.
 */
#include "core/utils/transport_errors.h"
#include "features/cast_protocols/data/cast_error_mapper.h"
#include "features/cast_protocols/data/dlna/didl_lite_builder.h"
#include "features/cast_protocols/data/dlna/dlna_cast_controller.h"
#include "features/cast_protocols/data/dlna/dlna_poll_answer.h"
#include "features/cast_protocols/data/dlna/dlna_volume_range.h"

#include "features/discovery/data/ssdp_discovery_source.h"

#include "support/await.h"
#include "support/log_capture.h"
#include "support/scripted_renderer.h"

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
// Data-driven rows carry these types from addColumn to QFETCH inside a QVariant, and the signal
// spies hand back states the same way, so the types must be known to the meta-type system.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<Micros>)
Q_DECLARE_METATYPE(Micros)
Q_DECLARE_METATYPE(CastPlaybackStatus)
Q_DECLARE_METATYPE(std::optional<DlnaVolumeRange>)

namespace {

using test::ScriptedAnswer;
using test::ScriptedRenderer;
using test::ScriptedRequest;

// Both service URLs lead to the same scripted server, so the request path is what tells the
// services apart. Without RenderingControl the receiver has no URL for volume commands, which is
// how tests reach the branch that sends none.
TvReceiver rendererAt(const ScriptedRenderer& renderer, bool withRenderingControl = true)
{
    return TvReceiver::make(u"TV"_s, u"127.0.0.1"_s, renderer.port(), CastProtocolType::dlna,
        renderer.url(u"/ctl/AVT"_s),
        withRenderingControl ? std::optional(renderer.url(u"/ctl/RC"_s)) : std::nullopt);
}

// Polls every 200 ms instead of 2 s, and gives up on a silent renderer sooner, so that the
// races and the time rules show within a second or two.
DlnaCastController::Timing fastTiming()
{
    // Fields left alone here keep the defaults of the controller, so tests can override one more
    // field on the returned copy.
    DlnaCastController::Timing timing;
    timing.pollInterval = 200ms;
    timing.soapTimeout = 2000ms;
    // At one poll every 200 ms, 1500 ms of silence spans about seven polls, so a single lost
    // answer stays well below the limit.
    timing.unreachableAfter = 1500ms;
    return timing;
}

// The DIDL-Lite document a SetAVTransportURI request carried, with the embedding escape
// undone.
QString sentMetadata(const ScriptedRequest& request)
{
    // Cuts the text between the opening and closing CurrentURIMetaData tags out of the raw body.
    // The request has to contain both tags, since the result of the search is used without a
    // check.
    const QString body = QString::fromUtf8(request.body);
    // 20 is the length of the opening tag: 18 letters and two angle brackets. Searching for
    // another tag means changing the number with it.
    const qsizetype start = body.indexOf(u"<CurrentURIMetaData>"_s) + 20;
    const qsizetype end = body.indexOf(u"</CurrentURIMetaData>"_s);
    QString metadata = body.mid(start, end - start);
    metadata.replace(u"&gt;"_s, u">"_s);
    metadata.replace(u"&lt;"_s, u"<"_s);
    // The ampersand comes last so that one level of escaping is undone and no more. A title's
    // "&amp;lt;" becomes "&lt;", as the inner document has it; with the ampersand first it would
    // go on to become a bare "<" and break the comparison.
    metadata.replace(u"&amp;"_s, u"&"_s);
    return metadata;
}

// The id "m1", the title and the default URL come back in other tests: as the active medium of the
// state, inside the expected DIDL-Lite documents, and as the TrackURI that marks the track as
// ours. Changing one here changes those expectations too.
CastMediaRequest mediaRequest(const QString& url = u"http://10.0.0.2:8089/media/m1/video.mp4"_s)
{
    return { u"m1"_s, url, u"Mon film"_s, u"video/mp4"_s, std::nullopt, std::nullopt };
}

// Keeps one entry per emission, repeats included, so a poll that emits the same status again shows
// up as a second entry in the expected lists.
QList<CastPlaybackStatus> statuses(const QSignalSpy& spy)
{
    QList<CastPlaybackStatus> list;
    for (const auto& arguments : spy)
        list.append(arguments[0].value<CastSessionState>().status);
    return list;
}

// The spy must hold at least one emission, because taking the last element of an empty list is not
// allowed. Callers wait for the spy to fill first.
CastSessionState last(const QSignalSpy& spy)
{
    return spy.last()[0].value<CastSessionState>();
}

// Takes over the task, runs it to its end and returns what it threw, or null when it succeeded.
// The result therefore works as a condition: true means the call failed. The 15 seconds leave room
// for the default six-second request limit to strike first.
std::exception_ptr failureOf(QCoro::Task<> task)
{
    try {
        test::await(std::move(task), 15s);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// A RenderingControl service description whose state variables are `variables`.
QByteArray scpd(const QByteArray& variables)
{
    // The variables are inserted as raw XML, so a row can pass none, several, or text that is
    // deliberately malformed.
    return R"(<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0">)"
           "<specVersion><major>1</major><minor>0</minor></specVersion><actionList/>"
           "<serviceStateTable>"
        + variables + "</serviceStateTable></scpd>";
}

// The range is raw XML as well, which lets rows leave out the step, add white space or give values
// that are not numbers. The name can be changed to describe a variable other than the volume.
QByteArray volumeVariable(const QByteArray& range, const QByteArray& name = "Volume")
{
    return R"(<stateVariable sendEvents="no"><name>)" + name
        + "</name><dataType>ui2</dataType><allowedValueRange>" + range
        + "</allowedValueRange></stateVariable>";
}

} // namespace

// Qt Test runs each private slot as a test and calls a slot ending in _data first to fill the rows
// of its namesake. Tests build their own renderer and controller, so no request count, script or
// state passes from one to the next.
class TestDlnaCastController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Compares white space as well as markup. The arguments are placed after six spaces as one
    // block, so when they span several lines only the first is indented, a form the load test
    // relies on when it looks for "<CurrentURI>" at the start of a line.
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

    // A usable time has exactly three parts, whole hours and minutes, and seconds that may carry a
    // fraction. Anything else yields no value, which the polling code can tell apart from a real
    // zero.
    void parsesDlnaTime_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<Micros>>("expected");
        const std::optional<Micros> none;
        // One minute and 2.5 seconds make 62.5 s, or 62500 ms.
        QTest::newRow("fraction") << std::optional(u"0:01:02.500"_s)
                                  << std::optional(Micros(62500ms));
        QTest::newRow("hours") << std::optional(u"01:00:00"_s) << std::optional(Micros(3600s));
        // 1.2346 s is 1234.6 ms, which rounds to 1235; cutting the digits off would give 1234.
        QTest::newRow("rounded to ms")
            << std::optional(u"0:00:01.2346"_s) << std::optional(Micros(1235ms));
        // An element that is absent and one that is present but empty arrive as different values
        // and must both come out as no time.
        QTest::newRow("absent") << std::optional<QString>() << none;
        QTest::newRow("empty") << std::optional(QString()) << none;
        QTest::newRow("not implemented") << std::optional(u"NOT_IMPLEMENTED"_s) << none;
        QTest::newRow("two parts") << std::optional(u"01:02"_s) << none;
        QTest::newRow("four parts") << std::optional(u"0:0:1:2"_s) << none;
        // A fraction belongs to the seconds alone; 1.5 minutes is refused and not read as 90
        // seconds.
        QTest::newRow("fractional minutes") << std::optional(u"0:1.5:00"_s) << none;
        QTest::newRow("letters") << std::optional(u"a:00:00"_s) << none;
        // Qt's conversion to double accepts "nan" as a number, so a successful conversion is not
        // enough to accept the seconds.
        QTest::newRow("nan seconds") << std::optional(u"0:00:nan"_s) << none;
        // Twenty nines exceed the range of a 64-bit integer, so the conversion must fail and not
        // wrap round to some plausible time.
        QTest::newRow("huge hours") << std::optional(u"99999999999999999999:00:00"_s) << none;
    }

    void parsesDlnaTime()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<Micros>, expected);
        QCOMPARE(DlnaCastController::_parseDlnaTime(text), expected);
    }

    // The format has two digits for the hours, so the output is held between 00:00:00 and
    // 99:59:59.
    void formatsDlnaTime_data()
    {
        QTest::addColumn<Micros>("duration");
        QTest::addColumn<QString>("expected");
        // 3725 s is 3600 + 120 + 5, hence one hour, two minutes and five seconds.
        QTest::newRow("h m s") << Micros(3725s) << u"01:02:05"_s;
        // Formatting cuts the fraction off, whereas parsing rounds to the millisecond: 59.999 s
        // stays at 59 and does not become a minute.
        QTest::newRow("fraction dropped") << Micros(59999ms) << u"00:00:59"_s;
        // 99 × 3600 + 59 × 60 + 59 = 359999, the last second that fits. The next row is a single
        // second above it and gives the same text.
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

    // The builder returns a plain XML document, so its values are escaped once. The second
    // escaping, which embedding in the SOAP body needs, is added later and is checked by the load
    // test.
    void didlLiteEscapesValuesOnce()
    {
        // The title holds all five characters with a predefined XML entity, and the URL has an
        // ampersand between its parameters, so both text paths are covered by one document.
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
        // Time seeking is announced for a live stream that offers it, and only for one.
        const auto flags = [](bool live, bool timeSeekable) {
            // Takes what follows the content type and keeps its first two fields separated by
            // semicolons, for example "DLNA.ORG_OP=10;DLNA.ORG_CI=1". The longer flags field after
            // them is left out of the comparison.
            return DidlLiteBuilder::buildVideoMetadata(
                live, u"video/mp2t"_s, u"t"_s, u"u"_s, std::nullopt, std::nullopt, timeSeekable)
                .section(u"video/mp2t:"_s, 1)
                .section(u';', 0, 1);
        };
        QCOMPARE(flags(true, true), u"DLNA.ORG_OP=10;DLNA.ORG_CI=1"_s);
        QCOMPARE(flags(true, false), u"DLNA.ORG_OP=00;DLNA.ORG_CI=1"_s);
        // For a file the extra argument changes nothing: the operation field stays 01, the value a
        // file has without it.
        QCOMPARE(flags(false, true), u"DLNA.ORG_OP=01;DLNA.ORG_CI=0"_s);
    }

    // Runs with the default timing, because the end of the test measures the real distance between
    // the load and the first poll.
    void loadSendsDoublyEscapedMetadataThenPlays()
    {
        ScriptedRenderer renderer;
        DlnaCastController controller(rendererAt(renderer));
        QSignalSpy spy(&controller, &CastController::stateChanged);
        CastMediaRequest request
            = mediaRequest(u"http://10.0.0.2:8089/media/m1/video.mp4?a=1&b=2"_s);
        // The title contains an ampersand, quotes and angle brackets so that the two levels of
        // escaping can be told apart in the body.
        request.title = u"Tom & Jerry <\"1\">"_s;
        test::await(controller.loadMedia(request));

        // A load is complete after the URI and Play have been answered; no poll has been sent at
        // this point.
        QCOMPARE(renderer.requests().size(), 2);
        const auto& set = renderer.requests()[0];
        QCOMPARE(set.path, QByteArray("/ctl/AVT"));
        QCOMPARE(set.header("SOAPACTION"),
            QByteArray("\"urn:schemas-upnp-org:service:AVTransport:1#SetAVTransportURI\""));
        QCOMPARE(set.header("Content-Type"), QByteArray("text/xml; charset=\"utf-8\""));
        const QString body = QString::fromUtf8(set.body);
        QVERIFY(body.contains(
            u"      <InstanceID>0</InstanceID>\n<CurrentURI>http://10.0.0.2:8089/media/m1/"
            "video.mp4?a=1&amp;b=2</CurrentURI>\n<CurrentURIMetaData>&lt;DIDL-Lite "
            "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\""_s));
        // The ampersand of the title becomes "&amp;" in the DIDL-Lite document and "&amp;amp;"
        // once that document is embedded as text. Quotes go from "&quot;" to "&amp;quot;", while
        // the quotes around attributes stay bare, as element text allows.
        QVERIFY(body.contains(u"&lt;dc:title&gt;Tom &amp;amp; Jerry &amp;lt;&amp;quot;1&amp;quot;"
                              "&amp;gt;&lt;/dc:title&gt;"_s));
        QVERIFY(
            body.contains(u"protocolInfo=\"http-get:*:video/mp4:DLNA.ORG_OP=01;DLNA.ORG_CI=0;"_s));
        // The URL inside the metadata is escaped twice, unlike the same URL in CurrentURI above,
        // which sits directly in the SOAP body and is escaped once.
        QVERIFY(body.contains(u"video.mp4?a=1&amp;amp;b=2&lt;/res&gt;"_s));
        QVERIFY(renderer.requests()[1].body.contains(
            "      <InstanceID>0</InstanceID><Speed>1</Speed>\n"));
        QCOMPARE(ScriptedRenderer::actionOf(renderer.requests()[1]), QByteArray("Play"));
        QVERIFY(controller.isPolling());

        // Waits for the signal instead of assuming that it was delivered before the awaited load
        // returned.
        QTRY_COMPARE(spy.size(), 1);
        const CastSessionState buffering = last(spy);
        QCOMPARE(buffering.status, CastPlaybackStatus::buffering);
        QCOMPARE(buffering.activeMediaId, std::optional<QString>(u"m1"_s));
        QCOMPARE(buffering.activeMediaTitle, std::optional(request.title));
        // The first poll comes one 2-second interval after the load.
        QElapsedTimer sinceLoad;
        sinceLoad.start();
        QTRY_COMPARE_WITH_TIMEOUT(renderer.requestsFor("GetPositionInfo").size(), 1, 4000);
        // The clock starts shortly after polling did, so the measured time can fall a little under
        // two seconds; 1700 ms leaves 300 ms for that.
        QVERIFY2(sinceLoad.elapsed() >= 1700, qPrintable(QString::number(sinceLoad.elapsed())));
        test::await(controller.disconnect());
    }

    // A row with an empty text checks the error code alone, for failures whose wording is not
    // fixed here.
    void failedCallsRaiseMappedErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<CastErrorCode>("expected");
        QTest::addColumn<QString>("text");
        QTest::newRow("http 500") << 500 << QByteArray() << QByteArray("<fault/>")
                                  << CastErrorCode::tvRejectedMedia
                                  << u"CastException(tvRejectedMedia: DLNA SOAP Play HTTP 500)"_s;
        // The message has to name status 302: the redirect answer itself is judged as a refusal,
        // and the address in its Location header is not tried.
        QTest::newRow("redirect is not followed")
            << 302 << QByteArray("http://127.0.0.1:1/elsewhere") << QByteArray()
            << CastErrorCode::tvRejectedMedia
            << u"CastException(tvRejectedMedia: DLNA SOAP Play HTTP 302)"_s;
        // The status is 200, so the length of 1 MiB plus 10 bytes is the reason for the failure.
        // An answer cut short this way counts as an unreachable television and not as a refused
        // medium.
        QTest::newRow("answer over 1 MiB")
            << 200 << QByteArray() << QByteArray(1024 * 1024 + 10, 'x')
            << CastErrorCode::tvUnreachable << QString();
    }

    // Lets the first half of a load succeed and fails the second: SetAVTransportURI is left to the
    // renderer's default answer, and the row's answer is given to Play.
    void failedCallsRaiseMappedErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, body);
        QFETCH(CastErrorCode, expected);
        QFETCH(QString, text);
        ScriptedRenderer renderer;
        ScriptedAnswer answer { status, body };
        if (!location.isEmpty())
            answer.headers.append({ "Location", location });
        renderer.script("Play", { answer });
        DlnaCastController controller(rendererAt(renderer));
        const auto error = failureOf(controller.loadMedia(mediaRequest()));
        // Must come before the error is used, since rethrowing a null exception pointer is
        // undefined.
        QVERIFY(error);
        QCOMPARE(CastErrorMapper::fromException(error), expected);
        if (!text.isEmpty()) {
            try {
                // An exception pointer does not show its content, so the error is thrown again to
                // read the message of the CastException.
                std::rethrow_exception(error);
            } catch (const CastException& e) {
                QCOMPARE(e.toString(), text);
            }
        }
        QVERIFY(!controller.isPolling());
        // The count of two shows that the failed Play was not sent again and that no further
        // command followed it.
        QCOMPARE(renderer.requests().size(), 2);
    }

    // The first load leaves polling active, and the failing second one must end it, or the
    // controller would go on reporting on a medium that was replaced.
    void failedReloadLeavesNoPolling()
    {
        ScriptedRenderer renderer;
        // Scripted answers are used in order: the first Play succeeds, the second is refused.
        renderer.script("Play", { { 200 }, { 500 } });
        DlnaCastController controller(rendererAt(renderer));
        test::await(controller.loadMedia(mediaRequest()));
        QVERIFY(controller.isPolling());
        QVERIFY(failureOf(controller.loadMedia(mediaRequest())));
        QVERIFY(!controller.isPolling());
        // Longer than the default two-second interval, so a timer that survived the failed load
        // would have sent a poll by now.
        QTest::qWait(2300);
        QCOMPARE(renderer.requestsFor("GetTransportInfo").size(), 0);
    }

    // The renderer is slow to take the URI; meanwhile the user stops, leaves this television
    // for another (disconnect), or a newer load fails. The first load must then neither start
    // playback nor leave polling behind.
    void supersededLoadGivesUp_data()
    {
        // The value selects the call that overtakes the first load, not the way in which the first
        // load fails.
        QTest::addColumn<QString>("by");
        QTest::newRow("stop") << u"stop"_s;
        QTest::newRow("disconnect") << u"disconnect"_s;
        QTest::newRow("newer load") << u"load"_s;
    }

    // The first load is held at its first request while another call goes through. On waking it
    // must notice that it is no longer the current one and return before Play.
    void supersededLoadGivesUp()
    {
        QFETCH(QString, by);
        ScriptedRenderer renderer;
        // The first answer is a success delayed by 500 ms. The second, a plain HTTP 500, is used
        // in the "newer load" row alone: the newer load fails, so any Play or polling seen later
        // could come from the first one only.
        renderer.script("SetAVTransportURI",
            { ScriptedRenderer::ok(ScriptedRenderer::soap("SetAVTransportURIResponse", {}), 500),
                { 500 } });
        DlnaCastController controller(rendererAt(renderer), fastTiming());
        // The task starts running at once and is kept in a variable, so the test can do other
        // things while it waits for the renderer.
        QCoro::Task<> first = controller.loadMedia(mediaRequest());
        // The other call may be made only once the request has reached the renderer; earlier, it
        // would not find a load to overtake.
        QTRY_COMPARE(renderer.requests().size(), 1);
        if (by == u"stop")
            test::await(controller.stop());
        else if (by == u"disconnect")
            test::await(controller.disconnect());
        else
            QVERIFY(failureOf(controller.loadMedia(mediaRequest())));
        // Being overtaken is not an error for the caller: this await has to return without an
        // exception.
        test::await(std::move(first));
        QCOMPARE(renderer.requestsFor("Play").size(), 0);
        QVERIFY(!controller.isPolling());
        // Long enough for several polls, had polling started.
        QTest::qWait(700);
        QCOMPARE(renderer.requestsFor("GetTransportInfo").size(), 0);
    }

    // Listening on port 0 lets the system choose a free port, and closing the server again leaves
    // a port where nobody answers, so the connection is refused at once.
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

    // Uses the default timing to check the real limit. The window of 5.4 to 9 seconds allows for
    // coarse timers and a slow machine, yet still excludes both an immediate failure and a much
    // longer wait.
    void hungRendererTimesOutAfterSixSeconds()
    {
        ScriptedRenderer renderer;
        renderer.script("Pause", { { .hang = true } });
        DlnaCastController controller(rendererAt(renderer));
        QSignalSpy spy(&controller, &CastController::stateChanged);
        QElapsedTimer elapsed;
        elapsed.start();
        const auto error = failureOf(controller.pause());
        QCOMPARE(CastErrorMapper::fromException(error), CastErrorCode::tvTimeout);
        QVERIFY2(elapsed.elapsed() >= 5400 && elapsed.elapsed() < 9000,
            qPrintable(QString::number(elapsed.elapsed())));
        // Runs the event loop briefly so that an emission still queued would be delivered and
        // counted.
        QTest::qWait(20);
        QCOMPARE(spy.size(), 0); // a failed call emits nothing
    }

    // The session may drop a controller while one of its calls waits on a hung renderer: the
    // call must end at once instead of waiting forever on a reply that no longer exists.
    void destroyingTheControllerEndsItsPendingCall()
    {
        // The task outlives the controller here: the coroutine is resumed after the object is
        // gone, so the code that follows the wait must not touch its members.
        ScriptedRenderer renderer;
        renderer.script("SetAVTransportURI", { { .hang = true } });
        // Held by pointer so that the test can destroy the controller at a chosen moment, while
        // the load is pending.
        auto controller = std::make_unique<DlnaCastController>(rendererAt(renderer));
        QCoro::Task<> load = controller->loadMedia(mediaRequest());
        // Without this wait the controller could be destroyed before the request is out, and the
        // case of a reply in flight would not be reached.
        QTRY_COMPARE(renderer.requests().size(), 1);
        controller.reset();
        // Two seconds is well under the six-second limit for requests, so the error must come from
        // the destruction and not from a timeout.
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(std::move(load), 2s));
    }

    // The level sent is a whole number while the state keeps the exact value: 0.456 × 100 = 45.6
    // goes out as 46, and the state stays at 0.456, so small steps are not lost to rounding.
    void volumeGoesToRenderingControlWhenPresent()
    {
        ScriptedRenderer renderer;
        DlnaCastController controller(rendererAt(renderer));
        test::await(controller.setVolume(0.456));
        QCOMPARE(renderer.requests().size(), 1);
        QCOMPARE(renderer.requests()[0].path, QByteArray("/ctl/RC"));
        QCOMPARE(renderer.requests()[0].header("SOAPACTION"),
            QByteArray("\"urn:schemas-upnp-org:service:RenderingControl:1#SetVolume\""));
        QVERIFY(renderer.requests()[0].body.contains(
            "<InstanceID>0</InstanceID>\n<Channel>Master</Channel>\n<DesiredVolume>46</"
            "DesiredVolume>"));
        QCOMPARE(controller.state().volume, 0.456);

        // Without a RenderingControl URL nothing is sent, so the renderer still counts the one
        // earlier request. The state changes nevertheless, with -3 limited to 0.
        DlnaCastController withoutRc(rendererAt(renderer, false));
        test::await(withoutRc.setVolume(-3));
        QCOMPARE(renderer.requests().size(), 1);
        QCOMPARE(withoutRc.state().volume, 0.0);
    }

    // The volume shown (and stepped from) is the renderer's: read from RenderingControl when
    // the controller connects and again after a load, muted shown as silence.
    void volumeIsReadFromTheRenderer_data()
    {
        QTest::addColumn<bool>("withRenderingControl");
        QTest::addColumn<QString>("mute");
        QTest::addColumn<double>("expected");
        QTest::newRow("at 20 %") << true << u"0"_s << 0.2;
        // Mute wins over the level: the renderer reports 35, yet the volume shown is 0.
        QTest::newRow("muted at 35 %") << true << u"1"_s << 0.0;
        // 0.8 is the volume the controller starts from, and it stands because there is no service
        // to ask.
        QTest::newRow("no RenderingControl keeps the assumed volume") << false << u"0"_s << 0.8;
    }
    // Reads the volume twice with different answers, once after connecting and once after a load,
    // and then makes sure that later polls do not read it again.
    void volumeIsReadFromTheRenderer()
    {
        QFETCH(bool, withRenderingControl);
        QFETCH(QString, mute);
        QFETCH(double, expected);
        ScriptedRenderer renderer;
        // The two levels differ so that a volume shown as 0 in the muted row cannot be mistaken
        // for the 20 of the other row.
        const QByteArray level = mute == u"1" ? "35" : "20";
        renderer.script("GetVolume",
            { { .body = ScriptedRenderer::soap(
                    "GetVolumeResponse", "<CurrentVolume>" + level + "</CurrentVolume>") } });
        renderer.script("GetMute",
            { { .body = ScriptedRenderer::soap(
                    "GetMuteResponse", "<CurrentMute>" + mute.toUtf8() + "</CurrentMute>") } });
        DlnaCastController controller(rendererAt(renderer, withRenderingControl), fastTiming());
        test::await(controller.connect());
        if (withRenderingControl) {
            // Level and mute are separate requests; the mute request is awaited before the
            // combined result is looked at.
            QTRY_COMPARE(renderer.requestsFor("GetMute").size(), 1);
            QTRY_COMPARE(controller.state().volume, expected);
        } else {
            // Absence can be shown only by waiting: after 200 ms no request has arrived, and the
            // rest of the test, which concerns a second reading, does not apply.
            QTest::qWait(200);
            QVERIFY(renderer.requests().isEmpty());
            QCOMPARE(controller.state().volume, expected);
            return;
        }

        // The renderer changed its volume for the new medium: the first poll reads it again.
        renderer.script("GetVolume",
            { { .body = ScriptedRenderer::soap(
                    "GetVolumeResponse", "<CurrentVolume>50</CurrentVolume>") } });
        renderer.script("GetMute",
            { { .body
                = ScriptedRenderer::soap("GetMuteResponse", "<CurrentMute>0</CurrentMute>") } });
        // The reading after a load is triggered by the first poll, so the renderer needs usable
        // poll answers too.
        renderer.scriptPoll({ { u"PLAYING"_s, u"OK"_s } }, { { u"0:00:01"_s, u"0:01:00"_s } });
        test::await(controller.loadMedia(mediaRequest()));
        QTRY_COMPARE(controller.state().volume, 0.5);
        // Time for about three more polls. The count must remain at two, one reading for the
        // connection and one for the load, so polling does not ask for the volume each time.
        QTest::qWait(600);
        QCOMPARE(renderer.requestsFor("GetVolume").size(), 2);
        test::await(controller.disconnect());
    }

    // The Volume range of a RenderingControl description: read within bounds, and anything
    // unusable declares nothing (the controller then keeps 0 to 100).
    void volumeRangeOfTheServiceDescription_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<std::optional<DlnaVolumeRange>>("range");
        // Spares the rows from spelling out the optional, whose type must match the column
        // exactly.
        const auto range = [](int minimum, int maximum, int step) {
            return std::optional(DlnaVolumeRange { minimum, maximum, step });
        };
        const std::optional<DlnaVolumeRange> none;
        // A variable without any value range. Placed in front of the volume it checks that the
        // search goes on past it, and alone it gives a description that declares nothing.
        const QByteArray mute = R"(<stateVariable><name>Mute</name><dataType>boolean</dataType>)"
                                "</stateVariable>";
        QTest::newRow("0 to 30") << scpd(
            mute + volumeVariable("<minimum>0</minimum><maximum>30</maximum><step>1</step>"))
                                 << range(0, 30, 1);
        QTest::newRow("no step is 1, spaces trimmed")
            << scpd(volumeVariable("<minimum> 10 </minimum><maximum>\n60\n</maximum>"))
            << range(10, 60, 1);
        QTest::newRow("step 5") << scpd(
            volumeVariable("<minimum>0</minimum><maximum>100</maximum><step>5</step>"))
                                << range(0, 100, 5);
        // A step of 40 cannot be taken within a range of 20, so it falls back to 1 while the range
        // itself is kept.
        QTest::newRow("step 0, negative or wider than the range is 1")
            << scpd(volumeVariable("<minimum>0</minimum><maximum>20</maximum><step>40</step>"))
            << range(0, 20, 1);
        // Elements are recognised by their local name, so a prefix on each of them makes no
        // difference.
        QTest::newRow("prefixed names") << QByteArray(
            R"(<s:scpd xmlns:s="urn:schemas-upnp-org:service-1-0"><s:serviceStateTable>)"
            "<s:stateVariable><s:name>Volume</s:name><s:allowedValueRange>"
            "<s:minimum>0</s:minimum><s:maximum>63</s:maximum>"
            "</s:allowedValueRange></s:stateVariable></s:serviceStateTable></s:scpd>")
                                        << range(0, 63, 1);
        // The other variable comes first with a range of 0 to 5; taking the first range in the
        // document would give a maximum of 5 instead of 40.
        QTest::newRow("another variable's range is not the volume's")
            << scpd(volumeVariable("<minimum>0</minimum><maximum>5</maximum>", "Brightness")
                   + volumeVariable("<minimum>0</minimum><maximum>40</maximum>"))
            << range(0, 40, 1);
        QTest::newRow("no range") << scpd(mute) << none;
        // With equal bounds the range has no width, so a level could not be turned into a fraction
        // of it.
        QTest::newRow("minimum not below maximum")
            << scpd(volumeVariable("<minimum>50</minimum><maximum>50</maximum>")) << none;
        QTest::newRow("negative") << scpd(
            volumeVariable("<minimum>-10</minimum><maximum>10</maximum>"))
                                  << none;
        // A ui2 is an unsigned 16-bit number and ends at 65535, so 70000 cannot be a volume.
        QTest::newRow("past a ui2")
            << scpd(volumeVariable("<minimum>0</minimum><maximum>70000</maximum>")) << none;
        QTest::newRow("not a number")
            << scpd(volumeVariable("<minimum>0</minimum><maximum>loud</maximum>")) << none;
        QTest::newRow("not XML") << QByteArray("<scpd><stateVariable><name>Volume") << none;
        // Expanding the entity would yield a valid maximum of 30. The expected result is no range,
        // so a document that declares its own entities is refused as a whole.
        QTest::newRow("a DTD") << (QByteArray("<?xml version=\"1.0\"?><!DOCTYPE scpd [<!ENTITY "
                                              "m \"30\">]>")
            + scpd(volumeVariable("<minimum>0</minimum><maximum>&m;</maximum>")))
                               << none;
        // Turns 120 filler bytes into 40 opening tags, three bytes each, in front of the
        // description.
        QTest::newRow("too deep") << (QByteArray(40 * 3, 'x').replace("xxx", "<a>")
            + scpd(volumeVariable("<minimum>0</minimum><maximum>30</maximum>")))
                                  << none;
        // The padding alone reaches the limit and the markup goes beyond it. White space between
        // elements is harmless, so the size is what makes the document unusable.
        QTest::newRow("too large") << scpd(QByteArray(DlnaVolumeRange::maxDescriptionBytes, ' ')
            + volumeVariable("<minimum>0</minimum><maximum>30</maximum>"))
                                   << none;
    }
    void volumeRangeOfTheServiceDescription()
    {
        using OptionalRange = std::optional<DlnaVolumeRange>;
        QFETCH(QByteArray, document);
        QFETCH(OptionalRange, range);
        const OptionalRange parsed = DlnaVolumeRange::parseScpd(document);
        // Compared first because the lines below read through the parsed optional, which is
        // allowed only when it holds a value.
        QCOMPARE(parsed.has_value(), range.has_value());
        if (range) {
            QCOMPARE(parsed->minimum, range->minimum);
            QCOMPARE(parsed->maximum, range->maximum);
            QCOMPARE(parsed->step, range->step);
        }
    }

    // The volume the user sees spans the range the renderer declared: read, shown and set
    // within it, and within 0 to 100 when its description says nothing or cannot be read.
    void volumeFollowsTheDeclaredRange_data()
    {
        QTest::addColumn<int>("descriptionStatus");
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<QByteArray>("level");
        QTest::addColumn<double>("shown");
        QTest::addColumn<double>("chosen");
        QTest::addColumn<QByteArray>("sent");
        // Reading: 12 of 30 is 0.4. Setting: half of 30 is 15.
        QTest::newRow("0 to 30: 12 is 40 %, 50 % is 15")
            << 200 << scpd(volumeVariable("<minimum>0</minimum><maximum>30</maximum>"))
            << QByteArray("12") << 0.4 << 0.5 << QByteArray("15");
        // Reading: (35 - 10) / 50 = 0.5. Setting: 0.33 × 50 = 16.5 above the minimum, nearest to
        // three steps of 5, so 10 + 15 = 25 is sent.
        QTest::newRow("10 to 60 in steps of 5")
            << 200
            << scpd(volumeVariable("<minimum>10</minimum><maximum>60</maximum><step>5</step>"))
            << QByteArray("35") << 0.5 << 0.33 << QByteArray("25");
        // A description that can be read but has no variables gives the default scale, the same
        // outcome as one that is not served at all in the next row.
        QTest::newRow("no range declared: 0 to 100")
            << 200 << scpd({}) << QByteArray("20") << 0.2 << 0.456 << QByteArray("46");
        QTest::newRow("description not served: 0 to 100")
            << 404 << QByteArray() << QByteArray("20") << 0.2 << 0.456 << QByteArray("46");
    }
    // Follows one range through the whole path: description read, level converted for display, and
    // chosen volume converted back for the renderer.
    void volumeFollowsTheDeclaredRange()
    {
        QFETCH(int, descriptionStatus);
        QFETCH(QByteArray, description);
        QFETCH(QByteArray, level);
        QFETCH(double, shown);
        QFETCH(double, chosen);
        QFETCH(QByteArray, sent);
        ScriptedRenderer renderer;
        // The description is the one GET, with no SOAP action.
        renderer.script("", { { .status = descriptionStatus, .body = description } });
        renderer.script("GetVolume",
            { { .body = ScriptedRenderer::soap(
                    "GetVolumeResponse", "<CurrentVolume>" + level + "</CurrentVolume>") } });
        TvReceiver receiver = rendererAt(renderer);
        // The helper leaves the description URL unset, so it is added here; it is the address from
        // which the controller learns the range.
        receiver.renderingControlScpdUrl = renderer.url(u"/RenderingControl/desc.xml"_s);
        DlnaCastController controller(receiver, fastTiming());
        test::await(controller.connect());
        QTRY_COMPARE(renderer.requestsFor("GetMute").size(), 1);
        // The expected fraction appears only when the declared range was applied to the level, so
        // this wait also ensures that the range is in place before a volume is set.
        QTRY_COMPARE(controller.state().volume, shown);
        test::await(controller.setVolume(chosen));
        const QList<ScriptedRequest> set = renderer.requestsFor("SetVolume");
        QCOMPARE(set.size(), 1);
        const QByteArray desired = "<DesiredVolume>" + sent + "</DesiredVolume>";
        QVERIFY2(set[0].body.contains(desired), set[0].body.constData());
        // Read once per controller.
        QCOMPARE(renderer.requestsFor("").size(), 1);
        QCOMPARE(renderer.requestsFor("")[0].path, QByteArray("/RenderingControl/desc.xml"));
        test::await(controller.disconnect());
    }

    // Another control point put its own medium on the renderer (its TrackURI is no longer
    // ours): our cast is over, shown as taken over, and the other medium's end is not ours.
    void anotherControlPointsTrackEndsOurs()
    {
        ScriptedRenderer renderer;
        // The two answers differ in nothing but the TrackURI, so the change of track cannot be
        // inferred from the position or the duration.
        const auto position = [](const QByteArray& uri) {
            return ScriptedAnswer { .body = ScriptedRenderer::soap("GetPositionInfoResponse",
                                        "<TrackDuration>0:01:00</TrackDuration><RelTime>0:00:05"
                                        "</RelTime><TrackURI>"
                                            + uri + "</TrackURI>") };
        };
        renderer.scriptPoll({ { u"PLAYING"_s, u"OK"_s } }, { { u"0:00:05"_s, u"0:01:00"_s } });
        // Replaces the position answers set by the line above while its transport answer stays.
        // The first URI is the one mediaRequest sends, so the first poll still sees our own
        // medium.
        renderer.script("GetPositionInfo",
            { position("http://10.0.0.2:8089/media/m1/video.mp4"),
                position("http://192.168.1.20:9000/phone/holiday.mp4") });
        DlnaCastController controller(rendererAt(renderer), fastTiming());
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.loadMedia(mediaRequest()));
        QTRY_COMPARE_WITH_TIMEOUT(
            controller.state().endReason, std::optional(CastEndReason::takenOver), 3000);
        // The session returns to idle without an active medium, and the transport state PLAYING,
        // which now describes someone else's track, is not passed on.
        QCOMPARE(controller.state().status, CastPlaybackStatus::idle);
        QVERIFY(!controller.state().activeMediaId);
        QVERIFY(!controller.isPolling());
        QVERIFY(statuses(spy).contains(CastPlaybackStatus::playing));
        QVERIFY(!statuses(spy).contains(CastPlaybackStatus::finished));
        test::await(controller.disconnect());
    }

    // The wire format ends at 99:59:59, so the target is limited there, but the emitted position
    // is the 100 hours that were asked for. No load is needed before a seek.
    void seekSendsClampedTargetAndEmitsRequestedPosition()
    {
        ScriptedRenderer renderer;
        DlnaCastController controller(rendererAt(renderer));
        test::await(controller.seek(std::chrono::hours(100)));
        QVERIFY(renderer.requests()[0].body.contains(
            "<InstanceID>0</InstanceID>\n<Unit>REL_TIME</Unit>\n<Target>99:59:59</Target>"));
        QCOMPARE(controller.state().position, Micros(std::chrono::hours(100)));
    }

    // Each row is a sequence of polls (transport state, status); checks what the session sees.
    void pollingReportsRendererState_data()
    {
        // The first buffering in each expected list comes from the load; the entries after it come
        // from polls. A shorter list than the number of polls means that a poll was deliberately
        // kept quiet.
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("transportStatuses");
        QTest::addColumn<QList<CastPlaybackStatus>>("expected");
        QTest::addColumn<bool>("pollingAfter");
        using S = CastPlaybackStatus;
        // A renderer may still report STOPPED just after Play, so the first such answer emits
        // nothing and the next poll decides.
        QTest::newRow("one STOPPED tolerated")
            << QStringList { u"STOPPED"_s, u"PLAYING"_s } << QStringList { u"OK"_s, u"OK"_s }
            << QList<S> { S::buffering, S::playing } << true;
        // The second STOPPED in a row without any playback in between means that the medium was
        // never started, and polling ends with an error.
        QTest::newRow("two STOPPED before playing")
            << QStringList { u"STOPPED"_s, u"STOPPED"_s } << QStringList { u"OK"_s, u"OK"_s }
            << QList<S> { S::buffering, S::error } << false;
        // Unlike STOPPED this state gets no second chance: one answer is enough to end in an
        // error.
        QTest::newRow("NO_MEDIA_PRESENT at once")
            << QStringList { u"NO_MEDIA_PRESENT"_s } << QStringList { u"OK"_s }
            << QList<S> { S::buffering, S::error } << false;
        // TRANSITIONING is reported as buffering, which gives the second buffering. In the next
        // answer the transport status outranks the state: PLAYING with ERROR_OCCURRED is an error.
        QTest::newRow("ERROR_OCCURRED")
            << QStringList { u"TRANSITIONING"_s, u"PLAYING"_s }
            << QStringList { u"OK"_s, u"ERROR_OCCURRED"_s }
            << QList<S> { S::buffering, S::buffering, S::error } << false;
        QTest::newRow("paused") << QStringList { u"PLAYING"_s, u"PAUSED_PLAYBACK"_s }
                                << QStringList { u"OK"_s, u"OK"_s }
                                << QList<S> { S::buffering, S::playing, S::paused } << true;
        // The poll is still reported, with the status carried over, which is why paused appears
        // twice.
        QTest::newRow("unknown state keeps the status")
            << QStringList { u"PAUSED_PLAYBACK"_s, u"PAUSED_RECORDING"_s }
            << QStringList { u"OK"_s, u"OK"_s } << QList<S> { S::buffering, S::paused, S::paused }
            << true;
        // Once the medium has played, a single STOPPED ends the cast. At 0:00:55 of 0:01:00 it
        // counts as finished, and an absent transport status does not prevent that.
        QTest::newRow("played to the end then stopped is finished")
            << QStringList { u"PLAYING"_s, u"STOPPED"_s } << QStringList { u"OK"_s, QString() }
            << QList<S> { S::buffering, S::playing, S::finished } << false;
        // Stopped without our asking at 0:00:03 of 0:01:00: the TV's own remote.
        QTest::newRow("stopped well short of the end is stopped on the TV")
            << QStringList { u"PLAYING"_s, u"STOPPED"_s } << QStringList { u"OK"_s, QString() }
            << QList<S> { S::buffering, S::playing, S::idle } << false;
    }

    void pollingReportsRendererState()
    {
        QFETCH(QStringList, states);
        QFETCH(QStringList, transportStatuses);
        QFETCH(QList<CastPlaybackStatus>, expected);
        QFETCH(bool, pollingAfter);
        ScriptedRenderer renderer;
        std::deque<std::pair<QString, QString>> transport;
        for (qsizetype i = 0; i < states.size(); ++i)
            transport.emplace_back(states[i], transportStatuses[i]);
        // The row's name decides the scripted position, 55 or 3 seconds of 60. Renaming a row so
        // that it gains or loses the words "to the end" changes what it checks.
        const bool toTheEnd = QByteArray(QTest::currentDataTag()).contains("to the end");
        renderer.scriptPoll(
            transport, { { toTheEnd ? u"0:00:55"_s : u"0:00:03"_s, u"0:01:00"_s } });
        test::LogCapture logs;
        DlnaCastController controller(rendererAt(renderer), fastTiming());
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.loadMedia(mediaRequest()));
        const qsizetype polls = states.size();
        // Waits until the last scripted poll has been asked: one interval per poll, plus a margin
        // for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(
            renderer.requestsFor("GetTransportInfo").size(), polls, polls * 200 + 1500);
        // Half an interval: enough for the last answer to be handled, too short for another poll
        // to add an emission.
        QTest::qWait(100);
        QCOMPARE(statuses(spy), expected);
        QCOMPARE(controller.isPolling(), pollingAfter);
        if (expected.last() == CastPlaybackStatus::error) {
            // A renderer that answers but does not play counts as having rejected the medium, in
            // contrast to one that no longer answers.
            QCOMPARE(last(spy).errorCode, std::optional(CastErrorCode::tvRejectedMedia));
            QVERIFY(logs.containsFragment(u"lumivane.DlnaCastController"_s, u"DLNA "_s));
        } else if (expected.last() == CastPlaybackStatus::idle) {
            QCOMPARE(last(spy).endReason, std::optional(CastEndReason::stoppedOnTv));
            QVERIFY(!last(spy).activeMediaId);
        } else if (toTheEnd) {
            // The position at the end is the last one polled, 55 seconds; it is not moved forward
            // to the full duration.
            QCOMPARE(last(spy).position, Micros(55s));
            QCOMPARE(last(spy).duration, Micros(60s));
        } else {
            QCOMPARE(last(spy).position, Micros(3s));
            QCOMPARE(last(spy).duration, Micros(60s));
        }
        if (!pollingAfter) {
            // No further tick once polling has ended.
            QTest::qWait(700);
            QCOMPARE(renderer.requestsFor("GetTransportInfo").size(), polls);
        }
        test::await(controller.disconnect());
    }

    // The first poll sets 7.25 s of 120 s. The second has no usable position and a zero duration,
    // and must leave both values as they were while still reporting the status.
    void unusableTimesKeepPositionAndDuration()
    {
        ScriptedRenderer renderer;
        renderer.scriptPoll({ { u"PLAYING"_s, u"OK"_s } },
            { { u"0:00:07.250"_s, u"0:02:00"_s }, { u"NOT_IMPLEMENTED"_s, u"0:00:00"_s } });
        DlnaCastController controller(rendererAt(renderer), fastTiming());
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.loadMedia(mediaRequest()));
        // Three emissions: buffering from the load, then one for each of the two polls.
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 3, 3000);
        const CastSessionState second = last(spy);
        QCOMPARE(second.status, CastPlaybackStatus::playing);
        QCOMPARE(second.position, Micros(7250ms));
        QCOMPARE(second.duration, Micros(120s));
        test::await(controller.disconnect());
    }

    // An answer that cannot be read says nothing about the renderer, so the poll is passed over:
    // no emission, no error, and polling goes on to the next one.
    void malformedPollAnswerSkipsTheTick()
    {
        ScriptedRenderer renderer;
        // In order: markup that is never closed, a success with an empty body, and a proper
        // answer.
        renderer.script("GetTransportInfo",
            { { 200, "<html><body>not soap" }, { 200 },
                ScriptedRenderer::ok(ScriptedRenderer::transportAnswer(u"PLAYING"_s, u"OK"_s)) });
        // Polls far enough apart that none follows the third before the checks.
        DlnaCastController::Timing timing = fastTiming();
        timing.pollInterval = 600ms;
        DlnaCastController controller(rendererAt(renderer), timing);
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.loadMedia(mediaRequest()));
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 4000);
        test::await(controller.disconnect());
        // The parentheses keep the commas inside the braces from being taken as separators of the
        // macro's arguments.
        QCOMPARE(statuses(spy),
            (QList<CastPlaybackStatus> {
                CastPlaybackStatus::buffering, CastPlaybackStatus::playing }));
        // Two emissions against three polls: the two unreadable answers left no trace in the
        // signal.
        QCOMPARE(renderer.requestsFor("GetTransportInfo").size(), 3);
    }

    // After the user has stopped, the state must stay idle, whether Stop itself fails or the
    // renderer goes on to report an error.
    void stopIgnoresErrorsReportedAfterwards()
    {
        ScriptedRenderer renderer;
        // If a poll were still sent after the stop, this answer would turn the idle state into an
        // error.
        renderer.scriptPoll(
            { { u"STOPPED"_s, u"ERROR_OCCURRED"_s } }, { { u"0:00:00"_s, u"0:00:00"_s } });
        renderer.script("Stop", { { 500 } });
        DlnaCastController controller(rendererAt(renderer), fastTiming());
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.loadMedia(mediaRequest()));
        test::await(controller.stop()); // the HTTP 500 is absorbed
        QVERIFY(!controller.isPolling());
        // Buffering from the load and idle from the stop. The count is checked again after the
        // wait to show that nothing followed.
        QTRY_COMPARE(spy.size(), 2);
        const CastSessionState idle = last(spy);
        QCOMPARE(idle.status, CastPlaybackStatus::idle);
        QVERIFY(!idle.activeMediaId);
        QCOMPARE(idle.duration, Micros(0));
        QTest::qWait(700);
        QCOMPARE(renderer.requestsFor("GetTransportInfo").size(), 0);
        QCOMPARE(spy.size(), 2);
    }

    // Separates two outcomes: a readable document that lacks the state, which is valid with no
    // value, and a document that cannot be read, which is refused.
    void pollAnswerParsing_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("state");
        // The prefix and its namespace are ignored, and the spaces around the value are trimmed.
        QTest::newRow("prefixed any namespace")
            << u"<a:r xmlns:a=\"x\"><b:CurrentTransportState xmlns:b=\"y\"> PLAYING "
               "</b:CurrentTransportState></a:r>"_s
            << true << u"PLAYING"_s;
        // A repeated element does not overwrite the value read first.
        QTest::newRow("first wins")
            << u"<r><CurrentTransportState>A</CurrentTransportState><CurrentTransportState>B"
               "</CurrentTransportState></r>"_s
            << true << u"A"_s;
        // A strict namespace-aware reader would reject prefixes that are never declared; here the
        // state must still be found.
        QTest::newRow("undeclared prefixes")
            << u"<s:Envelope><s:Body><u:GetTransportInfoResponse><u:CurrentTransportState>"
               "PAUSED_PLAYBACK</u:CurrentTransportState></u:GetTransportInfoResponse></s:Body>"
               "</s:Envelope>"_s
            << true << u"PAUSED_PLAYBACK"_s;
        QTest::newRow("missing") << u"<r/>"_s << true << QString();
        QTest::newRow("empty") << QString() << false << QString();
        QTest::newRow("html") << u"<html><body><p>500</body></html>"_s << false << QString();
        // The state was complete before the text broke off, but the root is never closed, so the
        // value must not be used.
        QTest::newRow("cut off") << u"<r><CurrentTransportState>PLAYING</CurrentTransportState>"_s
                                 << false << QString();
        // The entity would expand to 8 × 10 = 80 letters, a small amount, so it is the declaration
        // that gets the document refused and not the size of the result.
        QTest::newRow("entity expansion")
            << u"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
               "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]><r><CurrentTransportState>&b;"
               "</CurrentTransportState></r>"_s
            << false << QString();
        // All 5000 elements are closed properly, so the depth of nesting is the one reason to
        // refuse the document.
        QTest::newRow("deep") << (u"<a>"_s.repeated(5000) + u"</a>"_s.repeated(5000)) << false
                              << QString();
    }

    void pollAnswerParsing()
    {
        QFETCH(QString, xml);
        QFETCH(bool, valid);
        QFETCH(QString, state);
        // Both paths are checked against the row: reaching the end of the parse requires a valid
        // document, and landing in the handler requires an invalid one.
        try {
            const DlnaTransportInfo info = DlnaPollAnswer::parseTransportInfo(xml);
            QVERIFY(valid);
            QCOMPARE(info.currentTransportState.value_or(QString()), state);
            // An absent state must be an empty optional, not an optional that holds an empty
            // string; value_or above would hide the difference.
            QCOMPARE(info.currentTransportState.has_value(), !state.isEmpty());
        } catch (const FormatError&) {
            QVERIFY(!valid);
        }
    }

    // A subtitle is announced twice, as a second resource and as a caption element, and its
    // namespace is declared in the root for that purpose. The ampersand in its URL is escaped in
    // both places.
    void didlLiteAnnouncesAnSrtSubtitle()
    {
        const QString didl = DidlLiteBuilder::buildVideoMetadata(false, u"video/mp4"_s, u"Film"_s,
            u"http://h:8089/media/m1/video.mp4"_s, u"http://h:8089/subtitles/t&1.srt"_s);
        QCOMPARE(didl,
            u"<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
            "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
            "xmlns:sec=\"http://www.sec.co.kr/\"><item id=\"0\" parentID=\"-1\" "
            "restricted=\"1\"><dc:title>Film</dc:title><upnp:class>object.item.videoItem.movie"
            "</upnp:class><res protocolInfo=\"http-get:*:video/mp4:DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
            "DLNA.ORG_FLAGS=01700000000000000000000000000000\">http://h:8089/media/m1/video.mp4"
            "</res><res protocolInfo=\"http-get:*:text/srt:*\">http://h:8089/subtitles/t&amp;1.srt"
            "</res><sec:CaptionInfoEx sec:type=\"srt\">http://h:8089/subtitles/t&amp;1.srt"
            "</sec:CaptionInfoEx></item></DIDL-Lite>"_s);
    }

    // What the renderer is told about the medium: the live stream's flags for the live
    // stream, the file's otherwise, and the SubRip form of a subtitle only when the server
    // gave one.
    void loadAnnouncesTheMedium_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<bool>("isLiveStream");
        QTest::addColumn<std::optional<QString>>("subtitleUrl");
        QTest::addColumn<std::optional<QString>>("subtitleSrtUrl");
        QTest::addColumn<QString>("metadata");
        // Stops before the closing bracket of the root tag, so that a row can either close it or
        // add the caption namespace first.
        const QString head = u"<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                             "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\""_s;
        const QString item = u"<item id=\"0\" parentID=\"-1\" restricted=\"1\"><dc:title>Mon film"
                             "</dc:title><upnp:class>object.item.videoItem.movie</upnp:class>"_s;
        QTest::newRow("file") << u"http://10.0.0.2:8089/media/m1/video.mkv"_s
                              << u"video/x-matroska"_s << false << std::optional<QString>()
                              << std::optional<QString>()
                              << head + u'>' + item
                + u"<res protocolInfo=\"http-get:*:video/x-matroska:DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
                  "DLNA.ORG_FLAGS=01700000000000000000000000000000\">http://10.0.0.2:8089/media/"
                  "m1/video.mkv</res></item></DIDL-Lite>"_s;
        // Compared with the file row, the operation field goes from 01 to 00 and the conversion
        // field from 0 to 1.
        QTest::newRow("live stream")
            << u"http://10.0.0.2:8089/stream/ab12cd34/video.ts"_s << u"video/mp2t"_s << true
            << std::optional<QString>() << std::optional<QString>()
            << head + u'>' + item
                + u"<res protocolInfo=\"http-get:*:video/mp2t:DLNA.ORG_OP=00;DLNA.ORG_CI=1;"
                  "DLNA.ORG_FLAGS=01700000000000000000000000000000\">http://10.0.0.2:8089/stream/"
                  "ab12cd34/video.ts</res></item></DIDL-Lite>"_s;
        // The .srt address is the one announced; the .vtt address does not appear in the document.
        // The escaped space stays as %20.
        QTest::newRow("live stream with subtitle")
            << u"http://10.0.0.2:8089/stream/ab12cd34/video.ts"_s << u"video/mp2t"_s << true
            << std::optional(u"http://10.0.0.2:8089/subtitles/t%201.vtt"_s)
            << std::optional(u"http://10.0.0.2:8089/subtitles/t%201.srt"_s)
            << head + u" xmlns:sec=\"http://www.sec.co.kr/\">"_s + item
                + u"<res protocolInfo=\"http-get:*:video/mp2t:DLNA.ORG_OP=00;DLNA.ORG_CI=1;"
                  "DLNA.ORG_FLAGS=01700000000000000000000000000000\">http://10.0.0.2:8089/stream/"
                  "ab12cd34/video.ts</res><res protocolInfo=\"http-get:*:text/srt:*\">"
                  "http://10.0.0.2:8089/subtitles/t%201.srt</res><sec:CaptionInfoEx "
                  "sec:type=\"srt\">http://10.0.0.2:8089/subtitles/t%201.srt</sec:CaptionInfoEx>"
                  "</item></DIDL-Lite>"_s;
        // With no SubRip address the document is the same as for a file without a subtitle: no
        // second resource, no caption element and no extra namespace.
        QTest::newRow("subtitle without a SubRip form is left out")
            << u"http://10.0.0.2:8089/media/m1/video.mkv"_s << u"video/x-matroska"_s << false
            << std::optional(u"http://10.0.0.2:8089/other/t1.ass"_s) << std::optional<QString>()
            << head + u'>' + item
                + u"<res protocolInfo=\"http-get:*:video/x-matroska:DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
                  "DLNA.ORG_FLAGS=01700000000000000000000000000000\">http://10.0.0.2:8089/media/"
                  "m1/video.mkv</res></item></DIDL-Lite>"_s;
    }

    void loadAnnouncesTheMedium()
    {
        QFETCH(QString, url);
        QFETCH(QString, contentType);
        QFETCH(bool, isLiveStream);
        QFETCH(std::optional<QString>, subtitleUrl);
        QFETCH(std::optional<QString>, subtitleSrtUrl);
        QFETCH(QString, metadata);
        ScriptedRenderer renderer;
        DlnaCastController controller(rendererAt(renderer), fastTiming());
        CastMediaRequest request = mediaRequest(url);
        request.contentType = contentType;
        request.isLiveStream = isLiveStream;
        request.subtitleUrl = subtitleUrl;
        request.subtitleSrtUrl = subtitleSrtUrl;
        // Set for every row although no expected document contains it, so a label that found its
        // way into the metadata would fail the comparison.
        request.subtitleLabel = u"Français"_s;
        test::await(controller.loadMedia(request));
        const auto sets = renderer.requestsFor("SetAVTransportURI");
        QCOMPARE(sets.size(), 1);
        // The body is unescaped first, so the comparison covers the whole inner document and not
        // just fragments of it.
        QCOMPARE(sentMetadata(sets[0]), metadata);
        test::await(controller.disconnect());
    }

    // What a renderer receives is all the program sends: nothing a browser would add
    // (compression offers, languages), and a User-Agent that says who is asking.
    void soapRequestCarriesExactlyItsHeaders()
    {
        ScriptedRenderer renderer;
        DlnaCastController controller(rendererAt(renderer));
        test::await(controller.pause());
        QCOMPARE(renderer.requests().size(), 1);
        const ScriptedRequest& request = renderer.requests()[0];
        QCOMPARE(request.method, QByteArray("POST"));
        // The list is compared in order, so a header added, dropped or moved by the network layer
        // is noticed.
        QCOMPARE(request.headerNames(),
            (QList<QByteArray> { "Host", "Content-Type", "SOAPACTION", "Accept-Encoding",
                "User-Agent", "Content-Length", "Connection" }));
        QCOMPARE(
            request.header("Host"), QByteArray("127.0.0.1:" + QByteArray::number(renderer.port())));
        QCOMPARE(request.header("Content-Type"), QByteArray("text/xml; charset=\"utf-8\""));
        QCOMPARE(request.header("SOAPACTION"),
            QByteArray("\"urn:schemas-upnp-org:service:AVTransport:1#Pause\""));
        // "identity" asks for the body as it is, without compression.
        QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
        // A missing header becomes an empty text, which the pattern below refuses with a readable
        // message.
        const QByteArray userAgent = request.header("User-Agent").value_or(QByteArray());
        // Three parts separated by spaces: a name and version for the system, the UPnP version,
        // and the program with its own version. The system's version may consist of any characters
        // HTTP allows in a token.
        QVERIFY2(QRegularExpression(u"^[A-Za-z]+/[!#$%&'*+.^_`|~0-9A-Za-z-]+ UPnP/1\\.0 "
                                    "Lumivane/1\\.0\\.0$"_s)
                     .match(QString::fromLatin1(userAgent))
                     .hasMatch(),
            userAgent.constData());
        // Counts the bytes of the encoded body, which differ from the number of characters as soon
        // as a title has accents.
        QCOMPARE(request.header("Content-Length"), QByteArray::number(request.body.size()));
        QCOMPARE(request.header("Connection"), QByteArray("close"));
    }

    // The playing status comes from the accepted command itself; nothing was loaded, so no poll
    // could have supplied it.
    void playEmitsPlaying()
    {
        ScriptedRenderer renderer;
        DlnaCastController controller(rendererAt(renderer));
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.play());
        // value(0) yields an empty request when none has arrived, so the comparison fails cleanly
        // instead of reading past the end of the list.
        QCOMPARE(ScriptedRenderer::actionOf(renderer.requests().value(0)), QByteArray("Play"));
        QVERIFY(renderer.requests()[0].body.contains("<InstanceID>0</InstanceID><Speed>1</Speed>"));
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(last(spy).status, CastPlaybackStatus::playing);
    }

    // A control URL with a percent-escape, as a description gives it, reaches the renderer
    // in that very form.
    void percentEscapedControlUrlReachesTheRenderer()
    {
        // Goes through the same parser that discovery uses, so the path is checked from the
        // description to the request line.
        ScriptedRenderer renderer;
        const QString description
            = u"<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
              "<friendlyName>TV</friendlyName><serviceList><service><serviceType>"
              "urn:schemas-upnp-org:service:AVTransport:1</serviceType><controlURL>"
              "/Media%20Renderer/AVTransport/ctl</controlURL></service></serviceList></device>"
              "</root>"_s;
        // The control URL in the description is relative and is resolved against the address of
        // the description, which leads back to the scripted renderer.
        const auto receiver = SsdpDiscoverySource::parseUpnpDeviceDescription(
            description, QUrl(renderer.url(u"/desc.xml"_s)));
        QVERIFY(receiver);
        DlnaCastController controller(*receiver, fastTiming());
        QVERIFY(!failureOf(controller.loadMedia(mediaRequest())));
        QCOMPARE(renderer.requests().size(), 2);
        // Decoding the path would leave a raw space, and escaping it again would give "%2520"; the
        // renderer would know neither of them as its control address.
        QCOMPARE(renderer.requests()[0].path, QByteArray("/Media%20Renderer/AVTransport/ctl"));
        QCOMPARE(renderer.requests()[1].path, QByteArray("/Media%20Renderer/AVTransport/ctl"));
        test::await(controller.disconnect());
    }

    // A renderer that takes longer to answer a poll than the polls are apart: the polls that
    // are still in flight when polling ends (the medium finished, the renderer reported an
    // error, the user stopped) must not speak afterwards.
    void pollInFlightWhenPollingEndsEmitsNothing_data()
    {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("transportStatuses");
        QTest::addColumn<bool>("stopAfterPlaying");
        QTest::addColumn<QList<CastPlaybackStatus>>("expected");
        using S = CastPlaybackStatus;
        // The third PLAYING is the answer that must stay unheard: it arrives after the second has
        // already finished the cast.
        QTest::newRow("finished") << QStringList { u"PLAYING"_s, u"STOPPED"_s, u"PLAYING"_s }
                                  << QStringList { u"OK"_s, u"OK"_s, u"OK"_s } << false
                                  << QList<S> { S::buffering, S::playing, S::finished };
        // The same order with an error in the middle: the late PLAYING must not bring the session
        // back to life.
        QTest::newRow("error") << QStringList { u"PLAYING"_s, u"PLAYING"_s, u"PLAYING"_s }
                               << QStringList { u"OK"_s, u"ERROR_OCCURRED"_s, u"OK"_s } << false
                               << QList<S> { S::buffering, S::playing, S::error };
        // Here the user ends the polling, and the late answer carries an error that must not
        // replace the idle state.
        QTest::newRow("stop") << QStringList { u"PLAYING"_s, u"PLAYING"_s }
                              << QStringList { u"OK"_s, u"ERROR_OCCURRED"_s } << true
                              << QList<S> { S::buffering, S::playing, S::idle };
    }

    // Answers take 500 ms and polls are 200 ms apart, so several polls overlap. The first is asked
    // at about 200 ms and answered at about 700 ms, by which time the ones sent at 400 and 600 ms
    // are waiting.
    void pollInFlightWhenPollingEndsEmitsNothing()
    {
        QFETCH(QStringList, states);
        QFETCH(QStringList, transportStatuses);
        QFETCH(bool, stopAfterPlaying);
        QFETCH(QList<CastPlaybackStatus>, expected);
        ScriptedRenderer renderer;
        std::deque<ScriptedAnswer> transport;
        for (qsizetype i = 0; i < states.size(); ++i) {
            transport.push_back(ScriptedRenderer::ok(
                ScriptedRenderer::transportAnswer(states[i], transportStatuses[i]), 500));
        }
        renderer.script("GetTransportInfo", transport);
        DlnaCastController controller(rendererAt(renderer), fastTiming());
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.loadMedia(mediaRequest()));
        // Buffering from the load and the first answered poll. Later polls are already on their
        // way at this moment.
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 3000);
        QCOMPARE(last(spy).status, CastPlaybackStatus::playing);
        if (stopAfterPlaying) {
            // The second poll is on its way; its answer says ERROR_OCCURRED.
            QVERIFY(renderer.requestsFor("GetTransportInfo").size() >= 2);
            test::await(controller.stop());
        }
        // Every poll asked so far has had its answer by now.
        QTest::qWait(1200);
        QCOMPARE(statuses(spy), expected);
        QVERIFY(!controller.isPolling());
        // Guards the premise of the test: if the late poll had not been asked, the silence checked
        // above would prove nothing.
        QVERIFY2(renderer.requestsFor("GetTransportInfo").size() >= (stopAfterPlaying ? 2 : 3),
            "no poll was in flight when polling ended");
        test::await(controller.disconnect());
    }

    // A television switched off or gone from the network: once it has answered a poll since
    // the load, polls that find nobody for long enough end in tvUnreachable.
    void silentRendererIsReportedUnreachable_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("reported");
        QTest::newRow("switched off: connection refused") << u"refused"_s << true;
        QTest::newRow("off the network: no answer") << u"silent"_s << true;
        // The rule needs an answered poll since the load, so a renderer that never completed one
        // is not reported as gone.
        QTest::newRow("silent from the start") << u"never answered"_s << false;
        // One answer in three is enough, because each answered poll starts the period of silence
        // afresh.
        QTest::newRow("every third poll answered") << u"intermittent"_s << false;
    }

    void silentRendererIsReportedUnreachable()
    {
        QFETCH(QString, how);
        QFETCH(bool, reported);
        ScriptedRenderer renderer;
        const ScriptedAnswer playing
            = ScriptedRenderer::ok(ScriptedRenderer::transportAnswer(u"PLAYING"_s, u"OK"_s));
        const ScriptedAnswer silent { .hang = true };
        // Only the position request hangs here; the transport request is still answered. A poll
        // therefore counts as answered when both requests are.
        if (how == u"never answered") {
            renderer.script("GetPositionInfo", { silent });
        } else if (how == u"intermittent") {
            // One answer, then ten rounds of two silent ones and another answer: 31 in all. At one
            // poll per 200 ms the 2.5 seconds watched below use about a dozen.
            std::deque<ScriptedAnswer> answers { ScriptedRenderer::ok(
                ScriptedRenderer::positionAnswer(u"0:00:01"_s, u"0:10:00"_s)) };
            for (int i = 0; i < 10; ++i) {
                answers.push_back(silent);
                answers.push_back(silent);
                answers.push_back(answers.front());
            }
            renderer.script("GetPositionInfo", answers);
        }
        renderer.script("GetTransportInfo", { playing });
        DlnaCastController::Timing timing = fastTiming();
        // A hung request is given up after 300 ms, so several failed polls fit into the short time
        // the test observes.
        timing.soapTimeout = 300ms;
        // Only the rule under test can keep these quiet, not the time limit.
        if (!reported)
            timing.unreachableAfter = 0ms;
        test::LogCapture logs;
        DlnaCastController controller(rendererAt(renderer), timing);
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.loadMedia(mediaRequest()));
        // These rows need one successful poll first, which is what arms the rule; after that the
        // renderer is made to disappear.
        if (how == u"refused" || how == u"silent") {
            QTRY_VERIFY_WITH_TIMEOUT(spy.size() >= 2, 3000);
            QCOMPARE(last(spy).status, CastPlaybackStatus::playing);
            // Two ways to vanish: closing the server makes connections fail at once, while a
            // hanging position request makes each poll run into its time limit. Both must lead to
            // the same report.
            if (how == u"refused")
                renderer.switchOff();
            else
                renderer.script("GetPositionInfo", { silent });
        }
        QElapsedTimer sinceGone;
        sinceGone.start();
        if (!reported) {
            QTest::qWait(2500);
            QVERIFY(!statuses(spy).contains(CastPlaybackStatus::error));
            QVERIFY(controller.isPolling());
            test::await(controller.disconnect());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(last(spy).status == CastPlaybackStatus::error, 4000);
        // The silence may be counted from an answer received slightly before this clock started,
        // so 150 ms are allowed below the limit of 1500 ms.
        QVERIFY2(sinceGone.elapsed() >= 1350, qPrintable(QString::number(sinceGone.elapsed())));
        // Unreachable, not rejected: the medium was playing, and it is the television that stopped
        // answering.
        QCOMPARE(last(spy).errorCode, std::optional(CastErrorCode::tvUnreachable));
        QVERIFY(!controller.isPolling());
        QVERIFY(logs.containsFragment(u"lumivane.DlnaCastController"_s, u"DLNA injoignable"_s));
        // Polling has ended, so the number of requests must not grow during three further
        // intervals.
        const qsizetype polls = renderer.requestsFor("GetPositionInfo").size();
        QTest::qWait(700);
        QCOMPARE(renderer.requestsFor("GetPositionInfo").size(), polls);
    }

    // A live stream has no length: the previous item's must not stay, and "0:00:00" does
    // not count as one.
    void loadStartsWithUnknownDuration()
    {
        // Loads a file with a known length first, because a leftover duration can be seen only
        // when there was one before.
        ScriptedRenderer renderer;
        renderer.scriptPoll({ { u"PLAYING"_s, u"OK"_s } }, { { u"0:00:05"_s, u"0:02:00"_s } });
        DlnaCastController controller(rendererAt(renderer), fastTiming());
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.loadMedia(mediaRequest()));
        QTRY_COMPARE_WITH_TIMEOUT(controller.state().duration, Micros(120s), 3000);

        // Neither value is a usable length, one being zero and the other no time at all, while the
        // positions are valid and must still be taken over.
        renderer.scriptPoll({ { u"PLAYING"_s, u"OK"_s } },
            { { u"0:00:01"_s, u"0:00:00"_s }, { u"0:00:02"_s, u"NOT_IMPLEMENTED"_s } });
        // Drops the emissions of the first medium, so that the loop below judges those that belong
        // to the live stream.
        spy.clear();
        CastMediaRequest live = mediaRequest(u"http://10.0.0.2:8089/stream/ab12cd34/video.ts"_s);
        live.contentType = u"video/mp2t"_s;
        live.isLiveStream = true;
        test::await(controller.loadMedia(live));
        // Buffering from the load and two polls, so both forms of a missing length have been seen.
        QTRY_VERIFY_WITH_TIMEOUT(spy.size() >= 3, 3000);
        for (const auto& arguments : spy)
            QCOMPARE(arguments[0].value<CastSessionState>().duration, Micros(0));
        QCOMPARE(last(spy).position, Micros(2s));
        test::await(controller.disconnect());
    }

    // The prefixes u, dc and upnp are never declared, and the metadata is embedded as real
    // elements instead of escaped text. RelTime comes after that nested part, so the reader must
    // find its way out of it again.
    void positionAnswerToleratesUndeclaredPrefixes()
    {
        DlnaPositionInfo info;
        try {
            info = DlnaPollAnswer::parsePositionInfo(
                u"<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/"
                "envelope/\"><s:Body><u:GetPositionInfoResponse><Track>1</Track><TrackDuration>"
                "0:01:00</TrackDuration><TrackMetaData><DIDL-Lite><item><dc:title>Film</dc:title>"
                "<upnp:class>object.item.videoItem</upnp:class></item></DIDL-Lite></TrackMetaData>"
                "<RelTime>0:00:42</RelTime></u:GetPositionInfoResponse></s:Body></s:Envelope>"_s);
        } catch (const FormatError& e) {
            // Reports the parser's own message; an exception that escaped from the slot would say
            // less about the cause.
            QFAIL(e.what());
        }
        QCOMPARE(info.relTime, std::optional(u"0:00:42"_s));
        QCOMPARE(info.trackDuration, std::optional(u"0:01:00"_s));
    }
};

// Supplies the main function with an application object, which the event loop needs for sockets
// and timers. The generated file is included afterwards because the class with Q_OBJECT is
// declared in this source file and not in a header.
QTEST_MAIN(TestDlnaCastController)
#include "tst_dlna_cast_controller.moc"
