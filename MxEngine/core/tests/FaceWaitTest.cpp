// The frame road while it waits for the face module: a detection pass that keeps the processors busy, like
// the face library's, and the road's workers, which have nothing to do meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/tests/support/StubFaceLibrary.h"

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;

// Every processor but one kept busy for 20 ms at a time, as the face library's detection keeps them, by
// threads made beforehand; what every other thread of the process (but the caller) ran meanwhile.
class BusyProcessors {
public:
    BusyProcessors() {
        const int count = std::max(2, static_cast<int>(std::thread::hardware_concurrency()) - 1);
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] { Spin(); });
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return busyTids_.size() == static_cast<std::size_t>(count); });
    }
    ~BusyProcessors() {
        {
            std::lock_guard hold(lock_);
            done_ = true;
            changed_.notify_all();
        }
        for (std::thread& t : threads_)
            t.join();
    }
    std::uint64_t OthersRunNs() {
        std::vector<pid_t> left;
        {
            std::lock_guard hold(lock_);
            left = busyTids_;
            std::atomic_ref<bool>(busy_).store(true);
            changed_.notify_all();
        }
        left.push_back(gettid());
        const std::uint64_t before = RunTime(left);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::uint64_t ran = RunTime(left) - before;
        std::atomic_ref<bool>(busy_).store(false);
        return ran;
    }

private:
    void Spin() {
        std::unique_lock hold(lock_);
        busyTids_.push_back(gettid());
        changed_.notify_all();
        for (;;) {
            changed_.wait(hold, [&] { return std::atomic_ref<bool>(busy_).load() || done_; });
            if (done_)
                return;
            hold.unlock();
            while (std::atomic_ref<bool>(busy_).load())
                ;
            hold.lock();
        }
    }
    // Processor time of every thread of the process but those named, in nanoseconds so far.
    static std::uint64_t RunTime(const std::vector<pid_t>& left) {
        std::uint64_t sum = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
            const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
            if (std::find(left.begin(), left.end(), tid) != left.end())
                continue;
            std::ifstream stat(entry.path() / "schedstat");
            std::uint64_t runTime = 0;
            if (stat >> runTime)
                sum += runTime;
        }
        return sum;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool busy_ = false;
    bool done_ = false;
    std::vector<pid_t> busyTids_;
    std::vector<std::thread> threads_;
};

// A detection pass that keeps the processors busy for 20 ms: with the outline around the largest face the
// frame waits for it before its stages. The road's workers have nothing to do meanwhile and sleep, rather
// than give their processors back again and again: the rest of the process runs as little during the
// passes as while the road is idle.
TEST(FaceWait, WhileTheFrameWaitsForItsFacePassTheWorkersSleep) {
    facetest::StubFaceLibrary library;
    facetest::FaceLibraryScope scope{&library};
    roadtest::RoadEngine road;
    library.faces = {{20, 10, 40, 40, 0}};
    road.store->PutStr(MX_FACE_PATH2, L"", false, 0, 0);
    road.store->PutI1(MX_FILTER_CONTOUR, 2, 0, false);
    road.store->PutI1(MX_VAR_THREADS_MAX, 8, 0, false);
    const auto run = [&](int first, int count) {
        int emitted = 0;
        for (int i = first; i < first + count; ++i) {
            const int before = road.I1(MX_VAR_NFRAME);
            road.Feed(roadtest::MovingWaves(kWidth, kHeight, i), kWidth, kHeight, 8, 0.04 * (i + 1));
            emitted += road.I1(MX_VAR_NFRAME) != before;
        }
        return emitted;
    };
    ASSERT_GT(run(0, 10), 4);
    ASSERT_EQ(road.engine->GetThreadCount(), 8);
    constexpr int kPasses = 7;
    BusyProcessors busy;
    std::vector<std::uint64_t> idle;
    for (int i = 0; i < kPasses; ++i)
        idle.push_back(busy.OthersRunNs());
    std::vector<std::uint64_t> passes;
    library.log.duringProcess = [&] { passes.push_back(busy.OthersRunNs()); };
    const int emitted = run(10, kPasses);
    library.log.duringProcess = nullptr;
    ASSERT_EQ(emitted, kPasses);
    ASSERT_EQ(passes.size(), static_cast<std::size_t>(kPasses));
    const auto median = [](std::vector<std::uint64_t> ns) {
        std::sort(ns.begin(), ns.end());
        return ns[ns.size() / 2];
    };
    // The idle road's own threads look in now and then (the pacing loop); a worker that gives its processor
    // back runs for a few microseconds each time, hundreds of times a pass.
    EXPECT_LT(median(passes), median(idle) + 500'000u)
        << median(passes) << " ns in the middle pass, " << median(idle) << " ns idle";
}

} // namespace
