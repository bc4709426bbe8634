#include "core/utils/completer.h"

#include "support/await.h"

#include <QTest>

#include <memory>

using namespace lumivane;
using namespace std::chrono_literals;

namespace {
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
        completer.complete(8);
        QTRY_VERIFY(firstDone && secondDone);
        QCOMPARE(first, std::optional<int>(7));
        QCOMPARE(second, std::optional<int>(7));
        // A wait after completion answers at once with the first value.
        QCOMPARE(test::await(completer.wait(0ms)), std::optional<int>(7));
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
        std::optional<int> result { -1 };
        bool done = false;
        waitInto(completer.get(), &result, &done);
        completer.reset();
        // Not from inside the destructor: the owner may be half destroyed there.
        QVERIFY(!done);
        QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
        QCOMPARE(result, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestCompleter)
#include "tst_completer.moc"
