// Frame intake through the engine: shrinking and cropping, time bookkeeping, rate division, the configuration
// gate, refused input, the 8-bit image callback, and the restart of the road after a quick stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <iterator>
#include <thread>
#include <vector>

#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/core/tests/StepClock.h"
#include "MxEngine/include/MxEngineResults.h"

namespace {

using roadtest::MovingWaves;
using roadtest::RoadEngine;
using roadtest::RoadSettings;

std::vector<unsigned char> ColourFrame(int width, int height) {
    std::vector<unsigned char> f(static_cast<std::size_t>(width * height * 3));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &f[static_cast<std::size_t>((y * width + x) * 3)];
            p[0] = static_cast<unsigned char>(x * 7 + y); // blue
            p[1] = static_cast<unsigned char>(x + y * 3); // green
            p[2] = static_cast<unsigned char>(255 - x);   // red
        }
    return f;
}

unsigned char Grey(const unsigned char* bgr) {
    return static_cast<unsigned char>(std::max({int{bgr[1]}, bgr[0] / 2, bgr[2] / 2}));
}

// Threads of this process that have not ended yet.
int ProcessThreads() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

// True once the process has exactly `threads` threads; false after 10 s of real time.
bool AwaitProcessThreads(int threads) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ProcessThreads() != threads)
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        else
            std::this_thread::yield();
    return true;
}

const unsigned char* GreySource(RoadEngine& road) {
    return road.engine->GetSrcGrey()->GetImage()->data();
}

TEST(FrameRoadIntake, OversizedFramesAreShrunkToTheSideLimit) {
    RoadEngine road;
    road.store->PutI1(MX_FILTER_RESIZE, 640, 0, false);
    const auto wide = ColourFrame(1280, 720);
    ASSERT_TRUE(road.Feed(wide, 1280, 720, 24, 0.04));
    EXPECT_EQ(road.I1(MX_VAR_SIZE), 640);
    EXPECT_EQ(road.I2(MX_VAR_SIZE), 360);
    const unsigned char* grey = GreySource(road);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{639, 0}, std::pair{101, 77}, std::pair{639, 359}})
        EXPECT_EQ(grey[y * 640 + x], Grey(&wide[static_cast<std::size_t>((y * 2 * 1280 + x * 2) * 3)]));

    const auto tall = ColourFrame(720, 1280);
    ASSERT_TRUE(road.Feed(tall, 720, 1280, 24, 0.08));
    EXPECT_EQ(road.I1(MX_VAR_SIZE), 360);
    EXPECT_EQ(road.I2(MX_VAR_SIZE), 640);

    road.store->PutI1(MX_FILTER_RESIZE, 0, 0, false);
    const auto small = ColourFrame(160, 120);
    ASSERT_TRUE(road.Feed(small, 160, 120, 24, 0.12));
    EXPECT_EQ(road.I1(MX_VAR_SIZE), 160);
    EXPECT_EQ(road.I2(MX_VAR_SIZE), 120);
}

TEST(FrameRoadIntake, FramesAreCutToMultiplesOfEight) {
    RoadEngine road;
    const auto frame = ColourFrame(642, 482);
    ASSERT_TRUE(road.Feed(frame, 642, 482, 24, 0.04));
    EXPECT_EQ(road.I1(MX_VAR_SIZE), 640);
    EXPECT_EQ(road.I2(MX_VAR_SIZE), 480);
    // The centred column range (1 .. 640) and the centred rows (1 .. 480).
    const unsigned char* grey = GreySource(road);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{639, 479}, std::pair{320, 17}})
        EXPECT_EQ(grey[y * 640 + x], Grey(&frame[static_cast<std::size_t>(((y + 1) * 642 + x + 1) * 3)]));
}

TEST(FrameRoadIntake, RepeatedTimesAreDroppedAndEarlierTimesStartANewSource) {
    RoadEngine road;
    const auto frame = MovingWaves(32, 24, 0);
    ASSERT_TRUE(road.Feed(frame, 32, 24, 8, 1.0));
    ASSERT_TRUE(road.Feed(frame, 32, 24, 8, 2.0));
    EXPECT_EQ(road.I1(MX_VAR_NFRAME_IN), 2);
    EXPECT_FALSE(road.Feed(frame, 32, 24, 8, 2.0)); // the same positive time again
    EXPECT_EQ(road.I1(MX_VAR_NFRAME_IN), 2);
    EXPECT_EQ(road.F1(MX_VAR_TFRAME_IN), 2.0f); // every frame that reaches the step is timed
    ASSERT_TRUE(road.Feed(frame, 32, 24, 8, 3.0));
    EXPECT_EQ(road.I1(MX_VAR_NFRAME_IN), 3);
    ASSERT_TRUE(road.Feed(frame, 32, 24, 8, 0.5)); // rewound: a new source, counted from 1 again
    EXPECT_EQ(road.I1(MX_VAR_NFRAME_IN), 1);
}

