// The GPU build where its device cannot run (none, one whose kernels fail, one without enough memory): it
// takes no frame, says why once, and publishes nothing of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/cuda/tests/support/FakeCudaRuntime.h"
#include "platform/base/Text.h"

namespace {

// Every notified change of a bank-0 variable.
struct Notifications {
    std::mutex lock;
    std::vector<int> ids;

    static void Record(void* context, int id, int) {
        auto* self = static_cast<Notifications*>(context);
        std::lock_guard hold(self->lock);
        self->ids.push_back(id);
    }
    int Count(int id) {
        std::lock_guard hold(lock);
        return static_cast<int>(std::count(ids.begin(), ids.end(), id));
    }
    std::set<int> Since(std::size_t first) {
        std::lock_guard hold(lock);
        return {ids.begin() + static_cast<std::ptrdiff_t>(first), ids.end()};
    }
    std::size_t Size() {
        std::lock_guard hold(lock);
        return ids.size();
    }
};

// The engine's whole life, which must end within a minute: a hang fails the run instead of stalling it.
template <class Body> void Bounded(Body body) {
    std::future<void> done = std::async(std::launch::async, body);
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "the GPU engine did not finish within a minute\n");
        std::abort();
    }
    done.get();
}

// Creates and starts an engine, feeds it 30 frames and checks that none was taken and nothing published.
void ExpectFramesRefused(const std::string& reason) {
    TestHost host;
    CMXEngineBase* engine = host.CreateEngine(2);
    ASSERT_NE(engine, nullptr);
    Notifications seen;
    engine->SetCallbackOnNewVar(&Notifications::Record, &seen);
    engine->Start();
    CMXEngineConfig& store = *engine->GetConfig();
    store.PutI1(MX_FILTER_FPSDIV_RQST, 1, 0, false);
    const std::size_t afterStart = seen.Size();
    // The pacing thread's reading of the process's memory is no result of the frames.
    const auto variables = [&store] {
        std::vector<tagMX_VAR> records;
        for (int id = 0; id < MX_VAR_CNT; ++id)
            records.push_back(id == MX_VAR_MEMORY_USAGE ? tagMX_VAR{} : *store.GetVar(id, 0));
        return records;
    };
    const std::vector<tagMX_VAR> started = variables();

    for (int k = 0; k < 30; ++k) {
        const std::vector<unsigned char> frame = roadtest::MovingWaves(64, 48, k);
        EXPECT_FALSE(engine->AddImage(frame.data(), 64, 48, 8, 0.04 * (k + 1), 0)) << "frame " << k;
    }

    EXPECT_EQ(seen.Count(MX_VAR_LOG), 1) << "the reason is given once";
    const std::wstring log = engine->GetConfig()->GetStr(MX_VAR_LOG);
    EXPECT_NE(log.find(L"frames are refused"), std::wstring::npos);
    EXPECT_NE(log.find(std::wstring(reason.begin(), reason.end())), std::wstring::npos)
        << mx::WideToUtf8(log);
    std::set<int> changed = seen.Since(afterStart);
    changed.erase(MX_VAR_LOG);
    changed.erase(MX_VAR_MEMORY_USAGE);
    EXPECT_EQ(changed, std::set<int>{}) << "a refused frame changes nothing";
    const std::vector<tagMX_VAR> fed = variables();
    for (int id = 0; id < MX_VAR_CNT; ++id) {
        if (id == MX_VAR_LOG)
            continue;
        EXPECT_EQ(std::memcmp(&fed[id], &started[id], sizeof(tagMX_VAR)), 0)
            << mx::WideToUtf8(mxvars::TagName(id));
    }
    EXPECT_EQ(*store.GetI1(MX_VAR_NFRAME, 0), 0) << "no frame was emitted";
    host.DestroyEngine();
}

TEST(GpuEngineWithoutDevice, RefusesEveryFrameAndSaysWhyOnce) {
    if (MachineHasCudaDevice())
        GTEST_SKIP() << "this machine has a CUDA device";
    Bounded([] { ExpectFramesRefused("no CUDA device"); });
}

// The device is there and takes memory, but its kernels cannot run: the first failed launch, in the first
// frame's grey conversion, refuses that frame and every later one.
TEST(GpuEngineWithoutDevice, KernelsThatCannotRunRefuseEveryFrame) {
    if (MachineHasCudaDevice())
        GTEST_SKIP() << "this machine has a CUDA device";
    FakeCudaRuntime runtime;
    runtime.runKernels = false;
    Bounded([] { ExpectFramesRefused("CUDA call failed"); });
    EXPECT_EQ(runtime.LiveAllocations(), 0u) << "the engine gave its device memory back";
}

// A device too small for the frames: the first frame finds its images without device copies.
TEST(GpuEngineWithoutDevice, ADeviceWithoutEnoughMemoryRefusesFrames) {
    FakeCudaRuntime runtime;
    runtime.memoryLimit = 1024;
    Bounded([] { ExpectFramesRefused("device memory"); });
    EXPECT_EQ(runtime.LiveAllocations(), 0u);
}

// A device that stops working during the run: the frames before are processed, the one during which it
// fails publishes nothing, and none after it is taken.
TEST(GpuEngineWithoutDevice, ADeviceThatFailsDuringTheRunStopsResultsFromThatFrameOn) {
    FakeCudaRuntime runtime;
    Bounded([&runtime] {
        roadtest::RoadEngine road;
        Notifications seen;
        road.engine->SetCallbackOnNewVar(&Notifications::Record, &seen);
        double time = 0.0;
        int k = 0;
        for (; k < 12; ++k)
            ASSERT_TRUE(road.Feed(roadtest::MovingWaves(64, 48, k), 64, 48, 8, time += 0.04))
                << "frame " << k;
        const int emitted = road.I1(MX_VAR_NFRAME);
        ASSERT_GT(emitted, 0);
        ASSERT_NE(road.F1(MX_VAR_STAT_RES_A1X), 0.0f) << "the frames before move";
        std::vector<float> results;
        for (int id = MX_STAT_START; id <= MX_VAR_STAT_RES_DP5; ++id)
            results.push_back(road.F1(id));

        runtime.failDownloads = true;
        // The frame during which the device fails was taken in; its processing stops at the failure.
        road.Feed(roadtest::MovingWaves(64, 48, k), 64, 48, 8, time += 0.04);
        for (++k; k < 20; ++k)
            EXPECT_FALSE(road.Feed(roadtest::MovingWaves(64, 48, k), 64, 48, 8, time += 0.04))
                << "frame " << k;

        EXPECT_EQ(road.I1(MX_VAR_NFRAME), emitted) << "no frame is emitted from the failure on";
        for (int id = MX_STAT_START; id <= MX_VAR_STAT_RES_DP5; ++id)
            EXPECT_EQ(road.F1(id), results[static_cast<std::size_t>(id - MX_STAT_START)])
                << mx::WideToUtf8(mxvars::TagName(id));
        EXPECT_EQ(seen.Count(MX_VAR_LOG), 1);
        const std::wstring log = road.store->GetStr(MX_VAR_LOG);
        EXPECT_NE(log.find(L"CUDA call failed"), std::wstring::npos) << mx::WideToUtf8(log);
        road.host.DestroyEngine();
    });
}

} // namespace
