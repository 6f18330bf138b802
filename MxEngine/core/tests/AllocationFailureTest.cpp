// Allocations that fail, one at a time (this program's operator new counts them when armed): an engine whose
// construction fails leaves nothing behind, no registry entry, no instance count and no primary engine; a
// frame whose set-up cannot get its memory is refused, and the next frame is set up and processed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "MxEngine/base/MxProcessObjects.h"
#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/front/tests/support/TestHost.h"

namespace {

// Allocations left before one fails; negative: none fails, and none is counted. Only the test's own thread
// counts: the frame road runs on it, and the engine's other threads stay out of the count.
std::atomic<long> g_allocationsLeft{-1};
std::atomic<long> g_allocationsCounted{0};
thread_local bool t_testThread = false;

void* Allocate(std::size_t bytes) {
    if (t_testThread && g_allocationsLeft.load(std::memory_order_relaxed) >= 0) {
        g_allocationsCounted.fetch_add(1, std::memory_order_relaxed);
        if (g_allocationsLeft.fetch_sub(1, std::memory_order_relaxed) == 0)
            throw std::bad_alloc();
    }
    if (void* p = std::malloc(bytes != 0 ? bytes : 1))
        return p;
    throw std::bad_alloc();
}

int RegisteredEngines() {
    int n = 0;
    EngineRegistry().ForEach([&](CMXEngineBaseRef*) { ++n; });
    return n;
}

TEST(EngineConstruction, AFailureAtAnyAllocationLeavesNoEngineBehind) {
    t_testThread = true;
    TestHost host;
    // The first engine of the process also fills the process-wide tables: it is not counted.
    delete static_cast<CMXEngineBase*>(engineCreateBase(&host, -1));
    // Counting run: how many allocations a whole construction makes.
    g_allocationsCounted.store(0);
    g_allocationsLeft.store(1L << 40);
    CMXEngineBaseRef* counted = engineCreateBase(&host, -1);
    g_allocationsLeft.store(-1);
    ASSERT_NE(counted, nullptr);
    delete static_cast<CMXEngineBase*>(counted);
    const long total = g_allocationsCounted.load();
    ASSERT_GT(total, 100);

    // The last allocations, where the engine becomes known to the process, one by one; the rest sampled.
    for (long k = total - 1; k >= 0; k -= k > total - 200 ? 1 : 97) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        g_allocationsLeft.store(k);
        CMXEngineBaseRef* engine = engineCreateBase(&host, -1);
        g_allocationsLeft.store(-1);
        ASSERT_EQ(engine, nullptr);
        ASSERT_EQ(CMXEngineBaseCPU::InstanceCount(), 0);
        ASSERT_EQ(RegisteredEngines(), 0);
    }

    // The next engine is made whole and is the primary one.
    CMXEngineBaseRef* engine = engineCreateBase(&host, -1);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetInstance(), engine);
    EXPECT_EQ(RegisteredEngines(), 1);
    delete static_cast<CMXEngineBase*>(engine);
}

// Allocations counted while work() runs.
template <class Work> long AllocationsOf(Work&& work) {
    g_allocationsCounted.store(0);
    g_allocationsLeft.store(1L << 40);
    work();
    g_allocationsLeft.store(-1);
    return g_allocationsCounted.load();
}

TEST(FrameSetUp, AFailureAtAnyAllocationRefusesTheFrameAndTheNextOneIsSetUp) {
    t_testThread = true;
    roadtest::RoadEngine road;
    const auto small = roadtest::MovingWaves(32, 24, 0);
    const auto large = roadtest::MovingWaves(48, 40, 0);
    double time = 0.04;
    ASSERT_TRUE(road.Feed(small, 32, 24, 8, time));
    const long total = AllocationsOf([&] { ASSERT_TRUE(road.Feed(large, 48, 40, 8, time += 0.04)); });
    ASSERT_GT(total, 10);
    ASSERT_TRUE(road.Feed(small, 32, 24, 8, time += 0.04));
    for (long k = 0; k < total; k += 1 + total / 60) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        g_allocationsLeft.store(k);
        const bool taken = road.Feed(large, 48, 40, 8, time += 0.04);
        g_allocationsLeft.store(-1);
        if (!taken) {
            EXPECT_NE(road.I1(MX_VAR_SIZE), 48);
        }
        const int steps = road.I1(MX_VAR_NFRAME_OUTF);
        ASSERT_TRUE(road.Feed(small, 32, 24, 8, time += 0.04));
        ASSERT_TRUE(road.Feed(small, 32, 24, 8, time += 0.04));
        EXPECT_EQ(road.I1(MX_VAR_SIZE), 32);
        EXPECT_GT(road.I1(MX_VAR_NFRAME_OUTF), steps);
    }
}

} // namespace

void* operator new(std::size_t bytes) {
    return Allocate(bytes);
}
void* operator new[](std::size_t bytes) {
    return Allocate(bytes);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