TEST(FrameRoadIntake, AnIntervalFarFromTheMeanOfTheLastTenCountsAsADrop) {
    struct Case {
        double lastInterval;
        int drops;
    };
    for (const Case& c : std::vector<Case>{{3.0, 1}, {2.0, 0}, {0.2, 1}}) {
        SCOPED_TRACE(c.lastInterval);
        RoadEngine road;
        const auto frame = MovingWaves(32, 24, 0);
        double t = 1.0;
        for (int i = 0; i < 20; ++i, t += 1.0)
            ASSERT_TRUE(road.Feed(frame, 32, 24, 8, t));
        const int before = road.I1(MX_VAR_NDROP);
        ASSERT_TRUE(road.Feed(frame, 32, 24, 8, t - 1.0 + c.lastInterval));
        EXPECT_EQ(road.I1(MX_VAR_NDROP) - before, c.drops);
    }
}

TEST(FrameRoadIntake, InputDividerLetsEveryThirdFrameThroughInAsynchronousMode) {
    RoadSettings settings;
    settings.synchronous = false;
    RoadEngine road(settings);
    road.store->PutI1(MX_FILTER_FPS2IN, 3, 0, false);
    const auto frame = MovingWaves(32, 24, 0);
    for (int i = 0; i < 10; ++i) {
        const int countedBefore = road.I1(MX_VAR_NFRAME_IN);
        EXPECT_EQ(road.Feed(frame, 32, 24, 8, 0.04 * (i + 1)), countedBefore % 3 == 0) << "frame " << i;
        EXPECT_EQ(road.I1(MX_VAR_NFRAME_IN), i + 1); // every frame is counted
    }
}

// In synchronous mode the divider leaves frames out after their conversion into the queue records. The
// frames it lets through enter the frame ring; those it leaves out must reach neither the ring's newest frame
// nor the frame the next delta compares with.
TEST(FrameRoadIntake, FramesLeftOutByTheDividerNeverReachTheFrameRing) {
    constexpr int kW = 32;
    constexpr int kH = 24;
    const auto plane = [&](RoadEngine& road, int mode) {
        road.store->PutI1(MX_MODE_RESULT, mode, 0, false);
        std::vector<float> values(static_cast<std::size_t>(kW * kH));
        for (int y = 0; y < kH; ++y)
            EXPECT_TRUE(road.engine->GetSrcLine(0, y, &values[static_cast<std::size_t>(y * kW)], nullptr));
        return values;
    };
    // Every second frame goes out, from the sixth on; the plain road is given only those, after four frames
    // that start it without going out. The first two emitted frames make no delta.
    RoadEngine divided;
    divided.store->PutI1(MX_FILTER_FPS2IN, 2, 0, false);
    RoadEngine plain;
    int emitted = 0;
    for (int i = 0; i < 16; ++i) {
        const auto frame = MovingWaves(kW, kH, i * 3);
        const double time = 0.04 * (i + 1);
        const int before = divided.I1(MX_VAR_NFRAME);
        ASSERT_TRUE(divided.Feed(frame, kW, kH, 8, time));
        if (divided.I1(MX_VAR_NFRAME) == before)
            continue;
        ++emitted;
        if (emitted == 1) {
            for (int k = 0; k < 4; ++k)
                ASSERT_TRUE(plain.Feed(MovingWaves(kW, kH, 100 + k), kW, kH, 8, 0.01 * (k + 1)));
        }
        ASSERT_TRUE(plain.Feed(frame, kW, kH, 8, time));
        ASSERT_EQ(plain.I1(MX_VAR_NFRAME), divided.I1(MX_VAR_NFRAME));
        SCOPED_TRACE(i);
        const std::vector<float> newest = plane(divided, MX_RESULT_SRC_A);
        for (std::size_t p = 0; p < newest.size(); ++p)
            ASSERT_EQ(newest[p], static_cast<float>(frame[p])) << p;
        const std::vector<float> delta = plane(divided, MX_RESULT_DELTA_A);
        EXPECT_EQ(delta, plane(plain, MX_RESULT_DELTA_A));
        if (emitted > 2) {
            EXPECT_TRUE(std::any_of(delta.begin(), delta.end(), [](float v) { return v != 0.0f; }));
        }
    }
    EXPECT_GE(emitted, 5);
}

