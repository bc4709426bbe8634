#include "core/utils/termination_signal.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace lumivane;

class TestTerminationSignal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each signal that ends a command-line session arrives on the event loop, so the program
    // stops in order: without a handler, a closed terminal (SIGHUP) would kill it on the spot.
    void endingSignalsArriveOnTheEventLoop_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void endingSignalsArriveOnTheEventLoop()
    {
        QFETCH(int, number);
        TerminationSignal termination;
        QSignalSpy received(&termination, &TerminationSignal::received);
        QCOMPARE(::raise(number), 0);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toInt(), number);
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignal)
#include "tst_termination_signal.moc"
