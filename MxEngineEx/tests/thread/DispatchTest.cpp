// New-variable event dispatch: serial and parallel delivery, the dealing of listeners to workers, the core
// filter, nested dispatches, and listeners that come and go while events are delivered.
#include "MxEngineEx/include/CNewVarEvent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Every delivery to every probe, in the order they happened.
struct Delivery {
    // Used only as an identity to compare; it is never dereferenced, since a probe may be gone by
    // the time the log is read.
    const void* listener;
    int id;
    std::thread::id thread;
};

// Handlers may run on worker threads, so both methods hold the mutex. A test reads the log with
// Take after Dispatch has returned.
class DeliveryLog {
public:
    void Add(const void* listener, int id) {
        std::lock_guard lock(mutex_);
        // Add runs inside the handler, so the id taken here is that of the thread which delivered
        // the event.
        deliveries_.push_back({listener, id, std::this_thread::get_id()});
    }
    std::vector<Delivery> Take() {
        std::lock_guard lock(mutex_);
        // Moving the vector out empties the log, so the deliveries of the next Dispatch in the
        // same test are counted on their own.
        return std::move(deliveries_);
    }

private:
    std::mutex mutex_;
    std::vector<Delivery> deliveries_;
};

class Probe : public CNewVarEvent {
public:
    // Listen comes last, in the body, when log, core and onEvent are already initialised: from
    // that call on, another thread may deliver an event to this probe.
    Probe(DeliveryLog& deliveries, int coreId = 0) : log(deliveries), core(coreId) { Listen(); }
    // Listening must end here rather than in the base destructor, because by then the members that
    // OnNewVar uses would already be destroyed.
    ~Probe() override { StopListening(); }

    void OnNewVar(int id, int) override {
        // Logged before onEvent runs, so a handler that dispatches again or ends a listener leaves
        // its own delivery ahead of what it causes.
        log.Add(this, id);
        if (onEvent)
            onEvent(id);
    }
    int GetCoreId() override { return core; }

    DeliveryLog& log;
    const int core;
    // Runs on whichever thread delivers the event. The tests set or clear it only between
    // dispatches, as nothing guards it.
    std::function<void(int)> onEvent;
};

// Probes in registry order (by address).
std::vector<Probe*> InRegistryOrder(const std::vector<std::unique_ptr<Probe>>& probes) {
    std::vector<Probe*> ordered;
    for (const auto& probe : probes)
        ordered.push_back(probe.get());
    // std::less gives a total order even for pointers to separate allocations, which the built-in
    // comparison does not promise.
    std::sort(ordered.begin(), ordered.end(), std::less<>());
    return ordered;
}

// Each probe has its own allocation, so its address, and with it its place in the registry order,
// stays the same when the vector grows.
std::vector<std::unique_ptr<Probe>> MakeProbes(DeliveryLog& log, int count) {
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < count; ++i)
        probes.push_back(std::make_unique<Probe>(log));
    return probes;
}

TEST(Dispatch, PerFrameIdsAreTheOnlyOnesDeliveredInParallel) {
    DeliveryLog log;
    Probe probe(log);
    // False means that the id may be delivered in parallel. The second list holds close neighbours
    // such as 61, 65 and 10141, and -1, so a range check that is too wide would show.
    for (int id : {62, 63, 64, 69, 151, 10140})
        EXPECT_FALSE(probe.IsSyncVar(id)) << id;
    for (int id : {0, 61, 65, 84, 487, 10001, 10141, -1})
        EXPECT_TRUE(probe.IsSyncVar(id)) << id;
    EXPECT_EQ(probe.GetMaxThreads(), 4);
}

TEST(Dispatch, SerialDeliveryCallsEveryListenerInRegistryOrderOnTheCallingThread) {
    // Each row stays serial for its own reason: two listeners are too few even for the per-frame
    // id 62, while 84 and 10141 are ids for which IsSyncVar is true, however many listen.
    const struct {
        const char* name;
        int listeners;
        int id;
    } cases[] = {
        {"a per-frame id with two listeners", 2, 62},
        {"the reset id with five listeners", 5, 84},
        {"any other id", 3, 10141},
    };
    for (const auto& c : cases) {
        DeliveryLog log;
        auto probes = MakeProbes(log, c.listeners);
        const std::vector<Probe*> ordered = InRegistryOrder(probes);
        // The source is the last probe in registry order. Were it called first, as in parallel
        // delivery, it would turn up at index 0 and the comparison below would fail.
        CNewVarEvent::Dispatch(ordered.back(), c.id, 0, 0);
        const std::vector<Delivery> deliveries = log.Take();
        ASSERT_EQ(deliveries.size(), ordered.size()) << c.name;
        for (std::size_t i = 0; i < deliveries.size(); ++i) {
            EXPECT_EQ(deliveries[i].listener, ordered[i]) << c.name;
            EXPECT_EQ(deliveries[i].thread, std::this_thread::get_id()) << c.name;
            EXPECT_EQ(deliveries[i].id, c.id) << c.name;
        }
    }
}

