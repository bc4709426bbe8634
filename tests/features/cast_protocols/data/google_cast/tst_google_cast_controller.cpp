/*
 * Drives GoogleCastController from end to end against a FakeCastReceiver and checks both sides:
 * the messages the receiver logged, with their order and request ids, and the states the
 * controller delivered. Fixture ties receiver, controller and Recorder together; a test connects
 * or loads, waits for a state or a logged message, then looks back through the two histories.
 * Flags or a script of media answers decide how the receiver reacts, which covers status mapping,
 * stops that race a load, takeovers and lost connections. Tests that expect nothing to happen wait
 * a short while first and then check that the histories contain no such message or state.
 */
#include "core/utils/transport_errors.h"
#include "features/cast_protocols/data/cast_error_mapper.h"
#include "features/cast_protocols/data/google_cast/google_cast_controller.h"

#include "support/await.h"
#include "support/fake_cast_receiver.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace lumivane;
using namespace lumivane::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(CastPlaybackStatus)
Q_DECLARE_METATYPE(CastEndReason)

namespace {

// JSON written with single quotes, to keep the tests readable (moc cannot read raw strings).
QString q(const char16_t* text)
{
    return QString::fromUtf16(text).replace(u'\'', u'"');
}

using Event = FakeCastReceiver::Event;

// Literals, not the library's constants: the order of static initialisation across files is
// unspecified.
const QString connectionNs = u"urn:x-cast:com.google.cast.tp.connection"_s;
const QString receiverNs = u"urn:x-cast:com.google.cast.receiver"_s;
const QString mediaNs = u"urn:x-cast:com.google.cast.media"_s;

// The address and title derive from the id: "a" gives .../media/a/video.mp4 and "Film a", both of
// which reappear in the expected LOAD text. No start position is set, and the LOAD then carries
// 0.0.
CastMediaRequest request(const QString& id, std::optional<QString> subtitleUrl = std::nullopt)
{
    CastMediaRequest request;
    request.mediaId = id;
    request.url = u"http://10.0.0.2:8089/media/%1/video.mp4"_s.arg(id);
    request.title = u"Film "_s + id;
    request.contentType = u"video/mp4"_s;
    request.subtitleUrl = std::move(subtitleUrl);
    return request;
}

// Each element of the outer array is one answer of the receiver: an array is a status list, an
// object a whole message and a string raw text. JSON that does not parse gives an empty array,
// which mediaStatusIsMapped takes as no script.
QJsonArray script(const QString& json)
{
    return QJsonDocument::fromJson(json.toUtf8()).array();
}

// Records every state the controller delivers.
struct Recorder
{
    // The lambda keeps the address of this Recorder, so the object must stay where it was built.
    // Fixture holds it through a pointer for that.
    explicit Recorder(CastController& controller)
    {
        QObject::connect(&controller, &CastController::stateChanged, &controller,
            [this](const CastSessionState& state) { states.append(state); });
    }
    // Searches the history and not just the current state, so a status that lasted a moment still
    // counts. Passing the size taken earlier as from limits the search to what came after that
    // point.
    bool saw(CastPlaybackStatus status, qsizetype from = 0) const
    {
        for (qsizetype i = from; i < states.size(); ++i)
            if (states[i].status == status)
                return true;
        return false;
    }
    QList<CastSessionState> states;
};

class Fixture
{
public:
    // A constructor cannot fail a test, so the outcome goes into started, which the tests verify
    // first. Without a script the receiver gives its own default answers.
    explicit Fixture(
        const QStringList& flags, const std::optional<QJsonArray>& mediaScript = std::nullopt)
    {
        QString error;
        started = receiver.start(flags, &error, mediaScript);
        if (!started)
            qWarning("%s", qPrintable(error));
        // The name "Salon" comes back in the text of the launch timeout.
        controller = std::make_unique<GoogleCastController>(TvReceiver::make(
            u"Salon"_s, u"127.0.0.1"_s, receiver.port(), CastProtocolType::googleCast));
        // Short enough for a test to see several status queries. Tests that need the script for
        // LOAD and STOP alone raise it to 60 seconds.
        controller->setStatusPollInterval(100ms);
        recorder = std::make_unique<Recorder>(*controller);
    }
    // Says goodbye while the receiver is still there to hear it. A test that already disconnected
    // has closed the state stream and is skipped; the 5 seconds keep a hanging disconnect from
    // blocking the run.
    ~Fixture()
    {
        if (controller && !controller->isStateStreamClosed())
            await(controller->disconnect(), 5s);
    }

    // The messages of one connection (heartbeats left out).
    QList<Event> receivedOn(int connection) const
    {
        // Connections are numbered from 1, so a reconnect shows up as connection 2.
        QList<Event> result;
        for (const Event& event : receiver.received())
            if (event.connection == connection)
                result.append(event);
        return result;
    }
    // Returns the first match at or after from, or -1. Order checks must therefore also exclude
    // -1, since it is smaller than any real index.
    qsizetype indexOf(const QList<Event>& events, const QString& ns, const QString& type,
        qsizetype from = 0) const
    {
        for (qsizetype i = from; i < events.size(); ++i)
            if (events[i].ns == ns && events[i].type() == type)
                return i;
        return -1;
    }
    // Counts the media messages the receiver has sent, which tells a test how far the script has
    // been used up.
    int mediaAnswersSent() const
    {
        int count = 0;
        for (const Event& event : receiver.events())
            count += event.event == u"sent" && event.ns == mediaNs;
        return count;
    }