TEST(FrameRoadIntake, ConfigurationGateTakesFramesOnlyOnceSettingsAreSetUp) {
    struct Case {
        int gate;
        bool accepted;
        int after;
    };
    for (const Case& c : std::vector<Case>{{0, false, 0}, {1, true, 2}, {2, true, 2}, {3, false, 3}}) {
        SCOPED_TRACE(c.gate);
        RoadEngine road;
        road.store->PutI1(MX_VAR_CFG_INIT, c.gate, 0, false);
        EXPECT_EQ(road.Feed(MovingWaves(32, 24, 0), 32, 24, 8, 0.04), c.accepted);
        EXPECT_EQ(road.I1(MX_VAR_CFG_INIT), c.after);
        EXPECT_EQ(road.I1(MX_VAR_NFRAME_IN), c.accepted ? 1 : 0);
    }
}

TEST(FrameRoadIntake, BadFramesAreRefusedAndTheNextGoodFrameIsProcessed) {
    RoadEngine road;
    const auto good = MovingWaves(32, 24, 0);
    double t = 0.04;
    ASSERT_TRUE(road.Feed(good, 32, 24, 8, t));
    struct Bad {
        const char* what;
        bool nullPixels;
        int width, height, bits;
    };
    const std::vector<unsigned char> big(16, 0);
    for (const Bad& b : std::vector<Bad>{{"null pixels with a size", true, 32, 24, 8},
                                         {"zero width", false, 0, 24, 8},
                                         {"negative height", false, 32, -24, 8},
                                         {"32 bits", false, 32, 24, 32},
                                         {"1 bit", false, 32, 24, 1},
                                         {"side above the limit", false, 40000, 2, 8},
                                         {"too many pixels", false, 20000, 20000, 8},
                                         {"narrower than a group of eight", false, 7, 24, 8}}) {
        SCOPED_TRACE(b.what);
        const unsigned char* pixels = b.nullPixels ? nullptr : big.data();
        const int counted = road.I1(MX_VAR_NFRAME_IN);
        EXPECT_FALSE(road.engine->AddImage(pixels, b.width, b.height, b.bits, t += 0.04, 0));
        EXPECT_FALSE(road.engine->ProcessFrame(pixels, b.width, b.height, b.bits, t += 0.04, 0));
        EXPECT_EQ(road.I1(MX_VAR_SIZE), 32);
        EXPECT_EQ(road.I1(MX_VAR_NFRAME_IN), counted);
        EXPECT_TRUE(road.Feed(good, 32, 24, 8, t += 0.04));
        EXPECT_EQ(road.I1(MX_VAR_NFRAME_IN), counted + 1);
    }
    // The frames after the refusals were processed and emitted as usual.
    EXPECT_GT(road.I1(MX_VAR_NFRAME), 0);
}

// 16-bit frames come in as the intake's other frames do, but carry no grey picture: the grey source keeps
// the last one, the colour source shows the frame's first bytes as grey, and the size limit leaves them as
// they are.
TEST(FrameRoadIntake, SixteenBitFramesAreTakenWithoutAGreyPicture) {
    RoadEngine road;
    const auto grey = MovingWaves(32, 24, 0);
    // The synchronous road fills the colour source from the third counted frame on.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(road.Feed(grey, 32, 24, 8, 0.04 * (i + 1)));
    std::vector<unsigned char> deep(32 * 24 * 2);
    for (std::size_t i = 0; i < deep.size(); ++i)
        deep[i] = static_cast<unsigned char>(i * 3);
    const int counted = road.I1(MX_VAR_NFRAME_IN);
    ASSERT_TRUE(road.Feed(deep, 32, 24, 16, 0.16));
    EXPECT_EQ(road.I1(MX_VAR_NFRAME_IN), counted + 1);
    const auto source = road.engine->GetSrcGrey();
    EXPECT_TRUE(std::equal(grey.begin(), grey.end(), source->GetImage()->data()));
    const auto colour = road.engine->GetSrcColour();
    for (int i = 0; i < 32 * 24; ++i) {
        const mx::tagRGBTRIPLE p = colour->GetImage()->data()[i];
        ASSERT_EQ(p.rgbtBlue, deep[static_cast<std::size_t>(i)]) << i;
        ASSERT_EQ(p.rgbtRed, deep[static_cast<std::size_t>(i)]) << i;
    }

    road.store->PutI1(MX_FILTER_RESIZE, 16, 0, false);
    ASSERT_TRUE(road.Feed(deep, 32, 24, 16, 0.2));
    EXPECT_EQ(road.I1(MX_VAR_SIZE), 32);
    EXPECT_EQ(road.I2(MX_VAR_SIZE), 24);
    // A 32-bit frame is a thermal frame: it comes in through AddThermal, not here.
    const std::vector<unsigned char> wide(32 * 24 * 4, 0);
    EXPECT_FALSE(road.Feed(wide, 32, 24, 32, 0.24));
}

