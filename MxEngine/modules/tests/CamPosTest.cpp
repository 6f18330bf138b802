// Camera position and the compatibility statistic: a known vertical shift of the grey picture is undone, and
// C3 follows the correlation of the last 10 seconds of pairs as numpy computes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CMXEngineCamPos.h"
#include "MxEngine/modules/CMXEngineCompatProc.h"
#include "MxEngine/tests/support/PythonReference.h"
#include "platform/base/Clock.h"

namespace {

constexpr int kWidth = 40;

// A grey picture whose rows differ from each other: row r of the picture has value profile[r + offset].
std::vector<unsigned char> Picture(const std::vector<unsigned char>& profile, int height, int offset) {
    std::vector<unsigned char> p(static_cast<std::size_t>(kWidth * height));
    for (int r = 0; r < height; ++r) {
        const int source = std::clamp(r + offset, 0, static_cast<int>(profile.size()) - 1);
        std::fill_n(p.begin() + r * kWidth, kWidth, profile[static_cast<std::size_t>(source)]);
    }
    return p;
}

std::vector<unsigned char> RandomProfile(int n) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(0, 255);
    std::vector<unsigned char> profile(static_cast<std::size_t>(n));
    for (unsigned char& v : profile)
        v = static_cast<unsigned char>(value(random));
    return profile;
}

TEST(CameraPosition, KnownVerticalShiftIsUndone) {
    const int height = 120;
    const std::vector<unsigned char> profile = RandomProfile(height);
    const std::vector<unsigned char> still = Picture(profile, height, 0);
    CMXEngineCamPos module;
    // The first 21 frames only fill the ring.
    for (int i = 0; i <= CMXEngineCamPos::kProfiles; ++i) {
        std::vector<unsigned char> frame = still;
        module.Process(frame.data(), kWidth, height);
        EXPECT_EQ(frame, still);
    }
    {
        std::vector<unsigned char> frame = still;
        module.Process(frame.data(), kWidth, height);
        EXPECT_EQ(module.Shift(), 0);
        EXPECT_EQ(frame, still);
    }
    for (const int moved : {5, -7}) {
        // The content moved by `moved` rows towards the higher rows.
        std::vector<unsigned char> frame = Picture(profile, height, -moved);
        module.Process(frame.data(), kWidth, height);
        EXPECT_EQ(module.Shift(), moved);
        // Rows that the move can fill are back in place; the others keep what they had.
        const int first = moved > 0 ? 0 : -moved + 1;
        const int end = moved > 0 ? height - moved - 1 : height;
        for (int r = first; r < end; ++r)
            EXPECT_EQ(frame[static_cast<std::size_t>(r * kWidth)],
                      still[static_cast<std::size_t>(r * kWidth)])
                << "moved " << moved << " row " << r;
    }
}

TEST(CameraPosition, ShortFramesAndSizeChangesAreNotMoved) {
    for (const int height : {66, 40, 1}) {
        const std::vector<unsigned char> profile = RandomProfile(height);
        CMXEngineCamPos module;
        for (int i = 0; i <= CMXEngineCamPos::kProfiles; ++i) {
            std::vector<unsigned char> frame = Picture(profile, height, 0);
            module.Process(frame.data(), kWidth, height);
        }
        // 66 rows leave no row at least 33 rows from both ends to compare.
        const std::vector<unsigned char> moved = Picture(profile, height, 3);
        std::vector<unsigned char> frame = moved;
        module.Process(frame.data(), kWidth, height);
        EXPECT_EQ(module.Shift(), 0) << height;
        EXPECT_EQ(frame, moved) << height;
    }
    // A frame of another height starts the ring afresh instead of reading the older profiles past their end.
    const std::vector<unsigned char> profile = RandomProfile(200);
    CMXEngineCamPos module;
    for (int i = 0; i <= CMXEngineCamPos::kProfiles; ++i) {
        std::vector<unsigned char> frame = Picture(profile, 200, 0);
        module.Process(frame.data(), kWidth, 200);
    }
    const std::vector<unsigned char> other = Picture(profile, 100, 4);
    std::vector<unsigned char> frame = other;
    module.Process(frame.data(), kWidth, 100);
    EXPECT_EQ(frame, other);
    module.Process(nullptr, kWidth, 100);
}

