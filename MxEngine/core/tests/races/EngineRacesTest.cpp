// Host threads meeting the frame road on the engine's shared state: result buffers re-registered, histograms
// read, settings loaded and saved, new sources and starts while frames of changing sizes run, and the stop
// flag and a locked frame of another size. The ThreadSanitizer build runs these; the checks of sizes and
// flags hold in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/core/tests/MovingFrames.h"
#include "MxEngine/core/tests/StepClock.h"
#include "MxEngine/include/MxEngineResults.h"
#include "platform/base/Sync.h"

namespace {

using roadtest::MovingWaves;
using roadtest::RoadEngine;
using roadtest::RoadSettings;

constexpr int kWidth = 32;
constexpr int kHeight = 24;
constexpr int kFrames = 120;
constexpr std::uint32_t kGuard = 0xDEADBEEFu;

RoadSettings TwoWorkers() {
    RoadSettings settings;
    settings.threads = 2;
    return settings;
}

// How the frames of a race run: every sizePeriod frames (0: never) the frame size changes between two sizes,
// and the test's thread runs host() once for every frame fed or, when busy, over and over.
struct Race {
    int sizePeriod = 0;
    int frames = kFrames;
    bool busy = false;
};

// Feeds frames on a thread of its own while the test's thread runs host(), until the frames are through.
void FramesWhile(RoadEngine& road, const Race& race, const std::function<void()>& host) {
    std::atomic<int> fed{0};
    std::thread frames([&] {
        for (int i = 0; i < race.frames; ++i) {
            const bool large = race.sizePeriod > 0 && (i / race.sizePeriod) % 2 == 1;
            const int w = large ? 2 * kWidth : kWidth;
            const int h = large ? 2 * kHeight : kHeight;
            road.Feed(MovingWaves(w, h, i), w, h, 8, 0.04 * (i + 1));
            fed.store(i + 1);
        }
    });
    for (int seen = 0; seen < race.frames;) {
        host();
        while (!race.busy && fed.load() == seen)
            std::this_thread::yield();
        seen = fed.load();
    }
    frames.join();
}

// A buffer of width x height pixels with guard words behind it.
struct GuardedBuffer {
    GuardedBuffer(int width, int height) : pixels(static_cast<std::size_t>(width) * height + 64, kGuard) {}
    std::uint32_t* data() { return pixels.data(); }
    bool GuardsIntact(int width, int height) const {
        for (std::size_t i = static_cast<std::size_t>(width) * height; i < pixels.size(); ++i)
            if (pixels[i] != kGuard)
                return false;
        return true;
    }
    std::vector<std::uint32_t> pixels;
};

TEST(EngineRaces, HostReregistersResultBuffersWhileTheFramePairStepDrawsIntoThem) {
    RoadEngine road(TwoWorkers());
    road.store->PutI1(MX_MODE_RESULT, MX_RESULT_DELTA_FA | MX_RESULT_DELTA_FB, 0, false);
    struct Registered {
        std::unique_ptr<GuardedBuffer> buffer;
        int width;
    };
    std::vector<Registered> kept;
    int round = 0;
    int drawn = 0;
    FramesWhile(road, {}, [&] {
        // Every other round registers buffers of half the width: they must not be drawn into at the frame
        // size.
        const int w = round++ % 2 == 1 ? kWidth / 2 : kWidth;
        std::vector<Registered> made;
        for (const int id : {MX_RESULT_DELTA_FA, MX_RESULT_DELTA_FB}) {
            made.push_back({std::make_unique<GuardedBuffer>(w, kHeight), w});
            road.engine->SetResultPtr(id, made.back().buffer->data(), w, kHeight, true);
        }
        // The buffers registered before are freed now: nothing was written past their registered size, and no
        // drawing may still be writing into them.
        for (const Registered& old : kept) {
            EXPECT_TRUE(old.buffer->GuardsIntact(old.width, kHeight));
            drawn += old.buffer->pixels[static_cast<std::size_t>(2 * old.width)] != kGuard; // row 2
        }
        kept = std::move(made);
        std::this_thread::yield();
    });
    EXPECT_GT(drawn, 0);
}

TEST(EngineRaces, HostReadsHistogramsWhileFramesAreEmitted) {
    RoadEngine road(TwoWorkers());
    std::vector<int> bins(256);
    int copied = 0;
    FramesWhile(road, {}, [&] {
        for (const int type : {MX_RESULT_MX0_A, MX_RESULT_MX0_B}) {
            copied += road.engine->GetHist1(type, bins.data(), nullptr, 0) > 0;
            road.engine->GetHist2(type, bins.data(), nullptr, 0);
            road.engine->GetHist3(type, bins.data(), nullptr, 0);
        }
    });
    EXPECT_GT(copied, 0);
}

TEST(EngineRaces, SettingsAreLoadedAndSavedWhileFramesGoThroughTheMask) {
    RoadEngine road(TwoWorkers());
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(kWidth) * kHeight, 0xFF);
    mask[0] = 0;
    road.host.WriteProfileIntEx(L"engine", L"srcMaskImgW", kWidth);
    road.host.WriteProfileIntEx(L"engine", L"srcMaskImgH", kHeight);
    road.host.WriteProfileBinEx(L"engine", L"srcMaskImg", mask.data(), static_cast<int>(mask.size()));
    road.store->PutI1(MX_VAR_CFG_INIT, 2, 0, false);
    // A load and a save read and write some ten thousand keys: a few dozen frames are enough.
    FramesWhile(road, {.sizePeriod = 10, .frames = 30}, [&] {
        road.engine->RegLoad();
        road.engine->RegSave();
    });
    EXPECT_TRUE(road.host.Has(L"engine", L"srcMaskImg"));
}