// A setting that sizes rings and has no limit of its own is taken at its largest useful value: nothing asks
// for gigabytes of memory, and nothing throws into the host.
TEST(FrameRoadIntake, ARingLengthSettingOfAnySizeIsTakenAtItsLongest) {
    RoadEngine road;
    road.store->PutI1(MX_FILTER_F6_N, INT_MAX, 0, false);
    EXPECT_NO_THROW(road.engine->NewSource());
    EXPECT_NO_THROW(road.engine->Reset(true));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(road.Feed(MovingWaves(32, 24, i), 32, 24, 8, 0.04 * (i + 1)));
    EXPECT_GT(road.I1(MX_VAR_NFRAME_OUTF), 0);
}

// The memory a set-up may take is a setting: a frame whose rings would need more is refused, and the road
// goes on at its size with the next frame. A window request whose rings would not fit is not applied: the
// frames go on with the windows in use.
TEST(FrameRoadIntake, AFrameWhoseRingsWouldNotFitIsRefused) {
    RoadEngine road;
    road.host.WriteProfileIntEx(L"engine", L"filterRingMemory", 2);
    road.Start();
    const auto small = MovingWaves(32, 24, 0);
    double t = 0.04;
    ASSERT_TRUE(road.Feed(small, 32, 24, 8, t));
    const auto large = MovingWaves(320, 240, 0);
    EXPECT_FALSE(road.Feed(large, 320, 240, 8, t += 0.04));
    EXPECT_EQ(road.I1(MX_VAR_SIZE), 32);
    const int steps = road.I1(MX_VAR_NFRAME_OUTF);
    EXPECT_TRUE(road.Feed(small, 32, 24, 8, t += 0.04));
    EXPECT_GT(road.I1(MX_VAR_NFRAME_OUTF), steps);

    road.store->PutI1(MX_VAR_N0_RQST, 5000, 0, false);
    EXPECT_TRUE(road.Feed(small, 32, 24, 8, t += 0.04));
    EXPECT_EQ(road.I1(MX_VAR_N0), 3);
    road.store->PutI1(MX_VAR_N0_RQST, 20, 0, false);
    EXPECT_TRUE(road.Feed(small, 32, 24, 8, t += 0.04));
    EXPECT_EQ(road.I1(MX_VAR_N0), 20);
}

// Turbo mode lifts the rate limits while it runs, but the settings keep the operator's limits: a save writes
// them, not the zeros, until the operator writes a limit again.
TEST(FrameRoadIntake, TurboModeLeavesTheSavedRateLimitsAlone) {
    RoadEngine road;
    road.store->PutF1(MX_VAR_FPSMAXR, 5.0f, 0, false);
    road.store->PutF1(MX_VAR_FPSMAXF, 12.0f, 0, false);
    road.store->PutI1(MX_VAR_FPS_TURBO, 2, 0, false);
    ASSERT_TRUE(road.Feed(MovingWaves(32, 24, 0), 32, 24, 8, 0.04));
    EXPECT_EQ(road.F1(MX_VAR_FPSMAXR), 0.0f);
    EXPECT_EQ(road.F1(MX_VAR_FPSMAXF), 0.0f);
    road.engine->RegSave();
    const auto saved = [&](const wchar_t* key) { return road.host.Find(L"engine", key)->text; };
    EXPECT_EQ(saved(L"FPSMAXR"), L"5");
    EXPECT_EQ(saved(L"FPSMAXF"), L"12");
    road.store->PutF1(MX_VAR_FPSMAXR, 0.0f, 0, true);
    road.engine->RegSave();
    EXPECT_EQ(saved(L"FPSMAXR"), L"0");
    EXPECT_EQ(saved(L"FPSMAXF"), L"12");
}

