// The high-resolution timer, the scope guards, the in-place sorts and the process-wide registries and table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "MxEngine/base/CMXTimer.h"
#include "MxEngine/base/CallGuard.h"
#include "MxEngine/base/MxProcessObjects.h"
#include "MxEngine/base/MxSort.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

using namespace std::chrono_literals;

// Exercises a set of independent helpers, each through the state it leaves behind. The timer tests
// advance a manual clock by hand, so no test has to sleep and the expected readings are known in
// advance. Guards are judged by a counter that returns to zero or by whether a second thread can
// take the section, and sorts by comparison with std::sort or a known order. The registry and
// table tests mostly build local objects, which keeps them independent of the process-wide ones.
TEST(CMXTimerTest, ResetMovesTheZeroPoint) {
    mx::test::ManualClockScope time;
    CMXTimer timer;
    EXPECT_NEAR(timer.GetTime(), 0.0, 1e-9);
    time.clock.Advance(1500ms);
    EXPECT_NEAR(timer.GetTime(), 1.5, 1e-9);

    // The argument is the time still to run until zero: the reading starts at -2.0 and reaches 0.0
    // two seconds later.
    timer.Reset(2.0);
    EXPECT_NEAR(timer.GetTime(), -2.0, 1e-9);
    time.clock.Advance(2s);
    EXPECT_NEAR(timer.GetTime(), 0.0, 1e-9);
}

TEST(CMXTimerTest, WallTimeOfTheLastResetInMillisecondsSince1970) {
    // 132000000000000000 file-time units after 1601 are 1555526400000 ms after 1970.
    mx::test::ManualClockScope time;
    CMXTimer timer;
    // 132000000000000000 units of 100 ns are 13200000000000 ms; taking off the 11644473600000 ms
    // between 1601 and 1970 leaves 1555526400000.
    EXPECT_EQ(timer.WallMs(), 1555526400000LL);
    time.clock.Advance(2500ms);
    // The wall time is captured at a reset, so advancing the clock alone must not move it. The
    // next reset picks up the 2500 ms.
    EXPECT_EQ(timer.WallMs(), 1555526400000LL);
    timer.Reset(0.0);
    EXPECT_EQ(timer.WallMs(), 1555526402500LL);
}

// Lets one test body read both a plain int and an atomic counter. The branch has to be if
// constexpr, since int has no load() and the unused half would not compile.
template <class Counter> int Read(Counter& counter) {
    if constexpr (std::is_same_v<Counter, int>)
        return counter;
    else
        return counter.load();
}

template <class Counter> void ExpectNestedGuardsUnwind() {
    Counter counter{0};
    // Called after nested has gone but while outer is still alive, so its guard takes the count
    // from 1 to 2. The throw then leaves through that guard, and its destructor has to bring the
    // count back to 1.
    auto inner = [&counter]() {
        CallGuard guard(&counter);
        EXPECT_EQ(guard.Value(), 2);
        throw std::runtime_error("inner call failed");
    };
    {
        CallGuard outer(&counter);
        EXPECT_EQ(outer.Value(), 1);
        {
            CallGuard nested(&counter);
            EXPECT_EQ(Read(counter), 2);
        }
        EXPECT_EQ(Read(counter), 1);
        EXPECT_THROW(inner(), std::runtime_error);
        EXPECT_EQ(Read(counter), 1);
    }
    EXPECT_EQ(Read(counter), 0);
}

TEST(CallGuardTest, NestedAndThrowingCallsLeaveTheCounterAtZero) {
    ExpectNestedGuardsUnwind<int>();
    ExpectNestedGuardsUnwind<std::atomic<int>>();
}

TEST(CallGuardTest, WithoutACounterNothingHappens) {
    // The type is spelled out because nullptr gives the compiler nothing to deduce it from.
    CallGuard<int> guard(nullptr);
    EXPECT_EQ(guard.Value(), 0);
}

