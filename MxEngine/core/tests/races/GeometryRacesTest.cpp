// The whole frame road with every module of the result drawing and the frame geometry switched on, fed, read,
// drawn into and re-registered from several threads at once; under MX_SANITIZE=thread this is the race check
// of those modules. Every value they publish stays a number.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/include/MxEngineResults.h"

namespace {

using roadtest::RoadEngine;
using roadtest::RoadSettings;

// A 24-bit texture of random grey values, moved right by `right` columns.
std::vector<unsigned char> Texture(int width, int height, int right) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> value(0, 255);
    std::vector<unsigned char> base(static_cast<std::size_t>(width * height));
    for (unsigned char& v : base)
        v = static_cast<unsigned char>(value(random));
    std::vector<unsigned char> f(base.size() * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char v = base[static_cast<std::size_t>(y * width + (x >= right ? x - right : x))];
            for (int c = 0; c < 3; ++c)
                f[static_cast<std::size_t>((y * width + x) * 3 + c)] = v;
        }
    return f;
}

// The values these modules publish, all of which must stay numbers.
constexpr int kPublished[] = {
    MX_VAR_STATE_CRITICAL, MX_VAR_STATE_VAR_PREV, MX_VAR_STATE_VAR,    MX_VAR_STATE_VAR_REF,
    MX_VAR_STATE_VAR_SRC,  MX_VAR_STAT_RES_P13,   MX_VAR_STAT_RES_P14, MX_VAR_STAT_RES_P15,
    MX_VAR_STAT_RES_P19,   MX_VAR_STAT_RES_P24,   MX_VAR_STAT_RES_P25, MX_VAR_STAT_RES_P28,
    MX_VAR_STAT_RES_C3,    MX_VAR_STAT_RES_P43,   MX_VAR_STAT_RES_P44, MX_VAR_STAT_RES_P45,
    MX_VAR_STAT_RES_P46,   MX_VAR_AUDIO_LEVEL,    MX_VAR_AUDIO_LEVEL25};

TEST(GeometryRaces, EveryModuleOnWhileTheHostReadsDrawsAndRegisters) {
    const int w = 96, h = 72;
    RoadSettings settings;
    settings.synchronous = false;
    settings.threads = 4;
    RoadEngine road(settings);
    CMXEngineConfig& store = *road.store;
    store.PutI1(MX_FILTER_STAB_X, 1, 0, false);
    store.PutI1(MX_FILTER_STAB_Y, 0, 0, false); // the single-axis child
    store.PutI1(MX_FILTER_CAMPOS, 1, 0, false);
    store.PutI1(MX_FILTER_DISTORTION, 1, 0, false);
    store.PutI1(MX_MODE_RESULT, 0x101F1F, 0, false);
    store.PutI1(MX_MODE_AURA, 0xFFFF, 0, false);
    store.PutI1(MX_MODE_AI_DRAW, 1, 0, false);
    store.PutI1(MX_VIRTUAL_POS_ENABLE, 1, 0, false);
    std::vector<std::vector<std::uint32_t>> buffers(
        std::size(kMxDrawnResultIds), std::vector<std::uint32_t>(static_cast<std::size_t>(w * h)));
    std::vector<std::uint32_t> spare(static_cast<std::size_t>(w * h));
    const auto registerAll = [&] {
        for (std::size_t i = 0; i < buffers.size(); ++i)
            road.engine->SetResultPtr(kMxDrawnResultIds[i], buffers[i].data(), w, h, true);
    };
    // The frame size is set up before the buffers are registered at it.
    ASSERT_TRUE(road.Feed(Texture(w, h, 0), w, h, 24, 0.04));
    registerAll();

    std::atomic<bool> running{true};
    std::thread feeder([&] {
        // The emission is paced, and a loaded machine may start its thread late: frames go on, within a
        // bound, until one has been emitted.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        double time = 0.04;
        for (int i = 0;
             i < 120 || (road.I1(MX_VAR_NFRAME) == 0 && std::chrono::steady_clock::now() < deadline); ++i)
            road.Feed(Texture(w, h, i % 3), w, h, 24, time += 0.04);
        running.store(false);
    });
    std::thread thermal([&] {
        std::vector<std::uint32_t> frame(64 * 48, 0x00406080u);
        while (running.load()) {
            road.engine->AddThermal(frame.data(), 64, 48, 32, 30.0, 10.0);
            std::this_thread::yield();
        }
    });
    std::thread host([&] {
        std::vector<float> row(static_cast<std::size_t>(w)), column(static_cast<std::size_t>(h));
        std::vector<int> aura(static_cast<std::size_t>(h));
        for (int round = 0; running.load(); ++round) {
            road.engine->GetSrcLine(3, 5, row.data(), column.data());
            road.engine->GetSrcLineGrey(3, 5, row.data(), column.data());
            road.engine->GetSumHist(MX_RESULT_MX0_B, row.data(), column.data(), 0);
            road.engine->GetAura(aura.data(), aura.data(), aura.data(), aura.data(), 0, round % 2 == 0, 0, h);
            road.engine->DrawAiFrame(reinterpret_cast<int*>(buffers[0].data()));
            road.engine->DrawGuideLinesAll();
            road.engine->DrawAllAuras();
            // A buffer swapped for another and back while the road draws.
            road.engine->SetResultPtr(MX_RESULT_MX1_A, spare.data(), w, h, true);
            road.engine->SetResultPtr(MX_RESULT_MX1_A, buffers[5].data(), w, h, true);
            std::this_thread::yield();
        }
    });
    feeder.join();
    thermal.join();
    host.join();
    road.engine->Stop(false);
    EXPECT_GT(road.I1(MX_VAR_NFRAME), 0);
    for (const int id : kPublished)
        for (int bank = 0; bank < MX_BANK_CNT; ++bank)
            EXPECT_TRUE(std::isfinite(road.F1(id, bank))) << id << " bank " << bank;
}

} // namespace
