/*
 * Checks three awaitable helpers against real Qt objects: a signal wait, a TCP connection and a
 * process start. Waits that end by themselves are driven by test::await; those that must still be
 * pending while the test acts run in waitInto, which reports through variables of the test. Time
 * limits separate a wait that ended for the right reason from one that merely ran out.
 */
#include "core/utils/async_helpers.h"
#include "core/utils/transport_errors.h"

#include "support/await.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace lumivane;
using namespace std::chrono_literals;

namespace {
class Emitter : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void ping();
};

// Callers drop the task: it runs at once up to the co_await and finishes later from the event
// loop, so both pointers must outlive it. done is set last, so result is final once done is true.
QCoro::Task<> waitInto(Emitter* emitter, bool* result, bool* done)
{
    *result = co_await waitForSignal(emitter, &Emitter::ping, 5s);
    *done = true;
}
} // namespace

class TestAsyncHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalWaitEndsOnSignalTimeoutOrDestruction()
    {
        Emitter emitter;
        bool result = false;
        bool done = false;
        waitInto(&emitter, &result, &done);
        Q_EMIT emitter.ping();
        QTRY_VERIFY(done);
        QVERIFY(result);

        QVERIFY(!test::await(waitForSignal(&emitter, &Emitter::ping, 20ms)));

        auto doomed = std::make_unique<Emitter>();
        done = false;
        // Starts as the opposite of the expected outcome, so the final check proves the wait wrote
        // false.
        result = true;
        waitInto(doomed.get(), &result, &done);
        // The 2 s allowed below is shorter than the wait's own 5 s, so only the destruction can
        // end it in time.
        doomed.reset();
        QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
        QVERIFY(!result);
    }

    void connectTcpSucceedsAndFailsFastWhenRefused()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket socket;
        test::await(connectTcp(&socket, u"127.0.0.1"_qs, server.serverPort(), 5s));
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);

        // Read before close(), after which serverPort() returns 0.
        const quint16 closedPort = server.serverPort();
        server.close();
        QTcpSocket refused;
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(
            SocketError, test::await(connectTcp(&refused, u"127.0.0.1"_qs, closedPort, 20s)));
        QVERIFY2(clock.elapsed() < 10000, "a refused connection must not wait out the limit");
    }

    void startProcessReportsWhetherTheProgramRuns()
    {
        QProcess missing;
        QVERIFY(!test::await(startProcess(&missing, u"lumivane-no-such-program"_qs, {}, 5s)));
        QProcess real;
        QVERIFY(test::await(startProcess(&real, u"sleep"_qs, { u"5"_qs }, 5s)));
        QCOMPARE(real.state(), QProcess::Running);
        real.kill();
        real.waitForFinished(2000);
    }
};

QTEST_GUILESS_MAIN(TestAsyncHelpers)
#include "tst_async_helpers.moc"