class Compatibility : public ::testing::Test {
protected:
    void SetUp() override {
        mx::SetClock(&clock);
        ASSERT_NE(host.CreateEngine(), nullptr);
        store = host.Engine()->GetConfig();
        module = std::make_unique<CMXEngineCompatProc>(host.Engine());
    }
    void TearDown() override {
        module.reset();
        host.DestroyEngine();
        mx::SetClock(nullptr);
    }

    mx::ManualClock clock;
    TestHost host;
    CMXEngineConfig* store = nullptr;
    std::unique_ptr<CMXEngineCompatProc> module;
};

TEST_F(Compatibility, EntriesLeaveTenSecondsAfterTheNewest) {
    module->AddPoint(1.0f, 2.0f);
    clock.AdvanceMs(4000);
    module->AddPoint(2.0f, 3.0f);
    clock.AdvanceMs(7000);
    module->AddPoint(4.0f, 1.0f);
    EXPECT_EQ(module->Count(), 2u); // 11 - 0 >= 10 drops the first; 11 - 4 keeps the second
}

TEST_F(Compatibility, CorrelationOfTheLastTenSecondsAgreesWithNumpy) {
    const std::string missing = pyref::MissingModule("numpy", "python3-numpy");
    if (!missing.empty())
        GTEST_SKIP() << missing;
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    struct Point {
        double time;
        float first, second;
    };
    std::vector<Point> points;
    std::vector<std::vector<double>> windows;
    std::vector<float> published;
    // Pairs 130 ms apart for about 32 s (no two exactly 10 s apart); the second value follows the first with
    // noise and a drift.
    std::size_t kept = 0;
    for (int i = 0; i < 250; ++i) {
        const double t = i * 0.13;
        const float a = std::sin(static_cast<float>(t)) + 0.3f * noise(random);
        const float b = 0.5f * a + 0.2f * static_cast<float>(t) + 0.4f * noise(random);
        points.push_back({t, a, b});
        module->AddPoint(a, b);
        std::vector<double> line;
        for (const Point& p : points)
            if (t - p.time < CMXEngineCompatProc::kWindowSeconds) {
                line.push_back(p.first);
                line.push_back(p.second);
            }
        kept = line.size() / 2;
        if (i % 37 == 36) {
            windows.push_back(line);
            published.push_back(store->F1(MX_VAR_STAT_RES_C3));
        }
        clock.AdvanceMs(130);
    }
    const auto reference = pyref::Run("import sys, numpy as np\n"
                                      "out = open(sys.argv[2], 'w')\n"
                                      "for line in open(sys.argv[1]):\n"
                                      "    v = np.array([float(x) for x in line.split()])\n"
                                      "    out.write('%.17g\\n' % np.corrcoef(v[0::2], v[1::2])[0, 1])\n",
                                      windows);
    ASSERT_EQ(reference.size(), windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        ASSERT_EQ(reference[i].size(), 1u);
        EXPECT_NEAR(published[i], reference[i][0], 1e-5)
            << "checkpoint " << i << ", pairs " << windows[i].size() / 2;
    }
    EXPECT_EQ(module->Count(), kept);
}

TEST_F(Compatibility, ValuesWithoutSpreadCorrelateAsZero) {
    store->PutF1(MX_VAR_STAT_RES_C3, 0.5f, 0, false);
    module->AddPoint(3.0f, 2.0f); // a single pair
    EXPECT_EQ(store->F1(MX_VAR_STAT_RES_C3), 0.0f);
    for (int i = 0; i < 20; ++i) {
        clock.AdvanceMs(100);
        module->AddPoint(3.0f, static_cast<float>(i)); // the first value is constant
        EXPECT_EQ(store->F1(MX_VAR_STAT_RES_C3), 0.0f);
    }
    // Pairs that are not numbers are not kept and publish nothing that is not a number.
    module->AddPoint(std::nanf(""), 1.0f);
    EXPECT_EQ(module->Count(), 21u);
    EXPECT_TRUE(std::isfinite(store->F1(MX_VAR_STAT_RES_C3)));
}

} // namespace