TEST(CallGuardTest, ConcurrentGuardsBalance) {
    // A plain int shared by four threads: the guard itself has to make its increments and
    // decrements atomic, or lost updates could leave a value other than 0.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&counter]() {
            for (int i = 0; i < 10000; ++i) {
                CallGuard guard(&counter);
                // The guard counts itself, so 1 is the lower bound; the upper value depends on how
                // many other threads are inside at that moment.
                EXPECT_GE(guard.Value(), 1);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 0);
}

// True when another thread can take the section at this moment.
bool FreeForOthers(mx::CriticalSection& section) {
    bool taken = false;
    // The attempt needs a thread of its own, because a critical section can be entered again by
    // the thread that already holds it, and a try from the test's thread would then succeed even
    // while it is held.
    std::thread other([&]() {
        taken = section.TryEnter();
        if (taken)
            section.Leave();
    });
    // The join orders the other thread's write to taken before the read below, so a plain bool is
    // enough.
    other.join();
    return taken;
}

TEST(CritSecGuardTest, HoldsUntilReleaseOrScopeEnd) {
    mx::CriticalSection section;
    {
        CritSecGuard guard(section);
        EXPECT_FALSE(FreeForOthers(section));
        guard.Release();
        EXPECT_TRUE(FreeForOthers(section));
        // Neither a repeated Release nor the destructor at the end of the block may leave the
        // section a second time.
        guard.Release();
        EXPECT_TRUE(FreeForOthers(section));
    }
    EXPECT_TRUE(FreeForOthers(section));
    {
        CritSecGuard guard(section);
        EXPECT_FALSE(FreeForOthers(section));
    }
    EXPECT_TRUE(FreeForOthers(section));
}

TEST(CritSecGuardTest, ExceptionReleasesTheSection) {
    mx::CriticalSection section;
    EXPECT_THROW(
        {
            CritSecGuard guard(section);
            throw std::runtime_error("failed under the section");
        },
        std::runtime_error);
    EXPECT_TRUE(FreeForOthers(section));
}

TEST(EventHolderTest, ManualResetAndNotSignalled) {
    EventHolder holder;
    EXPECT_FALSE(holder.Get().IsSet());
    holder.Get().Set();
    // A timeout of 0 polls: it reports the state without blocking.
    EXPECT_TRUE(holder.Get().Wait(0));
    // Manual reset: a wait does not consume the signal.
    EXPECT_TRUE(holder.Get().Wait(0));
    holder.Get().Reset();
    EXPECT_FALSE(holder.Get().IsSet());
}

TEST(SortTest, EmptyAndSingleRangesAreLeftAlone) {
    SortBytes(nullptr, 0);
    SortFloats(nullptr, 0);
    unsigned char byte = 7;
    SortBytes(&byte, 1);
    EXPECT_EQ(byte, 7);
    float value = -1.5f;
    SortFloats(&value, 1);
    EXPECT_EQ(value, -1.5f);
}

TEST(SortTest, BytesCompareUnsigned) {
    // Compared as signed values, 200 and 255 would be -56 and -1 and would sort ahead of 0.
    std::vector<unsigned char> bytes{200, 3, 200, 0, 255};
    SortBytes(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0, 3, 200, 200, 255}));
}

TEST(SortTest, RandomValuesMatchTheLibrarySort) {
    // The fixed seed repeats the same byte sequence on each run, so a failing size can be
    // reproduced.
    std::mt19937 random(11);
    for (std::size_t n : {2u, 3u, 17u, 1000u, 65537u}) {
        std::vector<unsigned char> bytes(n);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(random());
        std::vector<unsigned char> expectedBytes = bytes;
        std::sort(expectedBytes.begin(), expectedBytes.end());
        SortBytes(bytes.data(), n);
        EXPECT_EQ(bytes, expectedBytes) << n;

        std::uniform_real_distribution<float> spread(-1000.0f, 1000.0f);
        std::vector<float> floats(n);
        for (auto& f : floats)
            f = spread(random);
        std::vector<float> expectedFloats = floats;
        std::sort(expectedFloats.begin(), expectedFloats.end());
        SortFloats(floats.data(), n);
        EXPECT_EQ(floats, expectedFloats) << n;
    }
}