TEST(EngineRaces, NewSourcesWhileTheFrameSizeChanges) {
    RoadEngine road(TwoWorkers());
    FramesWhile(road, {.sizePeriod = 1, .frames = 20, .busy = true}, [&] { road.engine->NewSource(); });
    EXPECT_EQ(road.I1(MX_VAR_SIZE) % 8, 0);
}

TEST(EngineRaces, StartsWhileFramesOfANewSizeArrive) {
    RoadEngine road(TwoWorkers());
    int starts = 0;
    // Each start switches face mode on or off, so that it rebuilds the statistic sets.
    FramesWhile(road, {.sizePeriod = 1, .frames = 120}, [&] {
        road.host.WriteProfileIntEx(L"engine", L"filterCONTOUR", starts % 2 == 0 ? 4 : 0);
        road.engine->Start();
        ++starts;
    });
    EXPECT_GT(starts, 0);
    // The last start leaves the engine running: the next frame is taken.
    road.Start();
    EXPECT_TRUE(road.Feed(MovingWaves(kWidth, kHeight, 0), kWidth, kHeight, 8, 100.0));
}

// A quick stop that comes while the threads are being shut down holds: the shutdown lowers only its own raise
// of the stop flag.
TEST(EngineRaces, AQuickStopDuringAShutdownIsKept) {
    // The input rate is measured on the clock: frames a clock step apart always have one, however fast or
    // slow the machine takes them.
    mx::test::StepClockScope time;
    RoadEngine road(TwoWorkers());
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(road.Feed(MovingWaves(kWidth, kHeight, i), kWidth, kHeight, 8, 0.04 * (i + 1)));
        time.clock.Advance(std::chrono::milliseconds(40));
    }
    ASSERT_NE(road.F1(MX_VAR_FPSIN), 0.0f);
    struct Stopper {
        CMXEngineBase* engine;
        bool stopped = false;
    } stopper{road.engine};
    // The shutdown clears the input rate once its own raise of the stop flag is in place.
    const MxNewVarCallback stopOnRateCleared = [](void* context, int id, int) {
        auto* s = static_cast<Stopper*>(context);
        if (id == MX_VAR_FPSIN && !s->stopped) {
            s->stopped = true;
            s->engine->Stop(true);
        }
    };
    road.engine->SetCallbackOnNewVar(stopOnRateCleared, &stopper);
    road.engine->ShutdownWorkers(true);
    road.engine->RemoveCallbackOnNewVar(stopOnRateCleared, &stopper);
    ASSERT_TRUE(stopper.stopped);
    EXPECT_NE(*road.engine->GetStateCell1(), 0);
    road.Start();
    EXPECT_EQ(*road.engine->GetStateCell1(), 0);
    EXPECT_TRUE(road.Feed(MovingWaves(kWidth, kHeight, 20), kWidth, kHeight, 8, 2.0));
}

