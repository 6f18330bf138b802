// The variable recorder, fed by the real engine's change notification; time stamps come from a manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "MxEngine/front/tests/support/EngineFront.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Exercises the recorder handle that a front hands out: StoreCapture makes it, StoreStart lets it
// record, writes to the engine fill it, and StoreGetData and StoreGetVar read it back. Each test
// writes one variable at chosen times on a clock that moves only when told to, so the time stamps
// can be compared exactly. The tests fix the order of the entries, the bounds of a query, the
// trimming by window and by size, and the answers to bad ids and null handles.
constexpr int kVar = MX_VAR_TFRAME_IN;

// The destructor frees the store in its body, while the front and the clock still exist, because
// members are destroyed only after the body has run.
class StatStore : public ::testing::Test {
protected:
    ~StatStore() override { front.StoreFree(store); }

    // Moves the clock to the given time in seconds (a time stamp is counter / frequency).
    void At(double seconds) {
        // The counter runs at 1 MHz here, so dividing by 1e6 gives seconds.
        const double now = static_cast<double>(clock.clock.PerfCounter()) / 1e6;
        // Rounding keeps a floating-point remainder from costing a microsecond. From 1.5 s to 2.0
        // s it advances 500000 microseconds.
        clock.clock.Advance(std::chrono::microseconds(std::llround((seconds - now) * 1e6)));
    }
    void PutAt(double seconds, float value) {
        At(seconds);
        front.PutF1(kVar, value);
    }

    struct Entries {
        int count = 0;
        std::vector<double> times;
        std::vector<float> values;
    };
    // Copies the result into vectors of exactly count elements, so a test compares only what was
    // reported as written. The capacity must not be negative, as it also sizes the buffers.
    Entries Data(double since, int capacity = 16, int id = kVar) {
        Entries e;
        std::vector<double> times(static_cast<std::size_t>(capacity));
        std::vector<tagMX_VAR> values(static_cast<std::size_t>(capacity));
        e.count = front.StoreGetData(id, since, times.data(), values.data(), store, capacity);
        for (int i = 0; i < e.count; ++i) {
            e.times.push_back(times[static_cast<std::size_t>(i)]);
            e.values.push_back(values[static_cast<std::size_t>(i)].f1);
        }
        return e;
    }

    // The order of these members matters: the clock is in place before the front is built, and the
    // store is captured from a front that already exists.
    mx::test::ManualClockScope clock; // starts at 1 s
    EngineFront front;
    void* store = front.StoreCapture();
};

TEST_F(StatStore, RecordsNothingBeforeStartAndEveryChangeAfterItNewestFirst) {
    ASSERT_NE(store, nullptr);
    PutAt(1.5, 9.0f);
    EXPECT_EQ(Data(0.0).count, 0);

    front.StoreStart(store);
    PutAt(2.0, 1.0f);
    PutAt(3.0, 2.0f);
    // Writes only the integers while the clock still stands at 3 s. The entry repeats f1 = 2,
    // which is why 3.0 and 2.0f each appear twice below.
    front.PutI(kVar, 5, 6);
    PutAt(4.0, 3.0f);
    const Entries e = Data(0.0);
    EXPECT_EQ(e.count, 4);
    EXPECT_THAT(e.times, ElementsAre(4.0, 3.0, 3.0, 2.0));
    EXPECT_THAT(e.values, ElementsAre(3.0f, 2.0f, 2.0f, 1.0f));
    // The whole record is kept.
    tagMX_VAR values[2] = {};
    // Only the entry at 4.0 is newer than 3.5. Its write changed f1 alone, so it still carries the
    // integers 5 and 6 from the write before.
    ASSERT_EQ(front.StoreGetData(kVar, 3.5, nullptr, values, store, 2), 1);
    EXPECT_EQ(values[0].i1, 5);
    EXPECT_EQ(values[0].i2, 6);
}

TEST_F(StatStore, SinceKeepsTheEntriesNotOlderThanIt) {
    front.StoreStart(store);
    PutAt(2.0, 1.0f);
    PutAt(3.0, 2.0f);
    PutAt(4.0, 3.0f);
    // The bound is inclusive: the entry at exactly 3.0 is kept.
    EXPECT_THAT(Data(3.0).times, ElementsAre(4.0, 3.0));
    EXPECT_THAT(Data(2.5).values, ElementsAre(3.0f, 2.0f));
    EXPECT_EQ(Data(4.5).count, 0);
}