// Listener k (in registry order) goes to worker k mod 4: listeners 0 and 4 share a worker, the others have
// one each. The source runs first, on the calling thread, and its worker skips it.
TEST(Dispatch, FiveListenersAreDealtTwoOneOneOneWithTheSourceFirst) {
    DeliveryLog log;
    auto probes = MakeProbes(log, 5);
    const std::vector<Probe*> ordered = InRegistryOrder(probes);
    // Source 0 leaves listener 4 alone on the worker they would share, source 4 does the same for
    // listener 0, and source 2 leaves 0 and 4 together.
    for (std::size_t source : {0u, 2u, 4u}) {
        CNewVarEvent::Dispatch(ordered[source], 62, 0, 0);
        const std::vector<Delivery> deliveries = log.Take();
        ASSERT_EQ(deliveries.size(), 5u);
        EXPECT_EQ(deliveries.front().listener, ordered[source]);
        EXPECT_EQ(deliveries.front().thread, std::this_thread::get_id());
        std::map<const void*, std::thread::id> threadOf;
        // emplace reports false for a listener already in the map; together with the size check
        // this proves that each of the five was called exactly once.
        for (const Delivery& d : deliveries)
            EXPECT_TRUE(threadOf.emplace(d.listener, d.thread).second) << "called once each";
        for (std::size_t k = 0; k < 5; ++k) {
            if (k == source)
                continue;
            EXPECT_NE(threadOf[ordered[k]], std::this_thread::get_id()) << k;
            for (std::size_t j = 0; j < 5; ++j) {
                if (j != source && j != k) {
                    // With source 2, listeners 0 and 4 must share a thread (both give 0 modulo 4),
                    // while 1 and 3 must differ from them and from each other.
                    EXPECT_EQ(threadOf[ordered[k]] == threadOf[ordered[j]], k % 4 == j % 4) << k << " " << j;
                }
            }
        }
    }
}

TEST(Dispatch, AListenerOfAnotherCoreHearsNothingAndOneOfEveryCoreHearsAll) {
    DeliveryLog log;
    Probe core0(log, 0);
    Probe core1(log, 1);
    Probe everyCore(log, -1);
    // The last argument picks core 1, so even the source, which belongs to core 0, is not called;
    // the listener with core -1 is.
    CNewVarEvent::Dispatch(&core0, 84, 0, 1);
    std::set<const void*> heard;
    for (const Delivery& d : log.Take())
        heard.insert(d.listener);
    EXPECT_EQ(heard, (std::set<const void*>{&core1, &everyCore}));
}

TEST(Dispatch, ADispatchFromInsideAHandlerOfTheSameSourceIsDeliveredSerially) {
    DeliveryLog log;
    auto probes = MakeProbes(log, 5);
    const std::vector<Probe*> ordered = InRegistryOrder(probes);
    Probe* source = ordered[0];
    std::atomic<bool> nestedOnce{false};
    // This probe hears the nested 63 too, so the id check keeps it from dispatching again. It runs
    // on a worker, as the source is another probe.
    ordered[3]->onEvent = [&](int id) {
        if (id == 62 && !nestedOnce.exchange(true))
            CNewVarEvent::Dispatch(source, 63, 0, 0);
    };
    CNewVarEvent::Dispatch(source, 62, 0, 0);
    std::vector<Delivery> nested;
    std::thread::id handlerThread;
    for (const Delivery& d : log.Take()) {
        if (d.id == 63)
            nested.push_back(d);
        if (d.id == 62 && d.listener == ordered[3])
            handlerThread = d.thread;
    }
    ASSERT_EQ(nested.size(), 5u);
    for (std::size_t i = 0; i < nested.size(); ++i) {
        EXPECT_EQ(nested[i].listener, ordered[i]);
        // All five nested calls, the source's included, ran on the worker that was inside the
        // handler; none was dealt out, although 63 is a per-frame id.
        EXPECT_EQ(nested[i].thread, handlerThread);
    }
}