struct CallbackCalls {
    int calls = 0;
    int width = 0, height = 0;
    double time = 0.0;
    std::vector<unsigned char> grey;
};

void RecordGrey(void* context, const unsigned char* grey, int width, int height, double time) {
    auto* c = static_cast<CallbackCalls*>(context);
    ++c->calls;
    c->width = width;
    c->height = height;
    c->time = time;
    c->grey.assign(grey, grey + width * height);
}

TEST(FrameRoadIntake, EightBitCallbackReceivesEveryGreyPicture) {
    CallbackCalls calls;
    RoadEngine road;
    *road.engine->GetImg8ContextCell() = &calls;
    *road.engine->GetImg8CallbackCell() = &RecordGrey;
    std::vector<unsigned char> frame(32 * 24 * 3);
    for (std::size_t i = 0; i < frame.size(); i += 3) {
        frame[i] = 200; // blue
        frame[i + 1] = 50;
        frame[i + 2] = 90;
    }
    ASSERT_TRUE(road.Feed(frame, 32, 24, 24, 0.25));
    ASSERT_TRUE(road.Feed(frame, 32, 24, 24, 0.5));
    EXPECT_EQ(calls.calls, 2);
    EXPECT_EQ(calls.width, 32);
    EXPECT_EQ(calls.height, 24);
    EXPECT_EQ(calls.time, 0.5);
    ASSERT_EQ(calls.grey.size(), 32u * 24u);
    for (unsigned char g : calls.grey)
        ASSERT_EQ(g, 100); // max(50, 200 / 2, 90 / 2)
    *road.engine->GetImg8CallbackCell() = nullptr;
}

// Each synchronous frame's grey and colour sources hold that frame whole after its call, however many
// workers share the rows, with a mask, with the 8-bit callback (which sees the grey picture before the
// step) and with the emission held back by a processed-rate limit.
TEST(FrameRoadIntake, SynchronousFramesFillTheirGreyAndColourSourcesWhole) {
    struct Case {
        const char* name;
        int threads;
        bool masked;
        bool callback;
        float processedRateLimit;
    };
    const Case cases[] = {{"three workers", 3, false, false, 0.0f},
                          {"one worker", 1, false, false, 0.0f},
                          {"masked", 4, true, false, 0.0f},
                          {"8-bit callback", 3, false, true, 0.0f},
                          {"rate limited", 3, false, false, 1.0f}};
    constexpr int kWidth = 64;
    constexpr int kHeight = 40; // not a multiple of the workers' bands or of the row chunks
    for (const Case& c : cases) {
        RoadSettings settings;
        settings.threads = c.threads;
        RoadEngine road(settings);
        road.store->PutF1(MX_VAR_FPSMAXF, c.processedRateLimit, 0, false);
        CallbackCalls calls;
        if (c.callback) {
            *road.engine->GetImg8ContextCell() = &calls;
            *road.engine->GetImg8CallbackCell() = &RecordGrey;
        }
        std::vector<unsigned char> mask;
        for (int k = 0; k < 8; ++k) {
            auto frame = ColourFrame(kWidth, kHeight);
            for (std::size_t i = 0; i < frame.size(); ++i)
                frame[i] = static_cast<unsigned char>(frame[i] + 11 * k);
            ASSERT_TRUE(road.Feed(frame, kWidth, kHeight, 24, 0.04 * (k + 1))) << c.name << " frame " << k;
            if (c.masked && k == 0) {
                // Set after the road's set-up, which rebuilds the working mask from the stored one.
                const auto working = road.engine->GetSrcMask();
                working->SetSize(kWidth, kHeight);
                mask.resize(static_cast<std::size_t>(kWidth) * kHeight);
                for (std::size_t i = 0; i < mask.size(); ++i)
                    mask[i] = i % 3 == 0 ? 0 : 0xFF;
                std::copy(mask.begin(), mask.end(), working->GetImage()->data());
                ++working->version;
                working->Sync(true);
                continue;
            }
            const unsigned char* grey = GreySource(road);
            for (int i = 0; i < kWidth * kHeight; ++i) {
                const unsigned char expected = Grey(&frame[static_cast<std::size_t>(i) * 3]);
                ASSERT_EQ(grey[i], c.masked ? expected & mask[static_cast<std::size_t>(i)] : expected)
                    << c.name << " frame " << k << " pixel " << i;
            }
            // The colour source is filled from the third counted frame on.
            if (k < 2)
                continue;
            const auto colour = road.engine->GetSrcColour();
            ASSERT_EQ(colour->Width(), kWidth);
            const auto* bgr = reinterpret_cast<const unsigned char*>(colour->GetImage()->data());
            ASSERT_TRUE(std::equal(frame.begin(), frame.end(), bgr)) << c.name << " frame " << k;
            if (c.callback) {
                EXPECT_TRUE(std::equal(calls.grey.begin(), calls.grey.end(), grey))
                    << c.name << " frame " << k;
            }
        }
        *road.engine->GetImg8CallbackCell() = nullptr;
    }
}

