/*
 * Drives an AirPlay controller against a scripted receiver on the loopback and checks both ends:
 * the HTTP requests that arrive and the session states that come back. The usual path is to script
 * answers on the fake, build a controller for its port, shorten the time limits, await a command
 * such as `loadMedia`, then compare the recorded requests with the `stateChanged` records. The
 * fake has to listen before the controller is built, because the port is copied into the receiver
 * description. Loads that succeed start polling "/playback-info", so many tests wait for a number
 * of polls rather than for a time. Two tests run the receiver as a separate process and read its
 * report from standard output.
 */
#include "core/utils/transport_errors.h"
#include "features/cast_protocols/data/airplay/airplay_cast_controller.h"
#include "features/cast_protocols/data/cast_error_mapper.h"

#include "support/await.h"
#include "support/fake_airplay_receiver.h"
#include "support/log_capture.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Micros = std::chrono::microseconds;
using test::FakeAirPlayReceiver;
// Test tables and signal spies carry their values in QVariant, which has to know these types
// before `addColumn`, `QFETCH` or `value<>()` can use them.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(CastPlaybackStatus)
Q_DECLARE_METATYPE(CastErrorCode)
Q_DECLARE_METATYPE(QList<int>)

namespace {

// `mediaRequest` picks the content type from the URL's ending, so choosing between these two URLs
// is what makes a request a plain file or an HLS playlist.
const QString fileUrl = u"http://10.0.0.2:8089/media/m1/video.mp4"_s;
const QString hlsUrl = u"http://10.0.0.2:8089/hls/ab12cd34/index.m3u8"_s;

// The port is read at the time of the call, so the fake must already be listening. A description
// made earlier keeps that port even after the fake has gone away.
TvReceiver receiverAt(const FakeAirPlayReceiver& fake)
{
    return TvReceiver::make(u"Salon"_s, u"127.0.0.1"_s, fake.port(), CastProtocolType::airPlay);
}

// Real limits, except polling ten times faster so that sequences of answers play quickly.
AirPlayCastController::TimeLimits fastPolling()
{
    // Tests that need a shorter limit take this result and overwrite single fields, which leaves
    // the remaining limits at their defaults.
    AirPlayCastController::TimeLimits limits;
    limits.pollInterval = 100ms;
    return limits;
}

// No duration means that the length was not probed. No start position is ever set here, which is
// why the load bodies compared below end in "Start-Position: 0.0".
CastMediaRequest mediaRequest(const QString& url = fileUrl,
    std::optional<Micros> duration = std::nullopt, const QString& mediaId = u"m1"_s)
{
    CastMediaRequest request;
    request.mediaId = mediaId;
    request.url = url;
    request.title = u"Mon film"_s;
    request.contentType
        = url.endsWith(u".m3u8"_s) ? u"application/vnd.apple.mpegurl"_s : u"video/mp4"_s;
    request.duration = duration;
    return request;
}

// A spy keeps each emission as a list of variants, and the state is the signal's first argument.
// The index is not checked, so callers compare the spy's size first or loop within it.
CastSessionState recordAt(const QSignalSpy& spy, qsizetype index)
{
    return spy.at(index).at(0).value<CastSessionState>();
}

// The statuses the session saw, repeats folded: the polling re-emits the same status on
// every answer.
QList<CastPlaybackStatus> statusChanges(const QSignalSpy& spy)
{
    QList<CastPlaybackStatus> list;
    for (qsizetype i = 0; i < spy.size(); ++i) {
        const CastPlaybackStatus status = recordAt(spy, i).status;
        // Only neighbours are folded: buffering, playing, playing, paused, playing becomes
        // buffering, playing, paused, playing, so a return to an earlier status stays visible. The
        // empty check has to come first, as `last()` needs an element.
        if (list.isEmpty() || list.last() != status)
            list.append(status);
    }
    return list;
}

// Turns the outcome of a command into a value, so that one test can handle success and failure
// alike: null when the task completed, otherwise the exception it threw.
std::exception_ptr failureOf(QCoro::Task<> task)
{
    try {
        test::await(std::move(task), 15s);
    } catch (...) {
        // The pointer shares ownership of the exception, which therefore outlives the handler and
        // the task that threw it.
        return std::current_exception();
    }
    return nullptr;
}

// Rethrowing is how the exception behind the pointer can be looked at. The pointer must not be
// null, so callers verify it first.
QString castExceptionText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CastException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // An exception of some other type yields a null string, which matches none of the expected
        // texts and so fails the comparison.
        return {};
    }
}