TEST(Dispatch, AListenerEndedDuringDeliveryIsNotCalledAfterwards) {
    // 84 is delivered serially and 62, with five listeners, in parallel, so both paths have to
    // notice the ended listener.
    for (int id : {84, 62}) {
        DeliveryLog log;
        auto probes = MakeProbes(log, 5);
        const std::vector<Probe*> ordered = InRegistryOrder(probes);
        Probe* victim = ordered[2];
        // The source ends a later listener from its own handler, which runs first in both ways of delivery.
        ordered[0]->onEvent = [&](int) {
            // The probes stand in creation order, so the victim is found by address. Its slot
            // stays in the vector as a null pointer.
            for (auto& probe : probes) {
                if (probe.get() == victim)
                    probe.reset();
            }
        };
        CNewVarEvent::Dispatch(ordered[0], id, 0, 0);
        ordered[0]->onEvent = nullptr;
        CNewVarEvent::Dispatch(ordered[0], id, 0, 0);
        int delivered = 0;
        for (const Delivery& d : log.Take()) {
            EXPECT_NE(d.listener, victim) << id;
            ++delivered;
        }
        // Four probes remain, and each hears both dispatches: 4 + 4 = 8.
        EXPECT_EQ(delivered, 8) << id;
    }
}

TEST(Dispatch, AListenerMayEndItselfFromItsOwnHandler) {
    DeliveryLog log;
    auto probes = MakeProbes(log, 4);
    const std::vector<Probe*> ordered = InRegistryOrder(probes);
    ordered[1]->onEvent = [&](int) { ordered[1]->StopListening(); };
    CNewVarEvent::Dispatch(ordered[0], 62, 0, 0);
    CNewVarEvent::Dispatch(ordered[0], 62, 0, 0);
    // The first dispatch reaches all four, the second only the three still listening: 4 + 3 = 7.
    EXPECT_EQ(log.Take().size(), 7u);
}

TEST(Dispatch, ANewListenerIsDealtInAtTheNextParallelDelivery) {
    DeliveryLog log;
    auto probes = MakeProbes(log, 4);
    Probe* source = InRegistryOrder(probes)[0];
    CNewVarEvent::Dispatch(source, 62, 0, 0);
    EXPECT_EQ(log.Take().size(), 4u);
    // The new probe may land anywhere in the address order, so only the set of listeners is
    // checked, not their order.
    probes.push_back(std::make_unique<Probe>(log));
    CNewVarEvent::Dispatch(source, 62, 0, 0);
    std::set<const void*> heard;
    for (const Delivery& d : log.Take())
        heard.insert(d.listener);
    EXPECT_EQ(heard.size(), 5u);
    EXPECT_EQ(heard.count(probes.back().get()), 1u);
}

// Sources dispatching on several threads while listeners come and go on another: every event reaches every
// listener that listens throughout, and none reaches a listener after it has stopped.
TEST(Dispatch, ListenersComeAndGoWhileSeveralThreadsDispatch) {
    DeliveryLog log;
    auto steady = MakeProbes(log, 4);
    constexpr int kRounds = 200;
    std::atomic<bool> done{false};
    std::thread churn([&] {
        while (!done.load()) {
            Probe passing(log);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> sources;
    for (int s = 0; s < 3; ++s) {
        sources.emplace_back([&, s] {
            // The ids alternate, so parallel deliveries of 62 and serial ones of 84 overlap
            // between the three sources.
            for (int i = 0; i < kRounds; ++i)
                CNewVarEvent::Dispatch(steady[static_cast<std::size_t>(s)].get(), i % 2 == 0 ? 62 : 84, i, 0);
        });
    }
    for (std::thread& source : sources)
        source.join();
    // The churn ends only after the sources have finished, so listeners come and go during the
    // whole run.
    done.store(true);
    churn.join();
    std::map<const void*, int> counts;
    for (const Delivery& d : log.Take())
        ++counts[d.listener];
    // Each steady probe hears 3 sources times 200 rounds, 600 events. The passing probes are left
    // out, as how many events they catch depends on timing.
    for (const auto& probe : steady)
        EXPECT_EQ(counts[probe.get()], 3 * kRounds);
}

} // namespace