// The workers fill a synchronous frame's grey and colour sources within its step; a host reading either
// under its lock sees one frame whole (each frame is of one colour), never rows of two.
TEST(EngineRaces, HostReadsTheSourcesWhileTheWorkersFillThem) {
    RoadSettings settings;
    settings.threads = 3;
    RoadEngine road(settings);
    MXResultObject* locks = road.engine->GetResultObject();
    const auto grey = road.engine->GetSrcGrey();
    const auto colour = road.engine->GetSrcColour();
    std::atomic<bool> done{false};
    int torn = 0;
    int reads = 0;
    std::thread host([&] {
        std::vector<unsigned char> copy;
        const auto whole = [&] {
            return std::all_of(copy.begin(), copy.end(), [&](unsigned char v) { return v == copy[0]; });
        };
        while (!done.load()) {
            {
                mx::CritSecLock hold(*locks->colour);
                const auto* bytes = reinterpret_cast<const unsigned char*>(colour->GetImage()->data());
                copy.assign(bytes, bytes + 3 * colour->GetImage()->size());
            }
            torn += !whole();
            {
                mx::CritSecLock hold(*locks->grey);
                copy.assign(grey->GetImage()->data(), grey->GetImage()->data() + grey->GetImage()->size());
            }
            torn += !whole();
            ++reads;
        }
    });
    for (int i = 0; i < kFrames; ++i) {
        // Grey is the largest of green and half of blue and red: all three alike keep the grey one value too.
        const std::vector<unsigned char> frame(static_cast<std::size_t>(kWidth) * kHeight * 3,
                                               static_cast<unsigned char>(40 + 50 * (i % 3)));
        road.Feed(frame, kWidth, kHeight, 24, 0.04 * (i + 1));
    }
    done.store(true);
    host.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(grey->GetImage()->data()[0], 40 + 50 * ((kFrames - 1) % 3));
}

// While the host holds the engine locked, a frame of another size goes into the grey source only. A step that
// was signalled before leaves it alone, and nothing is drawn into the buffers registered for the road's size.
TEST(EngineRaces, AStepDoesNotTakeALockedFrameOfAnotherSize) {
    RoadEngine road(TwoWorkers());
    road.store->PutI1(MX_MODE_RESULT, MX_RESULT_DELTA_FA | MX_RESULT_DELTA_FB, 0, false);
    GuardedBuffer a(kWidth, kHeight);
    GuardedBuffer b(kWidth, kHeight);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(road.Feed(MovingWaves(kWidth, kHeight, i), kWidth, kHeight, 8, 0.04 * (i + 1)));
    ASSERT_TRUE(road.engine->SetResultPtr(MX_RESULT_DELTA_FA, a.data(), kWidth, kHeight, true));
    ASSERT_TRUE(road.engine->SetResultPtr(MX_RESULT_DELTA_FB, b.data(), kWidth, kHeight, true));
    // The engine's threads read the lock flag while the host sets it, as the front does: atomically.
    std::atomic_ref<int>(*road.engine->GetLockCell()).store(1);
    ASSERT_TRUE(road.Feed(MovingWaves(2 * kWidth, 2 * kHeight, 9), 2 * kWidth, 2 * kHeight, 8, 0.4));
    ASSERT_EQ(road.engine->GetSrcGrey()->Width(), 2 * kWidth);
    const int steps = road.I1(MX_VAR_NFRAME_OUTF);
    EXPECT_FALSE(road.engine->ProcessStep());
    EXPECT_EQ(road.I1(MX_VAR_NFRAME_OUTF), steps);
    EXPECT_TRUE(a.GuardsIntact(kWidth, kHeight));
    EXPECT_TRUE(b.GuardsIntact(kWidth, kHeight));
    std::atomic_ref<int>(*road.engine->GetLockCell()).store(0);
}

} // namespace

// The engine feeds frames of its own on the caller's thread (the blank frames of slot 113, and of Start),
// which meet the host's frames; the stabilisation corrects those on its own workers, and a change of its
// range frees its pictures. One frame at a time goes through the intake: a frame that finds another there is
// refused.
TEST(EngineRaces, TheEnginesOwnBlankFramesMeetTheHostsFrames) {
    constexpr int kW = 96;
    constexpr int kH = 80;
    RoadEngine road(TwoWorkers());
    road.store->PutI1(MX_FILTER_STAB_X, 2, 0, false);
    road.store->PutI1(MX_FILTER_STAB_Y, 2, 0, false);
    std::atomic<bool> done{false};
    std::thread frames([&] {
        for (int i = 0; i < kFrames; ++i)
            road.Feed(roadtest::MovingFrame(kW, kH, i), kW, kH, 24, 0.04 * (i + 1));
        done.store(true);
    });
    int blanks = 0;
    for (int range = 1; !done.load(); range = 3 - range, ++blanks) {
        road.store->PutI1(MX_FILTER_STAB_X, range, 0, false);
        road.engine->FeedBlankFrames();
    }
    frames.join();
    EXPECT_GT(blanks, 0);
    // The host's frames go on being taken afterwards.
    const int emitted = road.I1(MX_VAR_NFRAME_OUTF);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(road.Feed(roadtest::MovingFrame(kW, kH, i), kW, kH, 24, 100.0 + 0.04 * i));
    EXPECT_GT(road.I1(MX_VAR_NFRAME_OUTF), emitted);
}
