// The whole road's results against a recorded reference: a fixed synthetic sequence goes through the engine
// with the default settings on a clock that moves one frame period per frame, and every field of every bank-0
// variable must come out as it did when the reference was recorded. Changes made for speed keep the results;
// where they change the order of a float sum, a value may move by its rounding and no more.
//
// MX_RESULTS_RECORD=<file> writes the reference of this build instead of checking it.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/core/tests/MovingFrames.h"
#include "MxEngine/core/tests/StepClock.h"

namespace {

using roadtest::RoadEngine;
using roadtest::RoadSettings;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 150;
constexpr int kFramePeriodUs = 33333;

// The variables whose value is not the frames' but the machine's.
bool OfTheMachine(int id) {
    return id == MX_VAR_MEMORY_USAGE;
}

using Values = std::vector<tagMX_VAR>;

Values RunSequence() {
    mx::test::StepClockScope time;
    RoadSettings settings;
    settings.threads = 4;
    settings.windows[0] = 100;
    settings.windows[1] = 10;
    settings.windows[2] = 2;
    RoadEngine road(settings);
    for (int i = 0; i < kFrames; ++i) {
        road.Feed(roadtest::MovingFrame(kWidth, kHeight, i), kWidth, kHeight, 24,
                  (i + 1) * kFramePeriodUs / 1e6);
        time.clock.Advance(std::chrono::microseconds(kFramePeriodUs));
    }
    Values out;
    for (int id = 0; id < MX_VAR_CNT; ++id) {
        tagMX_VAR v{};
        road.store->GetF(id, &v.f1, &v.f2, 0);
        road.store->GetI(id, &v.i1, &v.i2, 0);
        out.push_back(v);
    }
    return out;
}

std::string ReferenceFile() {
    return std::string(MX_TEST_DATA_DIR) + "/results-" + std::to_string(MX_VECTOR_BITS) + ".txt";
}

// One line per variable: id, then f1 and f2 as their bit patterns, then i1 and i2.
void Write(const Values& v, const std::string& path) {
    std::ofstream out(path);
    for (int id = 0; id < MX_VAR_CNT; ++id) {
        const tagMX_VAR& r = v[static_cast<std::size_t>(id)];
        out << id << ' ' << std::bit_cast<std::uint32_t>(r.f1) << ' ' << std::bit_cast<std::uint32_t>(r.f2)
            << ' ' << r.i1 << ' ' << r.i2 << '\n';
    }
}

bool Read(const std::string& path, Values& v) {
    std::ifstream in(path);
    v.assign(MX_VAR_CNT, tagMX_VAR{});
    int read = 0;
    int id = 0;
    std::uint32_t f1 = 0;
    std::uint32_t f2 = 0;
    int i1 = 0;
    int i2 = 0;
    while (in >> id >> f1 >> f2 >> i1 >> i2) {
        if (id < 0 || id >= MX_VAR_CNT)
            return false;
        v[static_cast<std::size_t>(id)] = {std::bit_cast<float>(f1), std::bit_cast<float>(f2), i1, i2};
        ++read;
    }
    return read == MX_VAR_CNT;
}

// Equal, or both NaN, or apart by float rounding of a sum of many terms.
bool Close(float expected, float actual) {
    if (std::bit_cast<std::uint32_t>(expected) == std::bit_cast<std::uint32_t>(actual))
        return true;
    if (std::isnan(expected) || std::isnan(actual))
        return false;
    return std::fabs(expected - actual) <= 1e-4f * std::max(1.0f, std::fabs(expected));
}

TEST(ResultsReference, TheSequenceRepeatsExactly) {
    const Values first = RunSequence();
    const Values second = RunSequence();
    for (int id = 0; id < MX_VAR_CNT; ++id) {
        if (OfTheMachine(id))
            continue;
        const tagMX_VAR& a = first[static_cast<std::size_t>(id)];
        const tagMX_VAR& b = second[static_cast<std::size_t>(id)];
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.f1), std::bit_cast<std::uint32_t>(b.f1)) << id;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a.f2), std::bit_cast<std::uint32_t>(b.f2)) << id;
        EXPECT_EQ(a.i1, b.i1) << id;
        EXPECT_EQ(a.i2, b.i2) << id;
    }
}

TEST(ResultsReference, BankZeroMatchesTheRecordedResults) {
    const Values actual = RunSequence();
    if (const char* record = std::getenv("MX_RESULTS_RECORD")) {
        Write(actual, record);
        GTEST_SKIP() << "reference written to " << record;
    }
    Values expected;
    ASSERT_TRUE(Read(ReferenceFile(), expected)) << ReferenceFile();
    int exact = 0;
    for (int id = 0; id < MX_VAR_CNT; ++id) {
        if (OfTheMachine(id))
            continue;
        const tagMX_VAR& e = expected[static_cast<std::size_t>(id)];
        const tagMX_VAR& a = actual[static_cast<std::size_t>(id)];
        EXPECT_TRUE(Close(e.f1, a.f1)) << id << " f1 " << e.f1 << " now " << a.f1;
        EXPECT_TRUE(Close(e.f2, a.f2)) << id << " f2 " << e.f2 << " now " << a.f2;
        EXPECT_EQ(e.i1, a.i1) << id << " i1";
        EXPECT_EQ(e.i2, a.i2) << id << " i2";
        exact += std::bit_cast<std::uint32_t>(e.f1) == std::bit_cast<std::uint32_t>(a.f1) &&
                 std::bit_cast<std::uint32_t>(e.f2) == std::bit_cast<std::uint32_t>(a.f2);
    }
    std::printf("%d of %d variables bit for bit as recorded\n", exact, MX_VAR_CNT - 1);
}

} // namespace
