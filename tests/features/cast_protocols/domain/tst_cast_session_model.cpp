/*
 * Tests the cast session's immutable state, the mapping from exceptions to error codes, and the
 * way a controller publishes its state. The state tests start from one filled-in value, call
 * copyWith on it and check what changed and what stayed. The mapper test takes its cases from a
 * table of factories and compares the resulting code for each. The controller tests call
 * operations on a DLNA controller that needs no network for volume changes, then watch
 * stateChanged through a spy, so they depend on when the event loop turns.
 */
#include "core/utils/transport_errors.h"
#include "features/cast_protocols/data/cast_error_mapper.h"
#include "features/cast_protocols/data/dlna/dlna_cast_controller.h"
#include "features/cast_protocols/domain/cast_session_state.h"

#include "support/await.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace lumivane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using ErrorFactory = std::function<std::exception_ptr()>;
// Table columns and QFETCH pass values through Qt's meta-type system, so both column types are
// declared to it here, at global scope.
Q_DECLARE_METATYPE(ErrorFactory)
Q_DECLARE_METATYPE(CastErrorCode)

namespace {
// The lambda keeps its own copy of the message, so a row stays valid after the data function has
// returned. The exception is built only when the factory is called.
template <class E> ErrorFactory make(const QString& message)
{
    return [message] { return std::make_exception_ptr(E(message)); };
}

// Sets each field that compareStates looks at. Status and volume differ from the defaults (error
// against idle, 0.3 against 0.8), so a copy that fell back to a default would show up.
CastSessionState populated()
{
    CastSessionState state;
    state.status = CastPlaybackStatus::error;
    state.position = 12s;
    state.duration = 90s;
    state.volume = 0.3;
    state.activeMediaId = u"m1"_s;
    state.activeMediaTitle = u"Film"_s;
    state.errorCode = CastErrorCode::fileNotFound;
    state.errorArg = u"Film"_s;
    state.isCompatibilityFallback = true;
    state.isConvertingFormat = true;
    return state;
}

// Compares field by field so that a failure names the field. QCOMPARE returns from this helper
// only, so after a mismatch the test is marked as failed but the caller carries on. A new state
// field needs a line here and a value in populated().
void compareStates(const CastSessionState& a, const CastSessionState& b)
{
    QCOMPARE(a.status, b.status);
    QCOMPARE(a.position, b.position);
    QCOMPARE(a.duration, b.duration);
    QCOMPARE(a.volume, b.volume);
    QCOMPARE(a.activeMediaId, b.activeMediaId);
    QCOMPARE(a.activeMediaTitle, b.activeMediaTitle);
    QCOMPARE(a.errorCode, b.errorCode);
    QCOMPARE(a.errorArg, b.errorArg);
    QCOMPARE(a.isCompatibilityFallback, b.isCompatibilityFallback);
    QCOMPARE(a.isConvertingFormat, b.isConvertingFormat);
}

// A renderer without RenderingControl: setVolume changes state without any network traffic,
// which makes it a convenient way to emit records.
TvReceiver offlineRenderer()
{
    return TvReceiver::make(u"TV"_s, u"127.0.0.1"_s, 9, CastProtocolType::dlna);
}
} // namespace

class TestCastSessionModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void copyWithKeepsEveryFieldNotGiven()
    {
        const CastSessionState original = populated();
        // An empty change set must give back an equal state: an absent field means "keep", not
        // "reset".
        compareStates(original.copyWith({}), original);

        const CastSessionState initial;
        QCOMPARE(initial.status, CastPlaybackStatus::idle);
        QCOMPARE(initial.volume, 0.8);
        QVERIFY(!initial.activeMediaId && !initial.errorCode);
    }

    void copyWithReplacesGivenFields()
    {
        // Designated initializers must follow the declaration order of the members, so keep that
        // order when adding one.
        const CastSessionState next = populated().copyWith(
            { .status = CastPlaybackStatus::playing, .position = 5s, .activeMediaTitle = u"B"_s });
        QCOMPARE(next.status, CastPlaybackStatus::playing);
        // QCOMPARE wants the same type on both sides, hence the explicit conversion to
        // microseconds here and to std::optional for the texts below.
        QCOMPARE(next.position, std::chrono::microseconds(5s));
        QCOMPARE(next.activeMediaTitle, std::optional<QString>(u"B"_s));
        QCOMPARE(next.activeMediaId, std::optional<QString>(u"m1"_s));
        QCOMPARE(next.duration, std::chrono::microseconds(90s));
    }

    void clearFlagsWinOverValues()
    {
        const CastSessionState base = populated();
        // A nullable field left out means "keep", so emptying it takes a separate flag. Here the
        // new code tvTimeout and the text "x" are both given, yet clearError leaves both empty,
        // while the media id stays "m1".
        const CastSessionState noError = base.copyWith(
            { .errorCode = CastErrorCode::tvTimeout, .errorArg = u"x"_s, .clearError = true });
        QVERIFY(!noError.errorCode);
        QVERIFY(!noError.errorArg);
        QCOMPARE(noError.activeMediaId, base.activeMediaId);

        // The same rule for the media pair: "m2" and "T" are discarded, and the error fields are
        // not touched.
        const CastSessionState noMedia = base.copyWith(
            { .activeMediaId = u"m2"_s, .activeMediaTitle = u"T"_s, .clearActiveMedia = true });
        QVERIFY(!noMedia.activeMediaId);
        QVERIFY(!noMedia.activeMediaTitle);
        QCOMPARE(noMedia.errorCode, base.errorCode);
    }

    void castExceptionText()
    {
        const CastException e(CastErrorCode::tvRejectedMedia, u"DLNA SOAP Play HTTP 500"_s);
        QCOMPARE(e.toString(), u"CastException(tvRejectedMedia: DLNA SOAP Play HTTP 500)"_s);
        QCOMPARE(e.code(), CastErrorCode::tvRejectedMedia);
    }

    void errorMapperRules_data()
    {
        QTest::addColumn<ErrorFactory>("error");
        QTest::addColumn<CastErrorCode>("expected");
        // The message contains both "socket" and "http", words that decide the code for a
        // StateError, so this row fails if the text is consulted before the exception's own code.
        QTest::newRow("cast exception keeps its code") << ErrorFactory([] {
            return std::make_exception_ptr(
                CastException(CastErrorCode::fileNotFound, u"socket http"_s));
        }) << CastErrorCode::fileNotFound;
        QTest::newRow("timeout") << make<TimeoutError>(u"socket"_s) << CastErrorCode::tvTimeout;
        QTest::newRow("socket") << make<SocketError>(u"refused"_s) << CastErrorCode::tvUnreachable;
        QTest::newRow("tls") << make<TlsError>(u"handshake"_s) << CastErrorCode::tvUnreachable;
        QTest::newRow("http protocol")
            << make<HttpProtocolError>(u"redirect"_s) << CastErrorCode::tvUnreachable;
        QTest::newRow("xml format")
            << make<FormatError>(u"XML mal formé"_s) << CastErrorCode::tvRejectedMedia;
        QTest::newRow("state: cast socket")
            << make<StateError>(u"Socket CASTV2 non connecté"_s) << CastErrorCode::tvUnreachable;
        QTest::newRow("state: cast word")
            << make<StateError>(u"session Cast fermée"_s) << CastErrorCode::tvUnreachable;
        // The text matches both the socket rule and the HTTP rule. The HTTP rule has to be tested
        // first, otherwise the result would be tvUnreachable.
        QTest::newRow("state: http wins over socket") << make<StateError>(
            u"socket du serveur HTTP arrêté"_s) << CastErrorCode::localNetworkUnavailable;
        QTest::newRow("state: lower-case http")
            << make<StateError>(u"serveur http absent"_s) << CastErrorCode::localNetworkUnavailable;
        QTest::newRow("state: other")
            << make<StateError>(u"déjà arrêté"_s) << CastErrorCode::unknownPlaybackError;
        // The word "http" counts in a StateError only; in a plain runtime_error it must not lead
        // to localNetworkUnavailable.
        QTest::newRow("plain runtime_error")
            << ErrorFactory([] { return std::make_exception_ptr(std::runtime_error("http")); })
            << CastErrorCode::unknownPlaybackError;
        // An exception_ptr can hold any type, here an int, so the mapper cannot rely on catching
        // std::exception alone.
        QTest::newRow("not a std::exception")
            << ErrorFactory([] { return std::make_exception_ptr(42); })
            << CastErrorCode::unknownPlaybackError;
    }

    // Runs once per row of the table above; the exception is created here by calling the row's
    // factory.
    void errorMapperRules()
    {
        QFETCH(ErrorFactory, error);
        QFETCH(CastErrorCode, expected);
        QCOMPARE(CastErrorMapper::fromException(error()), expected);
    }

    void recordsArriveLaterAndInOrder()
    {
        DlnaCastController controller(offlineRenderer());
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.setVolume(0.1));
        test::await(controller.setVolume(0.25));
        // Out of range on purpose: 7.0 is limited to 1.0, in the stored state as well as in the
        // third record.
        test::await(controller.setVolume(7.0));
        // Stored at once, delivered only on a later turn of the event loop.
        QCOMPARE(controller.state().volume, 1.0);
        // Holds only while the three awaits complete without letting the queued deliveries run.
        // QTRY_COMPARE then turns the event loop until all three have arrived.
        QCOMPARE(spy.size(), 0);
        QTRY_COMPARE(spy.size(), 3);
        // Each record is a snapshot from the moment of its change. If the state were read at
        // delivery time, all three would show 1.0.
        QCOMPARE(spy[0][0].value<CastSessionState>().volume, 0.1);
        QCOMPARE(spy[1][0].value<CastSessionState>().volume, 0.25);
        QCOMPARE(spy[2][0].value<CastSessionState>().volume, 1.0);
    }

    void nothingIsDeliveredAfterDisconnect()
    {
        DlnaCastController controller(offlineRenderer());
        QSignalSpy spy(&controller, &CastController::stateChanged);
        test::await(controller.connect());
        // Waits for the record from connect first, so that the count of one is a fixed baseline
        // for the checks after disconnect.
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(spy[0][0].value<CastSessionState>().status, CastPlaybackStatus::idle);

        // Emitted before disconnect but not yet delivered: dropped as well.
        test::await(controller.setVolume(0.5));
        // Disconnect closes the stream: the 0.5 record still waiting is dropped, and the later
        // change to 0.6 produces none.
        test::await(controller.disconnect());
        test::await(controller.setVolume(0.6));
        // An absence cannot be polled for, so the event loop runs for a fixed 50 ms to give a
        // stray record time to arrive.
        QTest::qWait(50);
        QCOMPARE(spy.size(), 1);
        QVERIFY(controller.isStateStreamClosed());
    }
};

// Supplies main() and the application object that event delivery needs. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestCastSessionModel)
#include "tst_cast_session_model.moc"