    // Declared first and so destroyed last: the receiver outlives the controller that talks to it.
    FakeCastReceiver receiver;
    bool started = false;
    std::unique_ptr<GoogleCastController> controller;
    std::unique_ptr<Recorder> recorder;
};

} // namespace

class TestGoogleCastController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // First load: receiver query, launch, connect to the player, load, then status queries,
    // with request ids 1, 2, 3, 4... A second load goes straight to the known player and the
    // ids simply go on.
    void requestIdsOfAFirstAndASecondLoad()
    {
        Fixture f({});
        QVERIFY(f.started);
        await(f.controller->connect());
        // States reach the Recorder through the event loop, so even the first one is waited for.
        QTRY_VERIFY(!f.recorder->states.isEmpty());
        QCOMPARE(f.recorder->states.first().status, CastPlaybackStatus::connecting);
        await(f.controller->loadMedia(request(u"a"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(f.recorder->saw(CastPlaybackStatus::playing), 5000);
        // Seven messages: CONNECT, receiver status query, LAUNCH, CONNECT to the player, LOAD and
        // two status polls.
        QVERIFY(f.receiver.waitFor([&] { return f.receivedOn(1).size() >= 7; }));
        QCOMPARE(f.controller->state().duration, 60s);

        const auto first = f.receivedOn(1);
        QCOMPARE(first[0].ns, connectionNs);
        QCOMPARE(first[0].destination, u"receiver-0"_s);
        // This query belongs to connect(), which is why it takes number 1 before any load.
        QCOMPARE(first[1].payload, q(u"{'type':'GET_STATUS','requestId':1}"));
        QCOMPARE(first[1].ns, receiverNs);
        QCOMPARE(first[2].payload, q(u"{'type':'LAUNCH','appId':'CC1AD845','requestId':2}"));
        QCOMPARE(first[3].ns, connectionNs);
        // "web-7" is the transport of the launched player. It needs its own CONNECT before it is
        // sent a LOAD.
        QCOMPARE(first[3].destination, u"web-7"_s);
        QCOMPARE(first[3].payload, q(u"{'type':'CONNECT'}"));
        QCOMPARE(first[4].destination, u"web-7"_s);
        QCOMPARE(first[4].ns, mediaNs);
        // Compared as text and not as parsed JSON, so the order of the keys and the 0.0 count as
        // well. Without a subtitle there is no track entry.
        QCOMPARE(first[4].payload,
            q(u"{'type':'LOAD','requestId':3,'autoplay':true,'currentTime':0.0,'media':{'contentId'"
              u":'http://10.0.0.2:8089/media/a/video.mp4','contentType':'video/"
              u"mp4','streamType':'BUFFERED','metadata':{'metadataType':0,'title':'Film a'}}}"));
        // A GET_STATUS like the first message, but sent to the player, where it asks for the media
        // status.
        QCOMPARE(first[5].payload, q(u"{'type':'GET_STATUS','requestId':4}"));
        QCOMPARE(first[5].destination, u"web-7"_s);
        QCOMPARE(first[6].payload, q(u"{'type':'GET_STATUS','requestId':5}"));

        // The next item while the first one plays, with a subtitle that has no label.
        const qsizetype before = f.recorder->states.size();
        const qsizetype sentBefore = f.receivedOn(1).size();
        await(f.controller->loadMedia(request(u"b"_s, u"http://10.0.0.2:8089/subtitles/b.vtt"_s)));
        QTRY_VERIFY(f.recorder->states.size() > before);
        QCOMPARE(f.recorder->states[before].status, CastPlaybackStatus::buffering);
        QCOMPARE(f.recorder->states[before].activeMediaId, u"b"_s);
        // A new medium never shows the previous one's length.
        QCOMPARE(f.recorder->states[before].duration, 0us);
        QVERIFY(f.receiver.waitFor(
            [&] { return f.indexOf(f.receivedOn(1), mediaNs, u"LOAD"_s, sentBefore) >= 0; }));
        const auto all = f.receivedOn(1);
        const qsizetype load = f.indexOf(all, mediaNs, u"LOAD"_s, sentBefore);
        // Polls of the first medium may still come before the LOAD. Anything else, such as a
        // LAUNCH or a CONNECT, would mean that the known player was not reused.
        for (qsizetype i = sentBefore; i < load; ++i)
            QVERIFY2(all[i].type() == u"GET_STATUS"_s && all[i].ns == mediaNs,
                qPrintable(all[i].payload));
        QCOMPARE(all[load].destination, u"web-7"_s);
        // The number refers to the trackId 1 in the track list checked below; the two must agree
        // for the subtitle to be switched on.
        QCOMPARE(all[load].json.value(u"activeTrackIds"_s).toArray(), QJsonArray { 1 });
        // The request has no label, so the track gets the name "Sous-titres". QJsonObject sorts
        // its keys, so the expected text is in alphabetical order and says nothing about the order
        // on the wire.
        QCOMPARE(
            QJsonDocument(all[load].json.value(u"media"_s).toObject().value(u"tracks"_s).toArray())
                .toJson(QJsonDocument::Compact),
            (q(u"[{'name':'Sous-titres','subtype':'SUBTITLES','trackContentId':'http://"
               u"10.0.0.2:8089/subtitles/b.vtt','trackContentType':'text/"
               u"vtt','trackId':1,'type':'TEXT'}]")
                    .toUtf8()));
        QVERIFY(all[load].payload.endsWith(q(u"'activeTrackIds':[1]}")));

        // Every message that carries a request id took the next number.
        int expected = 1;
        // Messages without an id, such as CONNECT, report a negative one and are skipped. The
        // others must count 1, 2, 3 with no gap and no repeat across both loads.
        for (const Event& event : all) {
            if (event.requestId() < 0)
                continue;
            QCOMPARE(event.requestId(), expected);
            ++expected;
        }
        // The first load used ids up to 5 with its two polls. How many more polls ran before the
        // second LOAD depends on timing, so only the lower bound is fixed.
        QVERIFY(all[load].requestId() >= 6);
    }

    void launchWithoutAnswerTimesOut()
    {
        Fixture f({ u"hang-launch"_s });
        QVERIFY(f.started);
        // Shortened from the normal limit, and set before the load that starts the wait.
        f.controller->setLaunchTimeout(300ms);
        QElapsedTimer clock;
        clock.start();
        try {
            await(f.controller->loadMedia(request(u"a"_s)));
            QFAIL("the load succeeded without a player");
        } catch (const TimeoutError& e) {
            QCOMPARE(e.message(), u"Le récepteur Salon n'a pas démarré le lecteur Cast."_s);
            QCOMPARE(CastErrorMapper::fromException(e), CastErrorCode::tvTimeout);
        }
        // The lower bound shows that the controller did wait for the player, and the upper one
        // that the shortened limit was applied.
        QVERIFY2(clock.elapsed() >= 270 && clock.elapsed() < 3000,
            qPrintable(QString::number(clock.elapsed())));
        // With no player there is nothing to load on, and the timeout must not send a LOAD after
        // all.
        QCOMPARE(f.indexOf(f.receivedOn(1), mediaNs, u"LOAD"_s), -1);
    }

    // The user stops while the receiver is still starting its player: when the player
    // appears, nothing may be loaded on it behind the user's back.
    void stopDuringTheLaunchWins()
    {
        Fixture f({ u"slow-launch"_s });
        QVERIFY(f.started);
        // Not awaited yet: a QCoro task starts at once and goes on in the event loop, so the test
        // can act while the load is still waiting for the player.
        QCoro::Task<> load = f.controller->loadMedia(request(u"a"_s));
        // Puts the stop between the LAUNCH and the arrival of the player, the window this test is
        // about.
        QVERIFY(f.receiver.waitFor(
            [&] { return f.indexOf(f.receivedOn(1), receiverNs, u"LAUNCH"_s) >= 0; }));
        await(f.controller->stop());
        // The overtaken load has to end normally. An exception here would fail the test, although
        // the user simply changed their mind.
        await(std::move(load));
        // Time for the slow player to appear and for a LOAD to slip out, if the load had not
        // noticed the stop.
        QTest::qWait(300);
        QCOMPARE(f.indexOf(f.receivedOn(1), mediaNs, u"LOAD"_s), -1);
        QCOMPARE(f.controller->state().status, CastPlaybackStatus::idle);
        QVERIFY(!f.controller->state().activeMediaId);
        QVERIFY(!f.controller->isPolling());
    }

    void mediaStatusIsMapped_data()
    {
        // In the rows, rejected means that the state carries tvRejectedMedia, and polling whether
        // status queries go on after the last answer.
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QJsonArray>("mediaScript");
        QTest::addColumn<bool>("stopFirst");
        QTest::addColumn<CastPlaybackStatus>("status");
        QTest::addColumn<int>("positionMs");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<bool>("rejected");
        QTest::addColumn<bool>("polling");
        using S = CastPlaybackStatus;
        const QStringList none;
        // 12.3456 seconds is 12345.6 ms and is rounded to 12346, not cut off; a duration of 60.5
        // seconds gives 60500 ms.
        QTest::newRow("PLAYING") << none
                                 << script(q(u"[[{'mediaSessionId':1,'playerState':'PLAYING','"
                                             u"currentTime':12.3456,'media':{'duration':60.5}}]]"))
                                 << false << S::playing << 12346 << 60500 << false << true;
        // The answer has no media entry, so the duration stays at the 0 it had after the load.
        QTest::newRow("PAUSED")
            << none << script(q(u"[[{'mediaSessionId':1,'playerState':'PAUSED','currentTime':3}]]"))
            << false << S::paused << 3000 << 0 << false << true;
        QTest::newRow("BUFFERING") << none << script(q(u"[[{'playerState':'BUFFERING'}]]")) << false
                                   << S::buffering << 0 << 0 << false << true;
        // The last answer has no time, so the position stays at 10 seconds. The end of the medium
        // also ends the polling.
        QTest::newRow("IDLE/FINISHED")
            << none
            << script(q(u"[[{'playerState':'PLAYING','currentTime':10,'media':{'duration':60}}],[{'"
                        u"playerState':'IDLE','idleReason':'FINISHED'}]]"))
            << false << S::finished << 10000 << 60000 << false << false;
        // The 11 seconds sent with the error are not taken over: the state keeps the 10 seconds of
        // the last good answer.
        QTest::newRow("IDLE/ERROR")
            << none
            << script(q(u"[[{'playerState':'PLAYING','currentTime':10,'media':{'duration':60}}],[{'"
                        u"playerState':'IDLE','idleReason':'ERROR','currentTime':11}]]"))
            << false << S::error << 10000 << 60000 << true << false;
        // Interrupted is neither an end nor an error: the status is idle, without an error code,
        // and the last position and duration stay.
        QTest::newRow("IDLE/INTERRUPTED")
            << none
            << script(q(u"[[{'playerState':'PLAYING','currentTime':10,'media':{'duration':60}}],[{'"
                        u"playerState':'IDLE','idleReason':'INTERRUPTED'}]]"))
            << false << S::idle << 10000 << 60000 << false << false;
        // An unknown state name leaves the status alone, but the time in the same answer still
        // counts: the position moves from 3 to 4 seconds.
        QTest::newRow("unknown player state keeps the status")
            << none
            << script(q(u"[[{'playerState':'PLAYING','currentTime':3,'media':{'duration':60}}],[{'"
                        u"playerState':'LOADING','currentTime':4}]]"))
            << false << S::playing << 4000 << 60000 << false << true;
        // A missing time and a duration of 0 both mean "not known" here, so the 7 and 60 seconds
        // from before remain.
        QTest::newRow("no currentTime and duration 0 keep the values")
            << none
            << script(q(u"[[{'playerState':'PLAYING','currentTime':7,'media':{'duration':60}}],[{'"
                        u"playerState':'PAUSED','media':{'duration':0}}]]"))
            << false << S::paused << 7000 << 60000 << false << true;
        // Four answers, of which the second and third change nothing. The last one is reached only
        // if polling survives both of them.
        QTest::newRow("empty status list and malformed JSON are ignored")
            << none
            << script(q(u"[[{'playerState':'PLAYING','currentTime':2,'media':{'duration':60}}],{'"
                        u"type':'MEDIA_STATUS','status':[]},'{not "
                        u"json',[{'playerState':'PAUSED','currentTime':2.5}]]"))
            << false << S::paused << 2500 << 60000 << false << true;
        // An empty script stands for none; here the flag makes the receiver refuse the LOAD.
        // INVALID_REQUEST in the next row must have the same result.
        QTest::newRow("LOAD_FAILED") << QStringList { u"load-failed"_s } << QJsonArray() << false
                                     << S::error << 0 << 0 << true << false;
        QTest::newRow("INVALID_REQUEST") << QStringList { u"invalid-request"_s } << QJsonArray()
                                         << false << S::error << 0 << 0 << true << false;
        // The same IDLE/ERROR as above, but after the user's stop. It is no rejection then, and
        // position and duration are back at 0.
        QTest::newRow("IDLE/ERROR after stop is idle")
            << none
            << script(q(u"[[{'mediaSessionId':4,'playerState':'PLAYING','currentTime':5,'media':{'"
                        u"duration':60}}],[{'playerState':'IDLE','idleReason':'ERROR'}]]"))
            << true << S::idle << 0 << 0 << false << false;
    }
    void mediaStatusIsMapped()
    {
        QFETCH(QStringList, flags);
        QFETCH(QJsonArray, mediaScript);
        QFETCH(bool, stopFirst);
        QFETCH(CastPlaybackStatus, status);
        QFETCH(int, positionMs);
        QFETCH(int, durationMs);
        QFETCH(bool, rejected);
        QFETCH(bool, polling);
        // An empty script would leave the receiver without answers, so it is passed on as none.
        Fixture f(flags, mediaScript.isEmpty() ? std::nullopt : std::optional(mediaScript));
        QVERIFY(f.started);
        // With a stop, only LOAD and STOP may take answers from the script.
        if (stopFirst)
            f.controller->setStatusPollInterval(60s);
        await(f.controller->loadMedia(request(u"a"_s)));
        if (stopFirst) {
            // The stop has to come after the session is known to the controller, hence the wait
            // for the answer to the LOAD and for the playing state.
            QVERIFY(f.receiver.waitFor([&] { return f.mediaAnswersSent() >= 1; }));
            QTRY_VERIFY(f.recorder->saw(CastPlaybackStatus::playing));
            await(f.controller->stop());
        }
        // One answer per script entry. Without a script, the single refusal of the LOAD is
        // awaited.
        const int answers = std::max<int>(1, static_cast<int>(mediaScript.size()));
        QVERIFY(f.receiver.waitFor([&] { return f.mediaAnswersSent() >= answers; }));
        // Waits on status and position alone. Duration, error code and polling are compared
        // afterwards, so that a failure names the value that is wrong.
        const auto reached = [&] {
            const CastSessionState& state = f.controller->state();
            return state.status == status
                && state.position == std::chrono::milliseconds(positionMs);
        };
        QTRY_VERIFY_WITH_TIMEOUT(reached(), 3000);
        // Later repeats of the last answer must not change the verdict either.
        QTest::qWait(200);

        const CastSessionState state = f.controller->state();
        QCOMPARE(state.status, status);
        QCOMPARE(state.position, std::chrono::milliseconds(positionMs));
        QCOMPARE(state.duration, std::chrono::milliseconds(durationMs));
        QCOMPARE(state.errorCode.has_value(), rejected);
        if (rejected)
            QCOMPARE(*state.errorCode, CastErrorCode::tvRejectedMedia);
        QCOMPARE(f.controller->isPolling(), polling);
        // Losing or finishing playback keeps the id of the medium in these cases; the stop is what
        // clears it.
        QCOMPARE(state.activeMediaId.has_value(), !stopFirst);
    }

    // Only an answer to our LOAD refuses the medium: an error under another request id, one
    // answering the STOP of a session that had already ended, or one after the stop is no
    // rejection, and LOAD_CANCELLED never is.
    void answersCountForTheRequestTheyAnswer_data()
    {
        QTest::addColumn<QJsonArray>("mediaScript");
        QTest::addColumn<bool>("stopAfterPlaying");
        QTest::addColumn<CastPlaybackStatus>("status");
        using S = CastPlaybackStatus;
        // The script's 99 is far above any id used in this short test, so it cannot be the number
        // of our LOAD. The state then stays at buffering, where loadMedia put it.
        QTest::newRow("LOAD_FAILED under another request id")
            << script(q(u"[{'type':'LOAD_FAILED','requestId':99}]")) << false << S::buffering;
        QTest::newRow("INVALID_REQUEST under another request id")
            << script(q(u"[{'type':'INVALID_REQUEST','requestId':99,'reason':'INVALID_PARAMS'}]"))
            << false << S::buffering;
        // Without an id of its own, the scripted message goes out under the id of the request it
        // answers, here the LOAD. Even so it must not count as a refusal.
        QTest::newRow("LOAD_CANCELLED answering the LOAD")
            << script(q(u"[{'type':'LOAD_CANCELLED'}]")) << false << S::buffering;
        // The first answer is used for the LOAD and the second for the STOP, so the order of the
        // script matters.
        QTest::newRow("INVALID_REQUEST answering the STOP")
            << script(q(u"[[{'mediaSessionId':1,'playerState':'PLAYING','currentTime':1}],{'type':"
                        u"'INVALID_REQUEST','reason':'INVALID_MEDIA_SESSION_ID'}]"))
            << true << S::idle;
        QTest::newRow("LOAD_FAILED after the stop") << script(
            q(u"[[{'mediaSessionId':1,'playerState':'PLAYING','currentTime':1}],{'type':"
              u"'LOAD_FAILED'}]")) << true << S::idle;
    }
    void answersCountForTheRequestTheyAnswer()
    {
        QFETCH(QJsonArray, mediaScript);
        QFETCH(bool, stopAfterPlaying);
        QFETCH(CastPlaybackStatus, status);
        Fixture f({}, mediaScript);
        QVERIFY(f.started);
        // Only LOAD and STOP take answers from the script.
        f.controller->setStatusPollInterval(60s);
        await(f.controller->connect());
        await(f.controller->loadMedia(request(u"a"_s)));
        QVERIFY(f.receiver.waitFor([&] { return f.mediaAnswersSent() >= 1; }));
        if (stopAfterPlaying) {
            QTRY_VERIFY(f.recorder->saw(CastPlaybackStatus::playing));
            await(f.controller->stop());
            // The second answer has to be sent before the checks, or they would pass without the
            // late error having been tried.
            QVERIFY(f.receiver.waitFor([&] { return f.mediaAnswersSent() >= 2; }));
        }
        // The wrong result would be a late change to error, which can only be given time to
        // happen.
        QTest::qWait(200);
        QCOMPARE(f.controller->state().status, status);
        QVERIFY(!f.controller->state().errorCode);
        // The history is checked too, since a brief error state would already have been shown to
        // the user.
        QVERIFY(!f.recorder->saw(CastPlaybackStatus::error));
    }

    // Stop pressed after the LOAD went out but before the receiver answered it: the session
    // the LOAD made is stopped as soon as it is known, and it is never shown as playing.
    void aStopBeforeTheLoadIsAnsweredStopsTheSessionItMade()
    {
        Fixture f({ u"slow-load-answer"_s });
        QVERIFY(f.started);
        await(f.controller->loadMedia(request(u"a"_s)));
        // States recorded before the stop do not count; from here on nothing may be shown as
        // playing.
        const qsizetype from = f.recorder->states.size();
        await(f.controller->stop());
        // The session id becomes known only with the late answer to the LOAD, so a STOP carrying
        // id 1 proves that the controller remembered the stop until then.
        const auto stopped = [&f] {
            for (const Event& event : f.receivedOn(1)) {
                if (event.type() == u"STOP" && event.json.value(u"mediaSessionId"_s).toInt() == 1)
                    return true;
            }
            return false;
        };
        QVERIFY2(f.receiver.waitFor(stopped, 5s), qPrintable(f.receiver.transcript()));
        // Leaves time for later media answers, which must not bring the stopped session back.
        QTest::qWait(400);
        QVERIFY(!f.recorder->saw(CastPlaybackStatus::playing, from));
        QCOMPARE(f.controller->state().status, CastPlaybackStatus::idle);
        // The session is over: a second stop sends nothing more.
        await(f.controller->stop());
        QTest::qWait(100);
        const auto events = f.receivedOn(1);
        // One STOP in total: the delayed one was sent once, and the second call to stop had no
        // session left to address.
        QCOMPARE(std::count_if(events.cbegin(), events.cend(),
                     [](const Event& event) { return event.type() == u"STOP"; }),
            1);
    }

    // A session that went idle for a reason is over: the stop that follows sends it nothing.
    void anIdleSessionIsForgotten()
    {
        // The LOAD takes the first answer and a status poll the second, so the session ends
        // without any command from this side.
        Fixture f({},
            script(q(u"[[{'mediaSessionId':1,'playerState':'PLAYING','currentTime':1}],[{'"
                     u"mediaSessionId':1,'playerState':'IDLE','idleReason':'INTERRUPTED'}]]")));
        QVERIFY(f.started);
        await(f.controller->loadMedia(request(u"a"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(f.recorder->saw(CastPlaybackStatus::idle), 3000);
        await(f.controller->stop());
        QTest::qWait(100);
        const auto events = f.receivedOn(1);
        // The id of the finished session must be gone; a STOP for it would only earn an
        // INVALID_REQUEST from a receiver that has forgotten it.
        QCOMPARE(f.indexOf(events, mediaNs, u"STOP"_s), -1);
    }

    // The cast ends on the TV's side: another sender (a phone) loads its own medium on the
    // player we use, or the TV's remote stops ours (IDLE/CANCELLED we did not ask for). We show
    // idle and say why; the other medium's title, length and end are never ours.
    void anEndOnTheTvSideIsIdleWithItsReason_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<CastEndReason>("reason");
        // Both rows end in idle and differ in the reason alone, which is what tells the user why
        // playback went away.
        QTest::newRow("another sender") << u"other-sender-after-load"_s << CastEndReason::takenOver;
        QTest::newRow("the TV's remote")
            << u"stop-on-tv-after-load"_s << CastEndReason::stoppedOnTv;
    }
    void anEndOnTheTvSideIsIdleWithItsReason()
    {
        QFETCH(QString, flag);
        QFETCH(CastEndReason, reason);
        Fixture f({ flag });
        QVERIFY(f.started);
        await(f.controller->loadMedia(request(u"a"_s)));
        // The medium has to play first, so that the end which follows is the end of our own
        // session.
        QTRY_VERIFY_WITH_TIMEOUT(f.recorder->saw(CastPlaybackStatus::playing), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(f.controller->state().endReason, std::optional(reason), 3000);
        QCOMPARE(f.controller->state().status, CastPlaybackStatus::idle);
        QVERIFY(!f.controller->state().activeMediaId);
        // Several poll intervals long. Anything the other sender's medium still causes must leave
        // the state at idle.
        QTest::qWait(300);
        QCOMPARE(f.controller->state().status, CastPlaybackStatus::idle);
        QVERIFY(!f.controller->isPolling());
        // Finished is kept for a medium that played to its end; showing it here would claim that
        // of a medium someone else cut off.
        QVERIFY(!f.recorder->saw(CastPlaybackStatus::finished));
        // Stopping now sends nothing: ours is over, the other sender's is not ours to stop.
        await(f.controller->stop());
        QTest::qWait(100);
        QCOMPARE(f.indexOf(f.receivedOn(1), mediaNs, u"STOP"_s), -1);
    }

    // However the connection ends while a medium plays, the user sees the receiver as
    // unreachable, and the next load connects again and reopens the player's transport.
    void lostConnectionIsReportedAndTheNextLoadReconnects_data()
    {
        QTest::addColumn<QString>("flag");
        // The same three endings as in the socket client tests, seen here as the state the user
        // gets.
        QTest::newRow("receiver closes") << u"drop-after-load"_s;
        QTest::newRow("receiver goes silent") << u"silent-after-load"_s;
        QTest::newRow("frame over 64 KiB") << u"oversize-after-load"_s;
    }
    void lostConnectionIsReportedAndTheNextLoadReconnects()
    {
        QFETCH(QString, flag);
        Fixture f({ flag });
        QVERIFY(f.started);
        // Set before the load opens the connection. They matter to the silent receiver, which is
        // noticed through the 400 ms without any message.
        f.controller->client()->setHeartbeatInterval(100ms);
        f.controller->client()->setSilenceLimit(400ms);
        await(f.controller->loadMedia(request(u"a"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(f.recorder->saw(CastPlaybackStatus::error), 5000);
        // A lost connection maps to tvUnreachable, in contrast to the tvRejectedMedia of a refused
        // LOAD.
        QCOMPARE(f.controller->state().errorCode, CastErrorCode::tvUnreachable);
        QVERIFY(!f.controller->client()->isConnected());
        QVERIFY(!f.controller->isPolling());

        const qsizetype from = f.recorder->states.size();
        await(f.controller->loadMedia(request(u"b"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(f.recorder->saw(CastPlaybackStatus::playing, from), 5000);
        // The error of the lost connection must not linger once the next medium plays.
        QVERIFY(!f.controller->state().errorCode);
        // The reconnect is a new connection with its own log, so its indexes start at 0 again.
        const auto second = f.receivedOn(2);
        QVERIFY(second.size() >= 3);
        QCOMPARE(second[0].ns, connectionNs);
        QCOMPARE(second[0].destination, u"receiver-0"_s);
        // Starts at 1 to pass over the CONNECT to "receiver-0" at index 0 and find the one to the
        // player.
        const qsizetype connect = f.indexOf(second, connectionNs, u"CONNECT"_s, 1);
        const qsizetype load = f.indexOf(second, mediaNs, u"LOAD"_s);
        // The virtual connection to the player ended with the old socket, so it has to be opened
        // again before the LOAD. Since connect is above 0, a missing LOAD, at -1, fails as well.
        QVERIFY2(connect > 0 && load > connect, qPrintable(f.receiver.transcript()));
        QCOMPARE(second[connect].destination, u"web-7"_s);
        QCOMPARE(second[load].destination, u"web-7"_s);
        QCOMPARE(second[load].json.value(u"media"_s).toObject().value(u"contentId"_s).toString(),
            request(u"b"_s).url);
    }

    // Another sender took the receiver over: nothing plays for us any more, which is no end
    // of the medium (that would start the next item).
    void takeoverIsIdleAndTheNextLoadLaunchesAgain()
    {
        Fixture f({ u"takeover-after-load"_s });
        QVERIFY(f.started);
        await(f.controller->loadMedia(request(u"a"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(f.recorder->saw(CastPlaybackStatus::playing), 5000);
        // Taken once the medium plays, so an idle state from before the load cannot satisfy the
        // next wait.
        const qsizetype from = f.recorder->states.size();
        QTRY_VERIFY_WITH_TIMEOUT(f.recorder->saw(CastPlaybackStatus::idle, from), 5000);
        QVERIFY(!f.recorder->saw(CastPlaybackStatus::finished));
        QVERIFY(!f.controller->state().activeMediaId);
        QVERIFY(!f.controller->isPolling());

        // The first load left its own LAUNCH, CONNECT and LOAD in the same log; searching from
        // here finds those of the second.
        const qsizetype sentBefore = f.receivedOn(1).size();
        await(f.controller->loadMedia(request(u"b"_s)));
        QVERIFY(f.receiver.waitFor(
            [&] { return f.indexOf(f.receivedOn(1), mediaNs, u"LOAD"_s, sentBefore) >= 0; }));
        const auto events = f.receivedOn(1);
        const qsizetype launch = f.indexOf(events, receiverNs, u"LAUNCH"_s, sentBefore);
        const qsizetype connect = f.indexOf(events, connectionNs, u"CONNECT"_s, sentBefore);
        const qsizetype load = f.indexOf(events, mediaNs, u"LOAD"_s, sentBefore);
        // Our player is gone after the takeover, so its old transport may not be reused: launch,
        // then connect, then load.
        QVERIFY2(
            launch >= 0 && connect > launch && load > connect, qPrintable(f.receiver.transcript()));
    }

    // A load right after connect() waits for the answer to connect's status query before it
    // launches anything: the player that already runs is used, not launched a second time.
    void theLoadLaunchesOnlyAfterTheStatusAnswer()
    {
        Fixture f({ u"launched"_s });
        QVERIFY(f.started);
        await(f.controller->connect());
        // No wait in between, on purpose: the answer to the status query may still be on its way
        // when the load starts.
        await(f.controller->loadMedia(request(u"a"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(f.recorder->saw(CastPlaybackStatus::playing), 5000);
        const auto events = f.receivedOn(1);
        // A LAUNCH here would mean that the load did not wait for that answer.
        QCOMPARE(f.indexOf(events, receiverNs, u"LAUNCH"_s), -1);
        QVERIFY(f.indexOf(events, mediaNs, u"LOAD"_s) >= 0);
    }

    // The player already runs (another of our sessions, or an earlier connection): the
    // receiver status of connect() tells its transport, and the load still opens the virtual
    // connection to it before loading.
    void runningPlayerIsConnectedBeforeTheLoad()
    {
        Fixture f({ u"launched"_s });
        QVERIFY(f.started);
        await(f.controller->connect());
        // The volume of 0.5 comes from the receiver's status. Seeing it shows that the answer has
        // arrived and that the load starts with the transport already known.
        QTRY_COMPARE(f.controller->state().volume, 0.5);
        await(f.controller->loadMedia(request(u"a"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(f.recorder->saw(CastPlaybackStatus::playing), 5000);
        const auto events = f.receivedOn(1);
        QCOMPARE(f.indexOf(events, receiverNs, u"LAUNCH"_s), -1);
        const qsizetype connect = f.indexOf(events, connectionNs, u"CONNECT"_s, 1);
        const qsizetype load = f.indexOf(events, mediaNs, u"LOAD"_s);
        QVERIFY(connect > 0 && load > connect);
        QCOMPARE(events[connect].destination, u"web-7"_s);
        // Number 1 went to the status query of connect(), and without a LAUNCH the LOAD is the
        // next request.
        QCOMPARE(events[load].requestId(), 2);
    }

    void commandsReachTheMediaSession()
    {
        Fixture f({});
        QVERIFY(f.started);
        // No polling: "playing" can then only come from the receiver's broadcast (request id
        // 0, destination "*"), which must count like an answer.
        f.controller->setStatusPollInterval(60s);
        await(f.controller->loadMedia(request(u"a"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(f.recorder->saw(CastPlaybackStatus::playing), 5000);
        // Reads the log afresh at each call. With polling out of the way, the last message is the
        // command just sent.
        const auto lastPayload = [&f] { return f.receivedOn(1).last().json; };

        await(f.controller->pause());
        QTRY_COMPARE(f.controller->state().status, CastPlaybackStatus::paused);
        QCOMPARE(lastPayload().value(u"type"_s).toString(), u"PAUSE"_s);
        // Commands name the session the receiver reported for our LOAD.
        QCOMPARE(lastPayload().value(u"mediaSessionId"_s).toInt(), 1);
        await(f.controller->play());
        QTRY_COMPARE(f.controller->state().status, CastPlaybackStatus::playing);
        QCOMPARE(lastPayload().value(u"type"_s).toString(), u"PLAY"_s);

        await(f.controller->seek(83250ms));
        // The new position shows at once, before the receiver has confirmed it, which is why the
        // message itself is waited for below.
        QCOMPARE(f.controller->state().position, 83250ms);
        QVERIFY(f.receiver.waitFor(
            [&] { return lastPayload().value(u"type"_s).toString() == u"SEEK"_s; }));
        // The protocol counts in seconds, so 83250 ms is sent as 83.25.
        QVERIFY2(
            f.receivedOn(1).last().payload.endsWith(q(u"'mediaSessionId':1,'currentTime':83.25}")),
            qPrintable(f.receivedOn(1).last().payload));

        await(f.controller->setVolume(1.7));
        // Volume runs from 0 to 1, so 1.7 is brought down to 1.0 both in the state and in the
        // message, where it is written with its decimal point.
        QCOMPARE(f.controller->state().volume, 1.0);
        QVERIFY(f.receiver.waitFor(
            [&] { return lastPayload().value(u"type"_s).toString() == u"SET_VOLUME"_s; }));
        QVERIFY(f.receivedOn(1).last().payload.endsWith(q(u"'volume':{'level':1.0}}")));

        await(f.controller->stop());
        QCOMPARE(f.controller->state().status, CastPlaybackStatus::idle);
        QVERIFY(!f.controller->state().activeMediaId);
        QCOMPARE(f.controller->state().duration, 0us);
        QVERIFY(f.receiver.waitFor(
            [&] { return lastPayload().value(u"type"_s).toString() == u"STOP"_s; }));
        QTest::qWait(150);
        // The receiver's IDLE/CANCELLED after a stop stays idle.
        QCOMPARE(f.controller->state().status, CastPlaybackStatus::idle);

        // Disconnecting closes the stream of states. The count taken here is compared at the end
        // to show that nothing is delivered afterwards.
        await(f.controller->disconnect());
        const qsizetype delivered = f.recorder->states.size();
        QVERIFY(f.receiver.waitFor([&] { return f.receiver.count(u"closed"_s) == 1; }));
        QCOMPARE(f.receivedOn(1).last().payload, q(u"{'type':'CLOSE'}"));
        QCOMPARE(f.receivedOn(1).last().destination, u"receiver-0"_s);
        // A command after disconnect must neither throw nor change what the user sees.
        await(f.controller->setVolume(0.3));
        QTest::qWait(50);
        QCOMPARE(f.recorder->states.size(), delivered);
    }

    // With the real limits: a receiver that accepts TCP but never answers TLS (switched off
    // behind a proxy, hung firmware) fails in about five seconds, as unreachable.
    void unreachableReceiverFailsWithinFiveSeconds()
    {
        // Nothing takes the connection from the queue, so TCP succeeds and the TLS handshake waits
        // until its limit.
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
        // Built without Fixture and with no limits set, since the controller's default limits are
        // what is tested.
        GoogleCastController controller(TvReceiver::make(
            u"Salon"_s, u"127.0.0.1"_s, mute.serverPort(), CastProtocolType::googleCast));
        QElapsedTimer clock;
        clock.start();
        try {
            await(controller.connect());
            QFAIL("connect succeeded");
        } catch (const std::exception& e) {
            QCOMPARE(CastErrorMapper::fromException(e), CastErrorCode::tvUnreachable);
        }
        // The range lies around five seconds, with more room above for a slow machine.
        QVERIFY2(clock.elapsed() >= 4500 && clock.elapsed() < 7500,
            qPrintable(QString::number(clock.elapsed())));
        // The failure reaches the caller as an exception; the state itself stays at connecting and
        // does not turn to error.
        QCOMPARE(controller.state().status, CastPlaybackStatus::connecting);
    }
};

// Controller, receiver and coroutines share the event loop of the QCoreApplication created here;
// no display is needed.
QTEST_GUILESS_MAIN(TestGoogleCastController)
#include "tst_google_cast_controller.moc"
