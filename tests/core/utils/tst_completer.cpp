/*
 * Checks a holder that takes one value and hands it to coroutines waiting for it, before or after
 * it arrives. Pending waits run in the detached waitInto, while waits expected to end by
 * themselves go through test::await. The cases cover repeated completion, repeated reads, a
 * timeout and destruction during a wait.
 */
#include "core/utils/completer.h"

#include "support/await.h"

#include <QTest>

#include <memory>

using namespace lumivane;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {
// Runs at once up to the wait, then resumes from the event loop; the caller's variables must still
// exist then.
QCoro::Task<> waitInto(Completer<int>* completer, std::optional<int>* result, bool* done)
{
    *result = co_await completer->wait(5s);
    *done = true;
}
} // namespace

class TestCompleter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void completionWakesEveryWaiterOnce()
    {
        Completer<int> completer;
        std::optional<int> first, second;
        bool firstDone = false, secondDone = false;
        waitInto(&completer, &first, &firstDone);
        waitInto(&completer, &second, &secondDone);
        completer.complete(7);
        // Has no effect: both waiters, and a later wait, still get 7.
        completer.complete(8);
        QTRY_VERIFY(firstDone && secondDone);
        QCOMPARE(first, std::optional<int>(7));
        QCOMPARE(second, std::optional<int>(7));
        // A wait after completion answers at once with the first value.
        QCOMPARE(test::await(completer.wait(0ms)), std::optional<int>(7));
    }

    // A value that owns memory is copied to each waiter, never moved out of the completer.
    void everyLaterWaitGetsTheWholeValue()
    {
        Completer<QStringList> completer;
        completer.complete({ u"video/mpeg"_s, u"video/mp4"_s });
        const QStringList expected { u"video/mpeg"_s, u"video/mp4"_s };
        QCOMPARE(test::await(completer.wait(0ms)), std::optional(expected));
        // Asked twice because a value moved out by the first wait would leave this one an empty
        // list.
        QCOMPARE(test::await(completer.wait(0ms)), std::optional(expected));
        QCOMPARE(completer.value(), std::optional(expected));
    }

    void timeoutGivesNothing()
    {
        Completer<int> completer;
        QCOMPARE(test::await(completer.wait(30ms)), std::nullopt);
        QVERIFY(!completer.isCompleted());
    }

    void destroyingTheCompleterEndsPendingWaits()
    {
        auto completer = std::make_unique<Completer<int>>();
        // Starts as -1, so the final nullopt must have been written by the ended wait.
        std::optional<int> result { -1 };
        bool done = false;
        waitInto(completer.get(), &result, &done);
        completer.reset();
        // Not from inside the destructor: the owner may be half destroyed there.
        QVERIFY(!done);
        // Under the 5 s limit of the wait, so a plain timeout cannot pass for the destruction.
        QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
        QCOMPARE(result, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestCompleter)
#include "tst_completer.moc"