TEST(SortTest, LargeEqualSortedAndReversedInputsFitTheFixedStacks) {
    std::vector<float> equal(100000, 4.25f);
    SortFloats(equal.data(), equal.size());
    EXPECT_TRUE(std::all_of(equal.begin(), equal.end(), [](float v) { return v == 4.25f; }));

    std::vector<float> sorted(1000000);
    // Integers below 2^24 are exact in a float, so all million values are distinct and the
    // expected order is unique.
    for (std::size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = static_cast<float>(i);
    const std::vector<float> expected = sorted;
    SortFloats(sorted.data(), sorted.size());
    EXPECT_EQ(sorted, expected);

    std::vector<float> reversed(expected.rbegin(), expected.rend());
    SortFloats(reversed.data(), reversed.size());
    EXPECT_EQ(reversed, expected);

    std::vector<unsigned char> bytes(1000000);
    // Falls from 255 to 0 in runs of about 3906 equal bytes, which combines reversed order with
    // many duplicates.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(255 - i * 256 / bytes.size());
    SortBytes(bytes.data(), bytes.size());
    EXPECT_TRUE(std::is_sorted(bytes.begin(), bytes.end()));
}

TEST(SortTest, NotANumberEndsSomewhereButLosesNothing) {
    // Ordered comparisons with NaN are false, so no final order can be expected. What must hold is
    // that the result is a permutation: two NaNs and the same four numbers.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values{3.0f, nan, 1.0f, 2.0f, nan, 0.0f};
    SortFloats(values.data(), values.size());
    EXPECT_EQ(std::count_if(values.begin(), values.end(), [](float v) { return std::isnan(v); }), 2);
    std::vector<float> numbers;
    std::copy_if(values.begin(), values.end(), std::back_inserter(numbers),
                 [](float v) { return !std::isnan(v); });
    // NaNs may have left the numbers out of order, so they are sorted here before the comparison.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}));
}

// The registries never look at what their pointers point to; any distinct addresses serve as entries.
template <class T> T* Entry(int& storage) {
    return reinterpret_cast<T*>(&storage);
}

// Collects the entries in the order ForEach visits them. T appears only in the return type and the
// body, so callers must name both template arguments.
template <class Registry, class T> std::vector<T*> Walk(Registry& registry) {
    std::vector<T*> seen;
    registry.ForEach([&seen](T* entry) { seen.push_back(entry); });
    return seen;
}

TEST(RegistryTest, EngineRemovalTakesEveryEqualEntry) {
    int a = 0;
    int b = 0;
    PointerRegistry<CMXEngineBaseRef> registry;
    registry.Add(Entry<CMXEngineBaseRef>(a));
    registry.Add(Entry<CMXEngineBaseRef>(b));
    registry.Add(Entry<CMXEngineBaseRef>(a));
    // One call takes out both copies of a, so two Adds do not need two removals.
    registry.RemoveAll(Entry<CMXEngineBaseRef>(a));
    EXPECT_EQ((Walk<PointerRegistry<CMXEngineBaseRef>, CMXEngineBaseRef>(registry)),
              (std::vector<CMXEngineBaseRef*>{Entry<CMXEngineBaseRef>(b)}));
}

TEST(RegistryTest, WalksAndChangesFromManyThreads) {
    PointerRegistry<CMXEngineBaseRef> registry;
    std::vector<int> cells(8);
    std::atomic<bool> stop{false};
    std::thread walker([&]() {
        while (!stop.load()) {
            registry.ForEach([&cells](CMXEngineBaseRef* entry) {
                // Only the address is checked, to catch a torn or stale entry; the cell is not
                // read.
                const int* cell = reinterpret_cast<const int*>(entry);
                EXPECT_TRUE(cell >= cells.data() && cell < cells.data() + cells.size());
            });
        }
    });
    std::vector<std::thread> changers;
    for (int t = 0; t < 4; ++t) {
        changers.emplace_back([&, t]() {
            for (int i = 0; i < 2000; ++i) {
                // Thread t starts at cell 2t and goes round all eight, so threads meet on the same
                // cells. One thread's RemoveAll may take an entry another has just added, and that
                // thread's own removal must then cope with finding nothing. Each Add is still
                // followed by a removal of the same address, so the registry ends empty.
                CMXEngineBaseRef* entry = Entry<CMXEngineBaseRef>(cells[(t * 2 + i) % cells.size()]);
                registry.Add(entry);
                registry.RemoveAll(entry);
            }
        });
    }
    for (auto& changer : changers)
        changer.join();
    // Set after the changers are joined, so that the walker keeps running during their changes.
    stop = true;
    walker.join();
    EXPECT_TRUE((Walk<PointerRegistry<CMXEngineBaseRef>, CMXEngineBaseRef>(registry)).empty());
}

TEST(RegistryTest, ProcessWideObjectsAreSingle) {
    EXPECT_EQ(&EngineRegistry(), &EngineRegistry());
    EXPECT_EQ(&FilterCoefficientTable(), &FilterCoefficientTable());
}

// Makes a set that is recognisable by its two b0 values; the empty braces zero the other
// coefficients.
FilterCoefficients Set(float lowB0, float highB0) {
    FilterCoefficients c{};
    c.lowPass.b0 = lowB0;
    c.highPass.b0 = highB0;
    return c;
}

TEST(CoefficientTableTest, MissingKeyReadsAsZeros) {
    CoefficientTable table;
    EXPECT_TRUE(table.IsEmpty());
    table.Put(10, Set(0.5f, 0.25f));
    EXPECT_FALSE(table.IsEmpty());
    EXPECT_EQ(table.Get(10).highPass.b0, 0.25f);
    // Get wants the exact key: 10 is present, yet 11 gives zeros rather than its neighbour's set.
    const FilterCoefficients missing = table.Get(11);
    const float* values = &missing.lowPass.b0;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(values[i], 0.0f) << i;
}

TEST(CoefficientTableTest, NearestKeyWithTiesToTheSmaller) {
    CoefficientTable table;
    int key = -1;
    FilterCoefficients found{};
    EXPECT_FALSE(table.FindNearest(10, key, found));
    // A failed search leaves the caller's key as it was.
    EXPECT_EQ(key, -1);

    for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 20, 25, 30, 35, 40, 45})
        table.Put(k, Set(static_cast<float>(k), 0.0f));
    struct Case {
        int asked;
        int nearest;
    };
    // 12 lies 2 from 10 and 3 from 15, while 13 lies 3 from 10 and 2 from 15. For the smallest
    // int, even the distance to key 1 is 2147483649, more than an int holds, so the distance needs
    // a wider type.
    const Case cases[] = {{12, 10},
                          {13, 15},
                          {18, 20},
                          {50, 45},
                          {1000, 45},
                          {-3, 1},
                          {25, 25},
                          {std::numeric_limits<int>::min(), 1},
                          {std::numeric_limits<int>::max(), 45}};
    for (const Case& c : cases) {
        ASSERT_TRUE(table.FindNearest(c.asked, key, found));
        EXPECT_EQ(key, c.nearest) << c.asked;
        // Each set was stored with b0 equal to its key, which shows that the returned set belongs
        // to the returned key.
        EXPECT_EQ(found.lowPass.b0, static_cast<float>(c.nearest));
    }

    CoefficientTable tie;
    tie.Put(10, Set(1.0f, 0.0f));
    tie.Put(20, Set(2.0f, 0.0f));
    // 15 is 5 away from both keys, and the smaller one wins.
    ASSERT_TRUE(tie.FindNearest(15, key, found));
    EXPECT_EQ(key, 10);
}

} // namespace