TEST_F(StatStore, NeverWritesMoreThanTheCallersCapacity) {
    front.StoreStart(store);
    for (int i = 0; i < 5; ++i)
        PutAt(2.0 + i, static_cast<float>(i));
    std::vector<double> times(4, -1.0);
    std::vector<tagMX_VAR> values(4, tagMX_VAR{-1, -1, -1, -1});
    EXPECT_EQ(front.StoreGetData(kVar, 0.0, times.data(), values.data(), store, 3), 3);
    // The entries lie at 2 to 6 s. A capacity of 3 takes the newest three, and the fourth slot
    // keeps its marker of -1.
    EXPECT_THAT(times, ElementsAre(6.0, 5.0, 4.0, -1.0));
    EXPECT_EQ(values[3].f1, -1.0f);
    EXPECT_EQ(front.StoreGetData(kVar, 0.0, times.data(), values.data(), store, 0), 0);
    EXPECT_EQ(front.StoreGetData(kVar, 0.0, times.data(), values.data(), store, -5), 0);
    // Without buffers the call still counts the matching entries, up to the capacity.
    EXPECT_EQ(front.StoreGetData(kVar, 0.0, nullptr, nullptr, store, 16), 5);
}

TEST_F(StatStore, GetVarGivesTheNearestEntryAndTheOlderOfTwoEquallyNear) {
    front.StoreStart(store);
    PutAt(2.0, 1.0f);
    PutAt(3.0, 2.0f);
    PutAt(4.0, 3.0f);
    const struct {
        // 3.5 lies 0.5 from both 3.0 and 4.0, and the older entry wins with 2.0f. Times beyond
        // either end give the entry at that end.
        double at;
        float value;
    } cases[] = {{3.4, 2.0f}, {3.5, 2.0f}, {3.6, 3.0f}, {2.5, 1.0f}, {100.0, 3.0f}, {-5.0, 1.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(front.StoreGetVar(kVar, c.at, store).f1, c.value) << c.at;
}

TEST_F(StatStore, EmptyHistoriesBadIdsAndNullHandlesGiveZeros) {
    front.StoreStart(store);
    PutAt(2.0, 1.0f);
    // The first id is inside the table but has no entries; the other two lie just outside it.
    for (const int id : {int{MX_VIRTUAL_POS_SIZE}, -1, int{MX_VAR_CNT}}) {
        const tagMX_VAR v = front.StoreGetVar(id, 2.0, store);
        EXPECT_TRUE(v.f1 == 0 && v.f2 == 0 && v.i1 == 0 && v.i2 == 0) << id;
        EXPECT_EQ(Data(0.0, 16, id).count, 0) << id;
    }
    const tagMX_VAR v = front.StoreGetVar(kVar, 2.0, nullptr);
    EXPECT_TRUE(v.f1 == 0 && v.f2 == 0 && v.i1 == 0 && v.i2 == 0);
    double time = 0.0;
    EXPECT_EQ(front.StoreGetData(kVar, 0.0, &time, nullptr, nullptr, 1), 0);
    EXPECT_EQ(front.StoreGetLen(nullptr), 0.0);
    // These calls have no result to check; the test passes if they return.
    front.StoreStart(nullptr);
    front.StoreStop(nullptr);
    front.StoreSetLen(1.0, nullptr);
    front.StoreFree(nullptr);
}

TEST_F(StatStore, WithoutAWindowEverythingIsKept) {
    EXPECT_EQ(front.StoreGetLen(store), 0.0);
    front.StoreStart(store);
    PutAt(2.0, 1.0f);
    PutAt(1000.0, 2.0f);
    PutAt(50000.0, 3.0f);
    EXPECT_THAT(Data(0.0).times, ElementsAre(50000.0, 1000.0, 2.0));
}

TEST_F(StatStore, AWindowKeepsWhatLiesWithinItOfTheNewestEntry) {
    front.StoreStart(store);
    PutAt(2.0, 1.0f);
    PutAt(3.0, 2.0f);
    PutAt(4.0, 3.0f);
    front.StoreSetLen(1.5, store);
    EXPECT_EQ(front.StoreGetLen(store), 1.5);
    // The newest entry is at 4.0, so the window reaches back to 2.5 and the entry at 2.0 goes
    // without waiting for another write.
    EXPECT_THAT(Data(0.0).times, ElementsAre(4.0, 3.0));
    PutAt(5.0, 4.0f);
    EXPECT_THAT(Data(0.0).times, ElementsAre(5.0, 4.0));
    front.StoreSetLen(0.0, store);
    PutAt(9.0, 5.0f);
    // Lifting the window stops the trimming but brings nothing back: the entry at 3.0 stays lost.
    EXPECT_THAT(Data(0.0).times, ElementsAre(9.0, 5.0, 4.0));
}

TEST_F(StatStore, StopPausesAndStartBeginsAfreshFromEmptyHistories) {
    front.StoreStart(store);
    PutAt(2.0, 1.0f);
    front.StoreStop(store);
    PutAt(3.0, 2.0f);
    EXPECT_THAT(Data(0.0).times, ElementsAre(2.0));
    front.StoreStart(store);
    EXPECT_EQ(Data(0.0).count, 0);
    PutAt(4.0, 3.0f);
    EXPECT_THAT(Data(0.0).times, ElementsAre(4.0));
}

TEST_F(StatStore, ATimeStampEarlierThanTheOldestEmptiesTheHistory) {
    front.StoreStart(store);
    PutAt(20.0, 1.0f);
    PutAt(21.0, 2.0f);
    // The counter restarts, as after a clock reset.
    mx::ManualClock restarted(5000);
    mx::SetClock(&restarted);
    // This write is stamped 5 s, before the oldest entry at 20 s. It empties the history and is
    // not stored itself, hence the count of 0.
    front.PutF1(kVar, 3.0f);
    EXPECT_EQ(Data(0.0).count, 0);
    restarted.Advance(std::chrono::seconds(1));
    front.PutF1(kVar, 4.0f);
    EXPECT_THAT(Data(0.0).times, ElementsAre(6.0));
    // The local clock dies with this test, so the fixture's clock must be back before teardown.
    // The checks above are non-fatal, so this line is reached even when one fails.
    mx::SetClock(&clock.clock);
}

TEST_F(StatStore, AFullHistoryDropsItsOldestEntry) {
    front.StoreStart(store);
    // The clock stands still, so all entries share one time stamp, and only the size limit can
    // drop any.
    constexpr int kWrites = 65536 + 10;
    for (int i = 0; i < kWrites; ++i)
        front.PutF1(kVar, static_cast<float>(i));
    std::vector<tagMX_VAR> values(70000);
    const int count = front.StoreGetData(kVar, 0.0, nullptr, values.data(), store, 70000);
    ASSERT_EQ(count, 65535);
    EXPECT_EQ(values[0].f1, static_cast<float>(kWrites - 1));
    // Of 65546 writes the last 65535 remain, so the oldest value is 65546 - 65535 = 11.
    EXPECT_EQ(values[static_cast<std::size_t>(count - 1)].f1, static_cast<float>(kWrites - count));
}

TEST_F(StatStore, RecordsChangesOfEveryEngineOfTheProcessInBankZeroOnly) {
    front.StoreStart(store);
    EngineFront second;
    At(2.0);
    second.PutF1(kVar, 7.0f);
    // The same variable written in bank 3 must leave no entry, so only the 7 from the second
    // engine is found.
    front.Engine()->GetConfig()->PutF1(kVar, 8.0f, 3, true);
    EXPECT_THAT(Data(0.0).values, ElementsAre(7.0f));
}

TEST_F(StatStore, EveryRecorderRecordsAndFreeingOneLeavesTheOthers) {
    void* other = front.StoreCapture();
    ASSERT_NE(other, nullptr);
    front.StoreStart(store);
    front.StoreStart(other);
    PutAt(2.0, 1.0f);
    // Freed while it is still recording, so the next write must reach the remaining recorder
    // alone.
    front.StoreFree(other);
    PutAt(3.0, 2.0f);
    EXPECT_THAT(Data(0.0).values, ElementsAre(2.0f, 1.0f));
}

} // namespace
