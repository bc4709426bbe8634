/*
 * Exercises the life of services in a ServiceRegistry: built on first read, shared afterwards,
 * then disposed and destroyed in reverse order of building. The providers below write each step
 * into one shared journal, and the tests compare that journal with the expected sequence. Teardown
 * is tried by destructor, by dispose() and by the awaited disposeAsync(), which differ in what
 * happens to actions that must wait. The remaining tests cover overrides, an observable cell and
 * values computed by a coroutine, including one whose registry goes away in the middle of the
 * computation.
 */
#include "core/registry/async_value.h"
#include "core/registry/service_registry.h"
#include "core/utils/notifier.h"

#include "support/await.h"
#include <QCoroTimer>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

using namespace lumivane;
using namespace std::chrono_literals;

namespace {
// Shared by the services and disposal actions of every test here, so a single list shows how their
// steps interleave.
QStringList journal;

// A service with no work of its own: its construction and destruction leave a line in the journal,
// which makes lifetimes comparable as text.
struct Named
{
    explicit Named(QString n)
        : name(std::move(n))
    {
        // Reads the member, since the constructor's parameter has already been moved from.
        journal << u"create " + name;
    }
    ~Named() { journal << u"destroy " + name; }
    QString name;
};

const Provider<Named> baseProvider { "base", [](ServiceRegistry& registry) {
                                        registry.onDispose([] { journal << u"dispose base"_qs; });
                                        return std::make_unique<Named>(QStringLiteral("base"));
                                    } };
const Provider<Named> dependentProvider { "dependent",
    [](ServiceRegistry& registry) {
        // Reading the base inside the builder completes it before the dependent exists.
        // Newest-first teardown therefore releases the dependent while its base is still there.
        registry.read(baseProvider);
        registry.onDispose([] { journal << u"dispose dependent"_qs; });
        return std::make_unique<Named>(QStringLiteral("dependent"));
    } };
const Provider<Named> unrelatedProvider { "unrelated",
    [](ServiceRegistry& registry) {
        registry.onDispose([] { journal << u"dispose unrelated"_qs; });
        return std::make_unique<Named>(QStringLiteral("unrelated"));
    } };
const Provider<Named> failingProvider { "failing",
    [](ServiceRegistry& registry) -> std::unique_ptr<Named> {
        // Registered before the throw on purpose: the action belongs to an entry that never comes
        // to exist, so it must not run at teardown.
        registry.onDispose([] { journal << u"dispose failing"_qs; });
        throw std::runtime_error("échec de construction");
    } };

// Its disposal action reads an entry that was never built, as code resumed by a nested event
// loop at teardown could.
const Provider<Named> lateReaderProvider { "lateReader",
    [](ServiceRegistry& registry) {
        // The reference stays valid because the action runs during the registry's own teardown.
        registry.onDispose([&registry] { registry.read(unrelatedProvider); });
        return std::make_unique<Named>(QStringLiteral("lateReader"));
    } };

// A service whose release must wait (as stopping FFmpeg does): awaited by disposeAsync.
QCoro::Task<> slowRelease(QString name)
{
    // The two journal lines bracket the wait, so another step slipping in between would show. The
    // name is taken by value because it is used again after the suspension.
    journal << u"release "_qs + name;
    co_await QCoro::sleepFor(30ms);
    journal << u"released "_qs + name;
}
const Provider<Named> slowBaseProvider { "slowBase",
    [](ServiceRegistry& registry) {
        registry.onDisposeAsync([] { return slowRelease(u"slowBase"_qs); });
        return std::make_unique<Named>(QStringLiteral("slowBase"));
    } };
const Provider<Named> slowDependentProvider { "slowDependent",
    [](ServiceRegistry& registry) {
        registry.read(slowBaseProvider);
        // The plain action is registered before the awaited one. Actions of one entry run in
        // reverse, so disposeAsync journals the release first and this line after it.
        registry.onDispose([] { journal << u"dispose slowDependent"_qs; });
        registry.onDisposeAsync([] { return slowRelease(u"slowDependent"_qs); });
        return std::make_unique<Named>(QStringLiteral("slowDependent"));
    } };

const Provider<StateCell<bool>> flagProvider { "flag",
    [](ServiceRegistry&) { return std::make_unique<StateCell<bool>>(false); } };

// Counts computations that ran past their wait, whether or not a reader was left to take the
// answer. It is not reset between tests, so a test compares it with an earlier reading.
int answersDelivered = 0;
QCoro::Task<int> slowAnswer()
{
    co_await QCoro::sleepFor(20ms);
    ++answersDelivered;
    co_return 42;
}
// Throws only after a suspension, so the error reaches the reader through the awaited value and
// not from the call that starts the computation.
QCoro::Task<int> failingAnswer()
{
    co_await QCoro::sleepFor(5ms);
    throw std::runtime_error("pas de réponse");
}
// Counts starts, where answersDelivered counts ends: two concurrent readers must still leave it at
// 1.
int answerComputations = 0;
const Provider<AsyncValue<int>> answerProvider { "answer", [](ServiceRegistry&) {
                                                    return std::make_unique<AsyncValue<int>>([] {
                                                        ++answerComputations;
                                                        return slowAnswer();
                                                    });
                                                } };
const Provider<AsyncValue<int>> brokenAnswerProvider { "brokenAnswer", [](ServiceRegistry&) {
                                                          return std::make_unique<AsyncValue<int>>(
                                                              [] { return failingAnswer(); });
                                                      } };
} // namespace

class TestServiceRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A registry local to a test is destroyed after that test's last check and still writes its
    // "destroy" lines; they are dropped here before the next test.
    void init() { journal.clear(); }

    void entriesAreCreatedLazilyAndOnce()
    {
        ServiceRegistry registry;
        QVERIFY(journal.isEmpty());
        QVERIFY(!registry.contains(baseProvider));
        Named& first = registry.read(dependentProvider);
        Named& second = registry.read(dependentProvider);
        QCOMPARE(&first, &second);
        QCOMPARE(&registry.read(baseProvider), &registry.read(baseProvider));
        // One read of the dependent built both entries, base first, and the four later reads added
        // nothing.
        QCOMPARE(journal, (QStringList { u"create base"_qs, u"create dependent"_qs }));
        QVERIFY(!registry.contains(unrelatedProvider));
    }

    void teardownDisposesExistingEntriesNewestFirst()
    {
        {
            // The inner scope makes the destructor do the teardown. Build order is unrelated,
            // base, dependent, since reading the dependent pulls in the base.
            ServiceRegistry registry;
            registry.read(unrelatedProvider);
            registry.read(dependentProvider);
            journal.clear();
        }
        // Teardown takes two passes: all the actions run before the first entry is destroyed, so
        // an action can still use another service.
        QCOMPARE(journal,
            (QStringList { u"dispose dependent"_qs, u"dispose base"_qs, u"dispose unrelated"_qs,
                u"destroy dependent"_qs, u"destroy base"_qs, u"destroy unrelated"_qs }));
    }

    void teardownSkipsEntriesNeverBuilt()
    {
        {
            ServiceRegistry registry;
            registry.read(baseProvider);
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, registry.read(failingProvider));
            // The failed build leaves no half-made entry behind.
            QVERIFY(!registry.contains(failingProvider));
        }
        QVERIFY(!journal.contains(u"dispose failing"_qs));
        QVERIFY(!journal.contains(u"dispose unrelated"_qs));
        QVERIFY(journal.contains(u"dispose base"_qs));
    }

    // An action that must wait is awaited in its turn, on the running loop: each release
    // ends before the next one starts, and the entries go only after the last one.
    void awaitedTeardownRunsSlowReleasesInOrder()
    {
        ServiceRegistry registry;
        registry.read(slowDependentProvider);
        journal.clear();
        QCoro::Task<> teardown = registry.disposeAsync();
        // The first release sleeps for 30 ms, so a task that was already finished here would not
        // have waited for it.
        QVERIFY(!teardown.isReady());
        test::await(std::move(teardown));
        QCOMPARE(journal,
            (QStringList { u"release slowDependent"_qs, u"released slowDependent"_qs,
                u"dispose slowDependent"_qs, u"release slowBase"_qs, u"released slowBase"_qs,
                u"destroy slowDependent"_qs, u"destroy slowBase"_qs }));
        // Idempotent, also through the synchronous form.
        journal.clear();
        test::await(registry.disposeAsync());
        registry.dispose();
        QVERIFY(journal.isEmpty());
    }

    // A teardown that cannot wait never spins a loop of its own (that would run any event,
    // any coroutine, in the middle of it): it runs what needs no waiting and skips the rest.
    void teardownWithoutWaitingRunsNoLoop()
    {
        bool loopTurned = false;
        // A zero timer fires on the first turn of the event loop, so the flag betrays any loop run
        // inside dispose().
        QTimer::singleShot(0, [&loopTurned] { loopTurned = true; });
        {
            ServiceRegistry registry;
            registry.read(slowDependentProvider);
            journal.clear();
            registry.dispose();
        }
        QVERIFY(!loopTurned);
        // Neither awaited release appears, not even its first line. slowBase has no plain action,
        // so destruction is its only trace.
        QCOMPARE(journal,
            (QStringList { u"dispose slowDependent"_qs, u"destroy slowDependent"_qs,
                u"destroy slowBase"_qs }));
        // Shows that the timer was really armed, and lets it fire while the local flag it refers
        // to still exists.
        QTRY_VERIFY(loopTurned);
    }

    // Nothing is built once teardown has begun: such an entry would never be disposed.
    void noEntryIsBuiltDuringOrAfterTeardown()
    {
        ServiceRegistry registry;
        registry.read(lateReaderProvider);
        registry.read(baseProvider);
        // The base is newer, so its action runs first; the late reader's action then asks for an
        // entry that must be refused. "destroy lateReader" shows that the refusal does not stop
        // the entries from being destroyed.
        registry.dispose();
        QVERIFY(!journal.contains(u"create unrelated"_qs));
        QVERIFY(journal.contains(u"dispose base"_qs));
        QVERIFY(journal.contains(u"destroy lateReader"_qs));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, registry.read(baseProvider));
        QVERIFY(!registry.contains(baseProvider));
    }

    void overrideReplacesTheEntryBuilder()
    {
        ServiceRegistry registry;
        // Set before the first read, so the dependent's own builder also receives the fake when it
        // asks for the base.
        registry.overrideWith(baseProvider,
            [](ServiceRegistry&) { return std::make_unique<Named>(QStringLiteral("fake")); });
        QCOMPARE(registry.read(dependentProvider).name, u"dependent"_qs);
        QCOMPARE(registry.read(baseProvider).name, u"fake"_qs);
    }

    void stateCellIsObservable()
    {
        ServiceRegistry registry;
        auto& cell = registry.read(flagProvider);
        QCOMPARE(cell.value(), false);
        QSignalSpy spy(&cell, &NotifierBase::changed);
        cell.set(true);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(registry.read(flagProvider).value(), true);
    }

    void asyncValueIsComputedOnceAndSharedByConcurrentReaders()
    {
        answerComputations = 0;
        ServiceRegistry registry;
        auto& value = registry.read(answerProvider);
        QVERIFY(value.isLoading());
        QSignalSpy spy(&value, &NotifierBase::changed);
        // Both readers ask before the 20 ms wait is over, so they must share one computation.
        auto first = registry.read(answerProvider).get();
        auto second = registry.read(answerProvider).get();
        QCOMPARE(test::await(std::move(first)), 42);
        QCOMPARE(test::await(std::move(second)), 42);
        QCOMPARE(answerComputations, 1);
        // The single notification is the step from loading to the value.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(value.phase(), AsyncValue<int>::Phase::value);
        QCOMPARE(test::await(value.get()), 42);
    }

    void readerOfAnAsyncValueTornDownMidComputationIsReleased()
    {
        auto registry = std::make_unique<ServiceRegistry>();
        auto pending = registry->read(answerProvider).get();
        const int delivered = answersDelivered;
        // Destroys the value while slowAnswer is still asleep and a reader is waiting on it.
        registry.reset();
        try {
            test::await(std::move(pending), 5s);
            QFAIL("a value torn down before it was computed has no value");
        } catch (const std::runtime_error& e) {
            // Not the test's own time limit: the reader was woken by the teardown.
            QCOMPARE(QString::fromUtf8(e.what()), u"AsyncValue détruite avant son calcul"_qs);
        }
        // The computation itself runs to its end and lets go of its frame without touching
        // the value that is gone.
        QTRY_COMPARE(answersDelivered, delivered + 1);
    }

    void asyncValueReportsItsError()
    {
        ServiceRegistry registry;
        auto& value = registry.read(brokenAnswerProvider);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(value.get()));
        QCOMPARE(value.phase(), AsyncValue<int>::Phase::error);
        // After a failure the value stays empty; the phase alone tells an error from loading.
        QVERIFY(!value.value());
    }
};

// Supplies the application object whose event loop drives the coroutine sleeps and timers, without
// needing a display.
QTEST_GUILESS_MAIN(TestServiceRegistry)
#include "tst_service_registry.moc"