// After a quick stop the processing thread has ended; a start at the same frame size must bring the road back
// rather than accept frames that nothing processes.
TEST(FrameRoadIntake, QuickStopAndStartAtTheSameSizeProcessFramesAgain) {
    mx::test::StepClockScope time;
    RoadSettings settings;
    settings.synchronous = false;
    settings.threads = 2;
    RoadEngine road(settings);
    const int roadThreads = settings.threads + 2; // workers, processing and pacing thread
    const auto frame = MovingWaves(32, 24, 0);
    ASSERT_TRUE(road.Feed(frame, 32, 24, 8, 0.04));
    ASSERT_TRUE(time.clock.AwaitQuiescence(roadThreads));
    EXPECT_EQ(road.I1(MX_VAR_NFRAME_OUTF), 1);
    const int threadsBeforeStop = ProcessThreads();

    road.engine->Stop(true);
    EXPECT_FALSE(road.Feed(frame, 32, 24, 8, 0.08)); // stopped: refused
    // The loops have ended and the workers wait on. A loop on its way out is not blocked on the clock, so
    // only its thread's end shows that it has ended: a start before then would find it still emitting, and
    // the start's wait for that emission would sleep on a clock that nothing moves.
    ASSERT_TRUE(AwaitProcessThreads(threadsBeforeStop - 2));
    ASSERT_TRUE(time.clock.AwaitQuiescence(settings.threads));
    road.Start();
    ASSERT_TRUE(road.Feed(frame, 32, 24, 8, 0.12));
    ASSERT_TRUE(time.clock.AwaitQuiescence(roadThreads));
    EXPECT_EQ(road.I1(MX_VAR_NFRAME_OUTF), 2);
    ASSERT_TRUE(road.Feed(frame, 32, 24, 8, 0.16));
    ASSERT_TRUE(time.clock.AwaitQuiescence(roadThreads));
    EXPECT_EQ(road.I1(MX_VAR_NFRAME_OUTF), 3);
}

// A stage sent to workers whose threads have ended does not wait for them for ever.
TEST(FrameRoadIntake, StageWaitsPassWorkersWhoseThreadHasEnded) {
    mx::test::StepClockScope time;
    RoadSettings settings;
    settings.synchronous = false;
    settings.threads = 2;
    RoadEngine road(settings);
    ASSERT_TRUE(road.Feed(MovingWaves(32, 24, 0), 32, 24, 8, 0.04));
    ASSERT_TRUE(time.clock.AwaitQuiescence(settings.threads + 2));
    road.engine->Stop(true);
    time.clock.Advance(std::chrono::seconds(1)); // the workers look at the stop flag and end
    ASSERT_TRUE(time.clock.AwaitQuiescence(0));

    std::atomic<bool> finished{false};
    std::thread stage([&] {
        road.engine->NotifyStage(4, true, true);
        road.engine->WaitWorkers();
        finished.store(true);
    });
    // Each worker is looked at again after 100 ms of the engine's clock.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!finished.load() && std::chrono::steady_clock::now() < giveUp)
        if (time.clock.AwaitQuiescence(1, std::chrono::seconds(0)))
            time.clock.Advance(std::chrono::milliseconds(100));
    if (!finished.load())
        stage.detach(); // it would hang the test; the expectation below reports it
    else
        stage.join();
    ASSERT_TRUE(finished.load());
}

} // namespace