// Counts polls as they reach the fake, so a poll that is left hanging counts as well. This makes
// it usable to wait until a hung poll is under way.
qsizetype infoPolls(const FakeAirPlayReceiver& fake)
{
    return fake.requestsFor("/playback-info").size();
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in `_data` fills the table for
// the slot of the same name, which then runs once per row with a fake and a controller of its own.
class TestAirPlayCastController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Failed polls are absorbed: their reason is logged at debug level only.
    void initTestCase()
    {
        // Qt Test calls this slot once before the first test, so the rule is in force for each
        // `LogCapture` used below.
        QLoggingCategory::setFilterRules(u"lumivane.AirPlayCastController.debug=true"_s);
    }

    // "Start-Position" is a part of the length: only a start in a medium of known length can be
    // sent (the session seeks once playing otherwise), and never the very end.
    void startPositionIsAPartOfTheLength_data()
    {
        // The -1 marker never reaches the request, whereas the -5 of the last row does: it is a
        // real start that lies before the medium.
        QTest::addColumn<qint64>("startMs"); // -1: none
        QTest::addColumn<qint64>("lengthMs"); // -1: unknown
        QTest::addColumn<double>("fraction");
        QTest::addColumn<bool>("loadsThere");
        QTest::newRow("from the start") << qint64(-1) << qint64(600'000) << 0.0 << false;
        // 42,000 ms / 600,000 ms = 0.07.
        QTest::newRow("42 s of 10 min") << qint64(42'000) << qint64(600'000) << 0.07 << true;
        QTest::newRow("unknown length") << qint64(42'000) << qint64(-1) << 0.0 << false;
        QTest::newRow("zero length") << qint64(42'000) << qint64(0) << 0.0 << false;
        // 600,000 / 600,000 would be 1.0, the very end, so the result is held at 0.999999. The
        // start still counts as one that can be sent.
        QTest::newRow("at the end") << qint64(600'000) << qint64(600'000) << 0.999999 << true;
        // A negative start is raised to 0.0 but the load still counts as starting there. The first
        // row gives the same fraction with the opposite answer, because it asked for no start at
        // all.
        QTest::newRow("before the start") << qint64(-5) << qint64(600'000) << 0.0 << true;
    }
    void startPositionIsAPartOfTheLength()
    {
        QFETCH(qint64, startMs);
        QFETCH(qint64, lengthMs);
        QFETCH(double, fraction);
        QFETCH(bool, loadsThere);
        CastMediaRequest request;
        if (startMs != -1)
            request.startPosition = std::chrono::milliseconds(startMs);
        // Zero passes this test, so the "zero length" row carries a duration of 0, while -1 leaves
        // the duration unset. Both must avoid a division by the length.
        if (lengthMs >= 0)
            request.duration = std::chrono::milliseconds(lengthMs);
        AirPlayCastController controller(
            TvReceiver::make(u"Apple TV"_s, u"127.0.0.1"_s, 7000, CastProtocolType::airPlay));
        // QCOMPARE allows doubles a tiny relative difference, so 0.07 need not match to the last
        // bit, yet 0.999999 is still told apart from 1.
        QCOMPARE(AirPlayCastController::_startFraction(request), fraction);
        QCOMPARE(controller.loadsAtStartPosition(request), loadsThere);
    }

    void extractsPlistNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<double>>("expected");
        // A table cell must have exactly the type of its column, so the empty value is a typed
        // optional and not a bare `std::nullopt`.
        const std::optional<double> none;
        QTest::newRow("real") << u"<key>position</key><real>12.5</real>"_s << u"position"_s
                              << std::optional(12.5);
        QTest::newRow("integer") << u"<key>duration</key><integer>60</integer>"_s << u"duration"_s
                                 << std::optional(60.0);
        QTest::newRow("whitespace and line breaks")
            << u"<dict>\n\t<key>rate</key>\n\t  <real>1</real>\n</dict>"_s << u"rate"_s
            << std::optional(1.0);
        QTest::newRow("negative") << u"<key>rate</key><real>-2.0</real>"_s << u"rate"_s
                                  << std::optional(-2.0);
        // The nested range has a "duration" key too. The outer one stands first in the text, so
        // 1801 is returned and not 51.5.
        QTest::newRow("first occurrence wins")
            << u"<key>duration</key><real>1801</real><key>loadedTimeRanges</key><array><dict>"
               "<key>duration</key><real>51.5</real></dict></array>"_s
            << u"duration"_s << std::optional(1801.0);
        QTest::newRow("missing key") << u"<key>rate</key><real>1</real>"_s << u"position"_s << none;
        // The key has to match up to its closing tag: "position" is only the beginning of
        // "positionOffset" and must not pick up its 3.
        QTest::newRow("longer key is another key")
            << u"<key>positionOffset</key><real>3</real>"_s << u"position"_s << none;
        QTest::newRow("keys are case-sensitive")
            << u"<key>Position</key><real>3</real>"_s << u"position"_s << none;
        QTest::newRow("string element")
            << u"<key>rate</key><string>1</string>"_s << u"rate"_s << none;
        // This row and the next three hold things that look like numbers at first. None may yield
        // a partial value, such as 1.2 out of "1.2.3" or 1 out of "1e3".
        QTest::newRow("two points") << u"<key>rate</key><real>1.2.3</real>"_s << u"rate"_s << none;
        QTest::newRow("lone minus") << u"<key>rate</key><real>-</real>"_s << u"rate"_s << none;
        QTest::newRow("exponent") << u"<key>rate</key><real>1e3</real>"_s << u"rate"_s << none;
        QTest::newRow("unterminated") << u"<key>rate</key><real>1"_s << u"rate"_s << none;
        // 400 nines exceed the largest double, about 1.8e308. The conversion would give infinity,
        // which is no usable position or rate, so the result is empty.
        QTest::newRow("overflows to infinity")
            << (u"<key>rate</key><real>"_s + QString(400, u'9') + u"</real>"_s) << u"rate"_s
            << none;
        QTest::newRow("key is text, not a pattern")
            << u"<key>ra.e</key><real>4</real><key>rate</key><real>5</real>"_s << u"ra.e"_s
            << std::optional(4.0);
        // The padding alone fills the scanned length, so the key, though well formed, starts just
        // past it and is not found.
        QTest::newRow("beyond the scanned length")
            << (QString(AirPlayCastController::maxPlistChars, u' ')
                   + u"<key>rate</key><real>1</real>"_s)
            << u"rate"_s << none;
        QTest::newRow("empty") << QString() << u"rate"_s << none;
    }

    void extractsPlistNumbers()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(std::optional<double>, expected);
        QCOMPARE(AirPlayCastController::_extractPlistReal(text, key), expected);
    }

    // Every request, byte for byte where the receiver reads it.
    void sendsEachRequestAsReceiversExpect()
    {
        FakeAirPlayReceiver fake;
        QVERIFY(fake.listen());
        // A step reads "position,duration,rate" in seconds. The last answer of a script is
        // repeated, so this single step serves all the polls of the test.
        fake.script("/playback-info", FakeAirPlayReceiver::answersFromSteps({ u"1,60,1"_s }));
        AirPlayCastController controller(receiverAt(fake));
        controller.setTimeLimits(fastPolling());
        QCOMPARE(controller._baseUrl(), u"http://127.0.0.1:%1"_s.arg(fake.port()));

        test::await(controller.loadMedia(mediaRequest()));
        // Waiting for a poll before the next command puts "/playback-info" second in the list of
        // requests, where the expected list has it.
        QTRY_VERIFY(infoPolls(fake) >= 1);
        test::await(controller.play());
        test::await(controller.pause());
        test::await(controller.seek(83250ms));
        // 1,999,999 µs must be sent as 1.999: the position is cut to milliseconds, since rounding
        // would give 2.000 and land after the point asked for.
        test::await(controller.seek(Micros(1999999)));
        // 1.5 is above the volume range and is brought down to 1.0. The call changes the
        // controller's own state only, so the expected list has no request for it.
        test::await(controller.setVolume(1.5));
        test::await(controller.stop());

        struct Expected
        {
            QByteArray method;
            QByteArray target;
            // An optional tells a missing header from an empty one: only "/play" may carry a
            // content type.
            std::optional<QByteArray> contentType;
            QByteArray body;
        };
        // The lines end in a bare line feed, the last one included. A carriage return or a missing
        // final break would fail the comparison.
        const QByteArray loadBody
            = "Content-Location: " + fileUrl.toUtf8() + "\nStart-Position: 0.0\n";
        const QList<Expected> expected {
            { "POST", "/play", QByteArray("text/parameters; charset=utf-8"), loadBody },
            { "GET", "/playback-info", std::nullopt, {} },
            { "POST", "/rate?value=1.000000", std::nullopt, {} },
            { "POST", "/rate?value=0.000000", std::nullopt, {} },
            { "POST", "/scrub?position=83.250", std::nullopt, {} },
            { "POST", "/scrub?position=1.999", std::nullopt, {} },
            { "POST", "/stop", std::nullopt, {} },
        };
        // "/play" enters while the list is empty. The first poll then finds one entry and is kept
        // as the second; later polls find two or more and are left out.
        QList<FakeAirPlayReceiver::Request> requests;
        for (const auto& request : fake.requests()) {
            // Polls in between depend on timing; the first one stands for all.
            if (request.path() != "/playback-info" || requests.size() == 1)
                requests.append(request);
        }
        // The sizes are compared first because the loop indexes both lists with the same counter.
        QCOMPARE(requests.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const auto& request = requests[i];
            QCOMPARE(request.method, expected[i].method);
            QCOMPARE(request.target, expected[i].target);
            QCOMPARE(request.header("Content-Type"), expected[i].contentType);
            QCOMPARE(request.header("User-Agent"), std::optional(QByteArray("MediaControl/1.0")));
            QCOMPARE(request.body, expected[i].body);
            // Beyond the HTTP layer's own connection headers, only what the receiver reads.
            QList<QByteArray> names = request.headerNames();
            // These names are removed from the list before it is compared, so their presence or
            // absence makes no difference. A further header not named here would fail the test.
            names.removeIf([](const QByteArray& name) {
                return name == "host" || name == "connection" || name == "accept-encoding"
                    || name == "accept-language";
            });
            // The lists are compared in order, so the names are appended in the order in which the
            // request is expected to carry them.
            QList<QByteArray> expectedNames { "user-agent" };
            if (expected[i].contentType)
                expectedNames.append("content-type");
            // A POST without a body still has to state its length: for "/rate", "/scrub" and
            // "/stop" the expected header is "Content-Length: 0".
            if (request.method == "POST") {
                expectedNames.append("content-length");
                QCOMPARE(request.header("Content-Length"),
                    std::optional(QByteArray::number(expected[i].body.size())));
            }
            QCOMPARE(names, expectedNames);
        }
        // Polls and commands alike went over the connection that sent "/play".
        QCOMPARE(fake.connectionsAccepted(), 1);
        QCOMPARE(controller.state().volume, 1.0); // and nothing was sent for it
        QCOMPARE(controller.state().status, CastPlaybackStatus::idle);
        QVERIFY(!controller.state().activeMediaId);
    }

    // The receiver plays for as long as the connection that sent "/play" is open: every
    // request goes on it while the receiver keeps it, and a new one is opened when it is gone,
    // once more for a request whose reused connection closed before any answer.
    void connectionIsKeptWhileTheReceiverKeepsIt_data()
    {
        QTest::addColumn<QString>("rateAnswer");
        QTest::addColumn<bool>("scrubClosesFirst");
        // The connection each request came on: "/play", "/rate", then every "/scrub".
        QTest::addColumn<QList<int>>("connections");
        // Connections are numbered from 0 in the order the fake accepts them, so three zeros mean
        // that a single connection served all three requests.
        QTest::newRow("kept") << QString() << false << QList<int> { 0, 0, 0 };
        QTest::newRow("receiver says Connection: close")
            << u"close-header"_s << false << QList<int> { 0, 0, 1 };
        QTest::newRow("receiver drops the idle connection")
            << u"close-after"_s << false << QList<int> { 0, 0, 1 };
        // The seek reaches the fake twice: on connection 0, which closes without an answer, and
        // again on connection 1. This gives four entries instead of three.
        QTest::newRow("receiver drops it as the next request comes")
            << QString() << true << QList<int> { 0, 0, 0, 1 };
    }

    void connectionIsKeptWhileTheReceiverKeepsIt()
    {
        QFETCH(QString, rateAnswer);
        QFETCH(bool, scrubClosesFirst);
        QFETCH(QList<int>, connections);
        FakeAirPlayReceiver fake;
        QVERIFY(fake.listen());
        // Both non-empty values close the connection after the answer. Only "close-header" also
        // announces it, so the rows cover a close the client is told of and one it has to notice.
        fake.script("/rate",
            { { .extraHeaders = rateAnswer == u"close-header" ? QByteArray("Connection: close\r\n")
                                                              : QByteArray(),
                .closeAfter = !rateAnswer.isEmpty() } });
        // The first "/scrub" is cut off without an answer; the empty second entry is an ordinary
        // answer for the repeated request.
        if (scrubClosesFirst)
            fake.script("/scrub", { { .close = true }, {} });
        AirPlayCastController controller(receiverAt(fake));
        auto limits = fastPolling();
        // With an hour between polls, none can slip in among the commands and change the list of
        // connections.
        limits.pollInterval = 1h;
        controller.setTimeLimits(limits);
        test::await(controller.loadMedia(mediaRequest()));
        test::await(controller.play());
        // A close that comes right after an answer has its moment to arrive.
        QTest::qWait(50);
        test::await(controller.seek(10s));
        // No poll has reported a position here, so the 10 s can only come from the seek itself:
        // the controller takes over the target once the command succeeds.
        QCOMPARE(controller.state().position, Micros(10s));
        QList<int> seen;
        for (const auto& request : fake.requests())
            seen.append(request.connection);
        QCOMPARE(seen, connections);
        // Numbering starts at 0, so the last connection's number plus one is how many were opened.
        // A larger count would mean a connection that carried no request.
        QCOMPARE(fake.connectionsAccepted(), connections.last() + 1);
        test::await(controller.disconnect());
    }

    // One request at a time on the connection: a command behind a hung poll goes once the
    // poll has timed out (on a new connection), or fails when its own limit comes first, and
    // is then never sent.
    void commandWaitsItsTurnBehindAHungPoll_data()
    {
        QTest::addColumn<int>("commandLimitMs");
        QTest::addColumn<bool>("commandSent");
        // 2000 ms outlasts the 400 ms that the hung poll may take, so the command still has time
        // left when its turn comes.
        QTest::newRow("its turn comes in time") << 2000 << true;
        // 150 ms is over while the poll still holds the connection, so the command gives up in the
        // queue.
        QTest::newRow("its limit comes first") << 150 << false;
    }

    void commandWaitsItsTurnBehindAHungPoll()
    {
        QFETCH(int, commandLimitMs);
        QFETCH(bool, commandSent);
        FakeAirPlayReceiver fake;
        QVERIFY(fake.listen());
        // Only the first poll hangs. The second answer is repeated from then on, and its position
        // of 10 s is the sign that polling has recovered.
        fake.script(
            "/playback-info", FakeAirPlayReceiver::answersFromSteps({ u"hang"_s, u"10,60,1"_s }));
        AirPlayCastController controller(receiverAt(fake));
        auto limits = fastPolling();
        limits.pollInterval = 50ms;
        limits.status = 400ms;
        limits.command = std::chrono::milliseconds(commandLimitMs);
        controller.setTimeLimits(limits);
        test::await(controller.loadMedia(mediaRequest()));
        // The command must be issued after the hung poll has reached the receiver; otherwise it
        // could go out ahead of it and would not wait at all.
        QTRY_COMPARE(infoPolls(fake), 1);
        QElapsedTimer elapsed;
        elapsed.start();
        const auto error = failureOf(controller.play());
        if (commandSent) {
            QVERIFY(!error);
            // The poll's 400 ms began shortly before this clock did, so the wait is somewhat
            // shorter than that. 250 ms leaves room for it and still shows that the command did
            // not go straight out.
            QVERIFY2(elapsed.elapsed() >= 250, qPrintable(QString::number(elapsed.elapsed())));
            QCOMPARE(fake.requestsFor("/rate").size(), 1);
            // The timed-out poll takes connection 0 with it, so the command arrives on connection
            // 1.
            QCOMPARE(fake.requestsFor("/rate")[0].connection, 1);
        } else {
            QCOMPARE(CastErrorMapper::fromException(error), CastErrorCode::tvTimeout);
            // Less than 380 ms is below the poll's own 400 ms, so the failure came from the
            // command's 150 ms limit and not from the end of the poll.
            QVERIFY2(elapsed.elapsed() < 380, qPrintable(QString::number(elapsed.elapsed())));
        }
        // The polls queued meanwhile go on once the hung one is given up.
        QTRY_COMPARE_WITH_TIMEOUT(controller.state().position, Micros(10s), 3000);
        // Checked only after polling has resumed, since a command that had stayed in the queue
        // would have been sent by then.
        QCOMPARE(fake.requestsFor("/rate").size(), commandSent ? 1 : 0);
        test::await(controller.disconnect());
    }

    // The parameters are lines: a line break inside the URL must not add one.
    void lineBreakInUrlCannotAddAParameter()
    {
        FakeAirPlayReceiver fake;
        QVERIFY(fake.listen());
        AirPlayCastController controller(receiverAt(fake));
        test::await(controller.loadMedia(
            mediaRequest(u"http://10.0.0.2:8089/media/m1/vid\r\nStart-Position: 99\n.mp4"_s)));
        // Carriage return and line feed become %0D and %0A, while the space is left as it is, so
        // the body keeps exactly two lines. `value(0)` gives an empty request if none arrived,
        // which fails the comparison instead of reading past the end.
        QCOMPARE(fake.requests().value(0).body,
            QByteArray("Content-Location: http://10.0.0.2:8089/media/m1/vid%0D%0AStart-Position: "
                       "99%0A.mp4\nStart-Position: 0.0\n"));
        test::await(controller.disconnect());
    }

    void loadRefusalsMapToCodes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("extraHeaders");
        QTest::addColumn<CastErrorCode>("code");
        QTest::addColumn<QString>("text");
        // 401 and 403 both ask for pairing and get a code of their own; the other statuses in this
        // table count as a refusal of the medium. The text is compared in full, so its wording is
        // fixed here as well.
        QTest::newRow("401 with a digest challenge")
            << 401 << QByteArray("WWW-Authenticate: Digest realm=\"AirPlay\", nonce=\"abc\"\r\n")
            << CastErrorCode::airPlayPinRequired
            << u"CastException(airPlayPinRequired: AirPlay /play HTTP 401 (pairing required))"_s;
        QTest::newRow("403") << 403 << QByteArray() << CastErrorCode::airPlayPinRequired
                             << u"CastException(airPlayPinRequired: AirPlay /play HTTP 403 "
                                "(pairing required))"_s;
        QTest::newRow("500") << 500 << QByteArray() << CastErrorCode::tvRejectedMedia
                             << u"CastException(tvRejectedMedia: AirPlay /play HTTP 500)"_s;
        QTest::newRow("404") << 404 << QByteArray() << CastErrorCode::tvRejectedMedia
                             << u"CastException(tvRejectedMedia: AirPlay /play HTTP 404)"_s;
        // Following the redirect would bring a second request to the fake, which the request count
        // at the end of the test rules out.
        QTest::newRow("redirect is a refusal, not followed")
            << 302 << QByteArray("Location: /play-elsewhere\r\n") << CastErrorCode::tvRejectedMedia
            << u"CastException(tvRejectedMedia: AirPlay /play HTTP 302)"_s;
    }

    void loadRefusalsMapToCodes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, extraHeaders);
        QFETCH(CastErrorCode, code);
        QFETCH(QString, text);
        FakeAirPlayReceiver fake;
        QVERIFY(fake.listen());
        fake.script("/play", { { .status = status, .extraHeaders = extraHeaders } });
        AirPlayCastController controller(receiverAt(fake));
        controller.setTimeLimits(fastPolling());
        // The spy is attached before the load, because buffering is reported while the load is
        // still running.
        QSignalSpy spy(&controller, &CastController::stateChanged);
        const auto error = failureOf(controller.loadMedia(mediaRequest()));
        QVERIFY(error);
        QCOMPARE(CastErrorMapper::fromException(error), code);
        QCOMPARE(castExceptionText(error), text);
        QVERIFY(!controller.isPolling());
        // A refused load reports buffering and nothing after it: the failure reaches the caller as
        // the exception and not as an error state.
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(recordAt(spy, 0).status, CastPlaybackStatus::buffering);
        QCOMPARE(recordAt(spy, 0).activeMediaId, std::optional(u"m1"_s));
        // 300 ms is three poll intervals, long enough for a poll started by mistake to show up.
        QTest::qWait(300);
        QCOMPARE(fake.requests().size(), 1); // no poll, no second /play
        QCOMPARE(spy.size(), 1);
    }

    void loadTransportFailuresMapToCodes_data()
    {
        QTest::addColumn<QString>("receiverBehaviour");
        QTest::addColumn<CastErrorCode>("code");
        QTest::newRow("never answers") << u"hang"_s << CastErrorCode::tvTimeout;
        QTest::newRow("closes without answering") << u"close"_s << CastErrorCode::tvUnreachable;
        QTest::newRow("nobody listens") << u"refuse"_s << CastErrorCode::tvUnreachable;
        QTest::newRow("answer beyond the size limit")
            << u"oversized"_s << CastErrorCode::tvUnreachable;
    }

    void loadTransportFailuresMapToCodes()
    {
        QFETCH(QString, receiverBehaviour);
        QFETCH(CastErrorCode, code);
        FakeAirPlayReceiver fake;
        QVERIFY(fake.listen());
        // One answer covers all rows. For "refuse" it stays an ordinary answer that is never
        // given, since the fake is gone before the load.
        fake.script("/play",
            { { .body = receiverBehaviour == u"oversized"
                    ? QByteArray(AirPlayCastController::maxAnswerBytes + 1, 'x')
                    : QByteArray(),
                .hang = receiverBehaviour == u"hang",
                .close = receiverBehaviour == u"close" } });
        // The description is made while the fake still listens, so for "refuse" it names a port on
        // which nobody listens any more.
        const TvReceiver receiver = receiverAt(fake);
        if (receiverBehaviour == u"refuse")
            fake.goAway();
        AirPlayCastController controller(receiver);
        auto limits = fastPolling();
        // Only the hanging row should run into this limit; it keeps that row short.
        limits.load = 400ms;
        controller.setTimeLimits(limits);
        QElapsedTimer elapsed;
        elapsed.start();
        const auto error = failureOf(controller.loadMedia(mediaRequest()));
        QCOMPARE(CastErrorMapper::fromException(error), code);
        // The elapsed time shows that the full 400 ms were waited for, with 40 ms of slack for
        // timers, and that the timeout was not reported early.
        if (code == CastErrorCode::tvTimeout)
            QVERIFY2(elapsed.elapsed() >= 360, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(elapsed.elapsed() < 3000);
        QVERIFY(!controller.isPolling());
    }

    // A hostile receiver answers a status request with a body that never ends, in each
    // framing HTTP has. The answer is cut at the cap as it arrives, the connection dropped, and
    // the next poll, on a connection of its own, is read as usual.
    void endlessAnswerIsCutAtTheCap_data()
    {
        QTest::addColumn<QString>("framing");
        QTest::newRow("Content-Length 2 GiB") << u"length"_s;
        QTest::newRow("chunks without end") << u"chunked"_s;
        QTest::newRow("no length, never closed") << u"close"_s;
    }
    void endlessAnswerIsCutAtTheCap()
    {
        QFETCH(QString, framing);
        // A process of its own, so that it writes as fast as the connection takes it.
        QProcess peer;
        // The script gives the first poll an endless answer in the chosen framing, and later polls
        // position 10 of 60 s at rate 1.
        peer.start(QStringLiteral(LUMIVANE_FAKE_AIRPLAY_RECEIVER_PATH),
            { u"--address"_s, u"127.0.0.1"_s, u"--info"_s,
                u"endless:"_s + framing + u";10,60,1"_s });
        QVERIFY(peer.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(peer.canReadLine(), 5000);
        // The first line reads "LISTENING " and the port. The prefix is ten characters long, hence
        // `mid(10)` below.
        const QByteArray listening = peer.readLine().trimmed();
        QVERIFY2(listening.startsWith("LISTENING "), listening.constData());
        AirPlayCastController controller(TvReceiver::make(
            u"Salon"_s, u"127.0.0.1"_s, listening.mid(10).toInt(), CastProtocolType::airPlay));
        controller.setTimeLimits(fastPolling());
        // Capture starts before the load, so the message of the very first poll, the one that is
        // cut off, cannot be missed.
        test::LogCapture logs;
        test::await(controller.loadMedia(mediaRequest()));

        QByteArray output;
        // The macro evaluates its condition again and again, and each read empties the pipe, so
        // the pieces are added up in `output`. Both signs are needed: the receiver noticed the
        // cut, and the next poll delivered 10 s.
        QTRY_VERIFY_WITH_TIMEOUT((output += peer.readAllStandardOutput()).contains("\nCUT ")
                && controller.state().position == 10s,
            10000);
        QVERIFY(logs.containsFragment(u"lumivane.AirPlayCastController"_s,
            u"AirPlay GET /playback-info : réponse trop grande"_s));
        QCOMPARE(controller.state().status, CastPlaybackStatus::playing);
        test::await(controller.disconnect());
        peer.terminate();
        QVERIFY(peer.waitForFinished(5000));
        // Lines written between the last read and the exit are picked up here, so that the count
        // of cuts covers the whole run.
        output += peer.readAllStandardOutput();

        QList<QJsonObject> requests;
        // -1 stands for "no CUT line seen" and fails the lower bound checked below.
        qint64 sent = -1;
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("CUT "))
                sent = line.mid(4).toLongLong();
            else if (line.startsWith('{'))
                requests.append(QJsonDocument::fromJson(line).object());
        }
        // What the receiver got to write is the cap plus what the kernels buffer on the way;
        // a client that read on would have taken the whole 256 MiB.
        QVERIFY2(sent >= 0 && sent < 16 * 1024 * 1024, qPrintable(QString::number(sent)));
        // A second cut would mean that a later poll had been answered without end too, or that the
        // same one was reported twice.
        QCOMPARE(output.count("\nCUT "), 1);
        // "/play" and the endless poll shared the connection; the next poll had a new one.
        QVERIFY(requests.size() >= 3);
        QCOMPARE(requests[0][u"target"_s].toString(), u"/play"_s);
        QCOMPARE(requests[1][u"connection"_s].toInt(), requests[0][u"connection"_s].toInt());
        QVERIFY(requests[2][u"connection"_s].toInt() != requests[1][u"connection"_s].toInt());
    }

    void ipv6ReceiverIsReached()
    {
        FakeAirPlayReceiver fake;
        if (!fake.listen(QHostAddress::LocalHostIPv6))
            QSKIP("no IPv6 loopback here");
        AirPlayCastController controller(
            TvReceiver::make(u"Salon"_s, u"::1"_s, fake.port(), CastProtocolType::airPlay));
        // The receiver is given by its bare address, and the URL needs the brackets: without them
        // the address's own colons could not be told from the one before the port.
        QCOMPARE(controller._baseUrl(), u"http://[::1]:%1"_s.arg(fake.port()));
        test::await(controller.loadMedia(mediaRequest()));
        QCOMPARE(fake.requestsFor("/play").size(), 1);
        test::await(controller.disconnect());
    }

    // The load's answer is slow; meanwhile the user stops. The load must then neither report
    // playing nor start polling.
    void stopWinsOverALoadInFlight()
    {
        FakeAirPlayReceiver fake;
        QVERIFY(fake.listen());
        // The delay keeps the load open for 300 ms, the window in which the stop is issued.
        fake.script("/play", { { .delayMs = 300 } });
        fake.script("/stop", { { .status = 500 } });
        AirPlayCastController controller(receiverAt(fake));
        controller.setTimeLimits(fastPolling());
        QSignalSpy spy(&controller, &CastController::stateChanged);
        QCoro::Task<> load = controller.loadMedia(mediaRequest());
        // Once the fake has the request, the load is truly under way; stopping earlier would test
        // a load that was never sent.
        QTRY_COMPARE(fake.requests().size(), 1);
        test::await(controller.stop()); // its HTTP 500 is absorbed
        // The overtaken load ends without an exception, as the await would rethrow one and fail
        // the test.
        test::await(std::move(load));
        QTest::qWait(300);
        QVERIFY(!controller.isPolling());
        QCOMPARE(infoPolls(fake), 0);
        // A load that went on after the stop would add a "playing" here, even if it started no
        // polls.
        QCOMPARE(statusChanges(spy),
            (QList<CastPlaybackStatus> {
                CastPlaybackStatus::buffering, CastPlaybackStatus::idle }));
        const CastSessionState idle = controller.state();
        QVERIFY(!idle.activeMediaId && !idle.activeMediaTitle);
        QCOMPARE(idle.position, Micros(0));
        QCOMPARE(idle.duration, Micros(0));
    }

    // The session leaves the receiver (disconnect) while the load's answer is slow: the load
    // must not then start polling a receiver nobody follows any more.
    void disconnectWinsOverALoadInFlight()
    {
        FakeAirPlayReceiver fake;
        QVERIFY(fake.listen());
        fake.script("/play", { { .delayMs = 300 } });
        AirPlayCastController controller(receiverAt(fake));
        controller.setTimeLimits(fastPolling());
        QCoro::Task<> load = controller.loadMedia(mediaRequest());
        QTRY_COMPARE(fake.requests().size(), 1);
        // The receiver still answers the load with success later on, so only the disconnect can be
        // what keeps polling from starting.
        test::await(controller.disconnect());
        test::await(std::move(load));
        QTest::qWait(300);
        QVERIFY(!controller.isPolling());
        QCOMPARE(infoPolls(fake), 0);
    }

    // The session may drop a controller while its load waits on a hung receiver.
    void destroyingTheControllerEndsItsPendingLoad()
    {
        FakeAirPlayReceiver fake;
        QVERIFY(fake.listen());
        fake.script("/play", { { .hang = true } });
        // Held by pointer so that the test can destroy it while the task, which is a separate
        // object, lives on and can still be awaited.
        auto controller = std::make_unique<AirPlayCastController>(receiverAt(fake));
        QCoro::Task<> load = controller->loadMedia(mediaRequest());
        QTRY_COMPARE(fake.requests().size(), 1);
        controller.reset();
        // The waiting load must be resumed with an error by the destruction. If it were simply
        // abandoned, the caller would wait forever; the 2 s bound makes that show.
        QVERIFY_THROWS_EXCEPTION(StateError, test::await(std::move(load), 2s));
    }

    // Each row: the medium (file or growing HLS playlist, with or without its probed length)
    // and the "/playback-info" answers in turn (FakeAirPlayReceiver::answerFromStep, "P,D,R"
    // in seconds); then what the session saw.
    void pollingFollowsTheReceiver_data()
    {
        QTest::addColumn<bool>("hls");
        QTest::addColumn<std::optional<double>>("probed");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<CastPlaybackStatus>>("expected");
        // Position and duration are those left in the state once the steps have played, in seconds
        // like the steps themselves.
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("duration");
        using S = CastPlaybackStatus;
        const std::optional<double> unknown;
        // "Playing" comes from the accepted load and not from a poll: the row "no rate keeps the
        // status" starts with rate 0 and still expects playing before paused.
        const QList<S> playing { S::buffering, S::playing };
        const QList<S> ended { S::buffering, S::playing, S::finished };

        QTest::newRow("real values")
            << false << unknown << QStringList { u"12.5,60,1"_s } << playing << 12.5 << 60.0;
        QTest::newRow("integer values")
            << false << unknown << QStringList { u"int:12,60,1"_s } << playing << 12.0 << 60.0;
        QTest::newRow("rate 0 mid-medium is a pause")
            << false << unknown << QStringList { u"10,60,1"_s, u"10,60,0"_s }
            << QList<S> { S::buffering, S::playing, S::paused } << 10.0 << 60.0;
        // "11,," carries a position only. The position moves on to 11, while the length of 60 and
        // the paused status stay from the answer before.
        QTest::newRow("no rate keeps the status")
            << false << unknown << QStringList { u"10,60,0"_s, u"11,,"_s }
            << QList<S> { S::buffering, S::playing, S::paused } << 11.0 << 60.0;
        // The player let go of the medium at 0:20 of 1:00: the TV's own remote stopped it.
        QTest::newRow("answer without keys far from the end is a stop on the TV")
            << false << std::optional(60.0) << QStringList { u"20,60,1"_s, u"vanish"_s }
            << QList<S> { S::buffering, S::playing, S::idle } << 0.0 << 0.0;

        // 59.5 of 60 s at rate 0 is close enough to the end to count as finished. The same rate at
        // 10 of 60 s, above, is a pause.
        QTest::newRow("file ends at its reported length")
            << false << unknown << QStringList { u"50,60,1"_s, u"59.5,60,0"_s } << ended << 59.5
            << 60.0;
        // The receiver reports a length of 0, so the end is judged by the probed 60 s, from which
        // 58.5 is 1.5 s away. The state keeps the reported 0, as the final duration shows.
        QTest::newRow("file ends at its probed length")
            << false << std::optional(60.0) << QStringList { u"50,0,1"_s, u"58.5,0,0"_s } << ended
            << 58.5 << 0.0;
        // By the reported length, 57 of 57 s would be the end. The probed 60 s takes precedence
        // and leaves 3 s to go, so this is a pause.
        QTest::newRow("rate 0 far from the probed length is a pause")
            << false << std::optional(60.0) << QStringList { u"50,57,1"_s, u"57,57,0"_s }
            << QList<S> { S::buffering, S::playing, S::paused } << 57.0 << 57.0;
        // A receiver that caught up with a slow conversion waits at the end of what has been
        // written so far.
        QTest::newRow("growing playlist catching up is no end")
            << true << unknown
            << QStringList { u"5,20,1"_s, u"19.6,20,0"_s, u"19.9,20,0"_s, u"22,30,1"_s }
            << QList<S> { S::buffering, S::playing, S::paused, S::playing } << 22.0 << 30.0;
        // For a playlist of unknown final length, 19 of 20 s proves nothing about the end, so the
        // missing keys change neither the status nor the last values.
        QTest::newRow("growing playlist without keys is no end")
            << true << unknown << QStringList { u"19,20,1"_s, u"vanish"_s } << playing << 19.0
            << 20.0;
        // The same playlist pauses at 19.9 of 20 s but finishes at 119.6 of 120 s: what decides is
        // the distance to the probed 120 s, not to the length written so far.
        QTest::newRow("growing playlist ends at its probed length")
            << true << std::optional(120.0)
            << QStringList { u"10,20,1"_s, u"19.9,20,0"_s, u"118.5,120,1"_s, u"119.6,120,0"_s }
            << QList<S> { S::buffering, S::playing, S::paused, S::playing, S::finished } << 119.6
            << 120.0;
        // Apple TVs drop position and duration from their answer once playback is over.
        QTest::newRow("keys vanish near the probed end")
            << true << std::optional(60.0) << QStringList { u"58.2,60,1"_s, u"vanish"_s } << ended
            << 58.2 << 60.0;
        // The last position seen is up to one poll interval old.
        QTest::newRow("keys vanish a poll interval before the end")
            << false << std::optional(60.0) << QStringList { u"57.95,60,1"_s, u"vanish"_s } << ended
            << 57.95 << 60.0;
        // A file's reported length is final, so without a probed one it can serve to judge the
        // end; the playlist rows above may not do this.
        QTest::newRow("keys vanish near a file's reported end")
            << false << unknown << QStringList { u"58.2,60,1"_s, u"vanish"_s } << ended << 58.2
            << 60.0;
        // While it loads, a receiver answers without keys, or at rate 0 from position 0: with
        // a clip this short, that is already "near the end", but playback has not started.
        QTest::newRow("short clip: loading answers are no end")
            << false << std::optional(1.5)
            << QStringList { u"vanish"_s, u"0,1.5,0"_s, u"0.5,1.5,1"_s, u"1.5,1.5,0"_s }
            << QList<S> { S::buffering, S::playing, S::paused, S::playing, S::finished } << 1.5
            << 1.5;
    }

    void pollingFollowsTheReceiver()
    {
        QFETCH(bool, hls);
        QFETCH(std::optional<double>, probed);
        QFETCH(QStringList, steps);
        QFETCH(QList<CastPlaybackStatus>, expected);
        QFETCH(double, position);
        QFETCH(double, duration);
        FakeAirPlayReceiver fake;
        QVERIFY(fake.listen());
        fake.script("/playback-info", FakeAirPlayReceiver::answersFromSteps(steps));
        AirPlayCastController controller(receiverAt(fake));
        controller.setTimeLimits(fastPolling());
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::LogCapture logs;
        // Rounded and not cut, because a value such as 57.95 has no exact binary form and could
        // otherwise come out one microsecond short.
        const auto probedDuration
            = probed ? std::optional(Micros(std::llround(*probed * 1e6))) : std::nullopt;
        test::await(controller.loadMedia(mediaRequest(hls ? hlsUrl : fileUrl, probedDuration)));

        const bool finishes = expected.last() == CastPlaybackStatus::finished;
        const bool stoppedOnTv = expected.last() == CastPlaybackStatus::idle;
        const bool ends = finishes || stoppedOnTv;
        // When playback goes on, two polls beyond the steps show that repeating the last answer
        // changes nothing. When it ends, polling stops and no more than the steps will ever
        // arrive.
        QTRY_VERIFY_WITH_TIMEOUT(infoPolls(fake) >= steps.size() + (ends ? 0 : 2), 5000);
        // Gives the last answer time to be processed, and three further polls time to appear if
        // polling had wrongly gone on.
        QTest::qWait(300);
        QCOMPARE(statusChanges(spy), expected);
        const CastSessionState last = controller.state();
        QCOMPARE(last.position, Micros(std::llround(position * 1e6)));
        QCOMPARE(last.duration, Micros(std::llround(duration * 1e6)));
        // Only a stop on the TV clears the medium. After a natural end the id stays, so the
        // session can still tell which medium finished.
        QCOMPARE(last.activeMediaId, stoppedOnTv ? std::nullopt : std::optional(u"m1"_s));
        QCOMPARE(
            last.endReason, stoppedOnTv ? std::optional(CastEndReason::stoppedOnTv) : std::nullopt);
        QCOMPARE(controller.isPolling(), !ends);
        // Polling ended with the answer that showed the end.
        if (ends)
            QCOMPARE(infoPolls(fake), steps.size());
        if (finishes) {
            QVERIFY(logs.containsFragment(
                u"lumivane.AirPlayCastController"_s, u"Fin du média AirPlay"_s));
        }
        test::await(controller.disconnect());
    }

    // Paused through the program a moment before the end: the receiver's rate 0 is that
    // pause, not the end; once resumed, the end counts again.
    void pauseNearTheEndIsNoEnd()
    {
        FakeAirPlayReceiver fake;
        QVERIFY(fake.listen());
        // 58.5 of 60 s lies in the range where a rate of 0 would count as the end, but at rate 1
        // the medium is still playing.
        fake.script("/playback-info", FakeAirPlayReceiver::answersFromSteps({ u"58.5,60,1"_s }));
        AirPlayCastController controller(receiverAt(fake));
        controller.setTimeLimits(fastPolling());
        test::await(controller.loadMedia(mediaRequest(fileUrl, Micros(60s))));
        QTRY_VERIFY(infoPolls(fake) >= 1);
        test::await(controller.pause());
        // Scripted only after the pause has been accepted: seen before it, 58.6 of 60 s at rate 0
        // would be taken as the end.
        fake.script("/playback-info", FakeAirPlayReceiver::answersFromSteps({ u"58.6,60,0"_s }));
        const qsizetype polls = infoPolls(fake);
        // Requests go one at a time, so when the third new poll arrives the earlier ones are
        // finished and their answers have had their effect on the state.
        QTRY_VERIFY(infoPolls(fake) >= polls + 3);
        QCOMPARE(controller.state().status, CastPlaybackStatus::paused);
        QVERIFY(controller.isPolling());

        test::await(controller.play());
        fake.script("/playback-info",
            FakeAirPlayReceiver::answersFromSteps({ u"59,60,1"_s, u"60,60,0"_s }));
        QTRY_COMPARE(controller.state().status, CastPlaybackStatus::finished);
        QVERIFY(!controller.isPolling());
    }

    // The next medium must not show the previous one's length before the receiver gives its
    // own (a live or growing stream may never give one).
    void eachLoadStartsWithoutDuration()
    {
        FakeAirPlayReceiver fake;
        QVERIFY(fake.listen());
        fake.script("/playback-info", FakeAirPlayReceiver::answersFromSteps({ u"10,60,1"_s }));
        AirPlayCastController controller(receiverAt(fake));
        controller.setTimeLimits(fastPolling());
        test::await(controller.loadMedia(mediaRequest()));
        QTRY_COMPARE(controller.state().duration, Micros(60s));
        // With the polls left hanging, the receiver gives no length for the second medium, so a 60
        // s in its records could only be left over from the first.
        fake.script("/playback-info", FakeAirPlayReceiver::answersFromSteps({ u"hang"_s }));
        // A new spy, attached between the loads, holds records of the second one only.
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.loadMedia(mediaRequest(hlsUrl, std::nullopt, u"m2"_s)));
        // The two records are buffering and playing, both issued by the load itself.
        QTRY_COMPARE(spy.size(), 2);
        for (qsizetype i = 0; i < spy.size(); ++i) {
            QCOMPARE(recordAt(spy, i).duration, Micros(0));
            QCOMPARE(recordAt(spy, i).position, Micros(0));
            QCOMPARE(recordAt(spy, i).activeMediaId, std::optional(u"m2"_s));
        }
        test::await(controller.disconnect());
    }

    // After the receiver answered, losing it for `unreachableAfter` with at least three
    // failed polls in a row is an error; any answer (a refusal too) starts the count anew.
    void receiverThatWentAwayIsUnreachable_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("goAwayAfterPolls");
        QTest::addColumn<int>("pollIntervalMs");
        // The silence runs from the last answered poll to the error. 630 ms is the 700 ms limit
        // less some slack. At a 400 ms interval the failures come at about 400, 800 and 1200 ms;
        // the third one decides, hence 1080.
        QTest::addColumn<int>("minSilenceMs");
        QTest::newRow("receiver switched off") << QStringList { u"10,60,1"_s } << 2 << 100 << 630;
        QTest::newRow("receiver stops answering")
            << QStringList { u"10,60,1"_s, u"11,60,1"_s, u"hang"_s } << 0 << 100 << 630;
        // Three failures come before the refusal, but not yet for long enough.
        QTest::newRow("a refusal is an answer") << QStringList { u"10,60,1"_s, u"hang"_s, u"hang"_s,
            u"hang"_s, u"status:500"_s, u"hang"_s }
                                                << 0 << 100 << 630;
        // The time runs out with the second failed poll; the third is still awaited.
        QTest::newRow("slow polling waits for three failures")
            << QStringList { u"10,60,1"_s } << 1 << 400 << 1080;
    }

    void receiverThatWentAwayIsUnreachable()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, goAwayAfterPolls);
        QFETCH(int, pollIntervalMs);
        QFETCH(int, minSilenceMs);
        FakeAirPlayReceiver fake;
        QVERIFY(fake.listen());
        // Kept by the test as well as given to the fake, so that the listener below can tell which
        // polls were left without an answer.
        const std::deque<FakeAirPlayReceiver::Answer> answers
            = FakeAirPlayReceiver::answersFromSteps(steps);
        fake.script("/playback-info", answers);
        // When each poll reached the receiver, and whether it was answered.
        QElapsedTimer clock;
        clock.start();
        QList<std::pair<qint64, bool>> polls;
        QObject::connect(&fake, &FakeAirPlayReceiver::requestReceived, &fake,
            [&](const FakeAirPlayReceiver::Request& request) {
                if (request.path() != "/playback-info")
                    return;
                // The list has not grown yet, so its size is the index of this poll. Past the end
                // the last answer applies: with six answers, the ninth poll also gets the sixth.
                const auto& answer = answers[std::min<size_t>(polls.size(), answers.size() - 1)];
                // Only a hang counts as unanswered. An HTTP 500 is an answer here, in line with
                // how the controller counts its failures.
                polls.append({ clock.elapsed(), !answer.hang });
                // Put off to the next turn of the event loop, so that the fake is not shut down
                // from inside its own signal while it is still handling this request.
                if (goAwayAfterPolls > 0 && polls.size() == goAwayAfterPolls)
                    QTimer::singleShot(0, &fake, [&fake] { fake.goAway(); });
            });

        AirPlayCastController controller(receiverAt(fake));
        auto limits = fastPolling();
        limits.pollInterval = std::chrono::milliseconds(pollIntervalMs);
        // A hanging poll is given up after 150 ms. Three of them together stay under the 700 ms
        // below, which the row with the refusal relies on.
        limits.status = 150ms;
        limits.unreachableAfter = 700ms;
        controller.setTimeLimits(limits);
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::LogCapture logs;
        test::await(controller.loadMedia(mediaRequest()));
        QTRY_COMPARE_WITH_TIMEOUT(controller.state().status, CastPlaybackStatus::error, 5000);
        const qint64 failedAt = clock.elapsed();
        QCOMPARE(controller.state().errorCode, std::optional(CastErrorCode::tvUnreachable));
        // Unlike a stop on the TV, a lost receiver leaves the medium's id in the state, next to
        // the error code.
        QCOMPARE(controller.state().activeMediaId, std::optional(u"m1"_s));
        QVERIFY(!controller.isPolling());
        QVERIFY(logs.containsFragment(
            u"lumivane.AirPlayCastController"_s, u"Récepteur AirPlay injoignable"_s));

        qsizetype lastAnswered = -1;
        for (qsizetype i = 0; i < polls.size(); ++i) {
            // In the rows where the fake goes away, only the polls up to that moment count as
            // answered: with 2, those at index 0 and 1.
            if (polls[i].second && (goAwayAfterPolls == 0 || i < goAwayAfterPolls))
                lastAnswered = i;
        }
        QVERIFY(lastAnswered >= 0);
        const qint64 silence = failedAt - polls[lastAnswered].first;
        QVERIFY2(silence >= minSilenceMs, qPrintable(QString::number(silence)));
        // Failed polls can be counted only when they reach the fake and hang. Once the fake has
        // gone away they never arrive, so `polls` knows nothing of them.
        if (goAwayAfterPolls == 0)
            QVERIFY(
                polls.size() - 1 - lastAnswered >= AirPlayCastController::unreachableFailedPolls);

        // Nothing more is asked or reported once the receiver is taken as gone.
        const qsizetype pollsAtError = infoPolls(fake);
        // The number of records is held against the one after the wait: a poll that was still
        // under way may reach the fake, but it must not cause another state.
        const qsizetype records = spy.size();
        QTest::qWait(400);
        QVERIFY(infoPolls(fake) <= pollsAtError + 1); // a tick may have been under way
        QCOMPARE(recordAt(spy, spy.size() - 1).status, CastPlaybackStatus::error);
        QCOMPARE(spy.size(), records);
    }

    // A later test runs the fake receiver as a peer of its own: it must listen where it is
    // told, take its script from the command line and report the requests it got.
    void standalonePeerServesAController()
    {
        QProcess peer;
        peer.start(QStringLiteral(LUMIVANE_FAKE_AIRPLAY_RECEIVER_PATH),
            { u"--address"_s, u"127.0.0.1"_s, u"--play-status"_s, u"403"_s });
        QVERIFY(peer.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(peer.canReadLine(), 5000);
        const QByteArray listening = peer.readLine().trimmed();
        QVERIFY2(listening.startsWith("LISTENING "), listening.constData());
        // `toInt` gives 0 for text that is no number, which the check below catches before a
        // controller is built for it.
        const int port = listening.mid(10).toInt();
        QVERIFY(port > 0);

        AirPlayCastController controller(
            TvReceiver::make(u"Salon"_s, u"127.0.0.1"_s, port, CastProtocolType::airPlay));
        const auto error = failureOf(controller.loadMedia(mediaRequest()));
        QCOMPARE(CastErrorMapper::fromException(error), CastErrorCode::airPlayPinRequired);
        QTRY_VERIFY_WITH_TIMEOUT(peer.canReadLine(), 5000);
        // The peer prints each request as one line of JSON, so a complete line is a complete
        // request.
        const QByteArray line = peer.readLine();
        QVERIFY2(line.startsWith("{\"method\":\"POST\",\"target\":\"/play\",\"headers\":["),
            line.constData());
        QVERIFY2(line.contains("[\"User-Agent\",\"MediaControl/1.0\"]"), line.constData());
        // Inside the JSON text the body's line feeds are escaped, hence a literal backslash and
        // "n" here. The line is compared as text, so the order of its fields matters too.
        const QByteArray body = "\"body\":\"Content-Location: " + fileUrl.toUtf8()
            + "\\nStart-Position: 0.0\\n\",\"connection\":0}";
        QVERIFY2(line.contains(body), line.constData());
        // The peer serves until it is told to end. Waiting for it afterwards keeps the process
        // from still running when its QProcess is destroyed.
        peer.terminate();
        QVERIFY(peer.waitForFinished(5000));
    }
};

// Supplies `main` and the application object, whose event loop the sockets, timers and waiting
// macros depend on. The include after it is needed because a class with `Q_OBJECT` is defined in
// this source file and not in a header.
QTEST_MAIN(TestAirPlayCastController)
#include "tst_airplay_cast_controller.moc"
