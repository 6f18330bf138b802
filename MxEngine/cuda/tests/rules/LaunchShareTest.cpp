// The work shares of the launches: about one thread per device core, and every element or pixel handled by
// exactly one thread, whatever the size.
#include <gtest/gtest.h>

#include <vector>

#include "MxEngine/cuda/tests/rules/KernelEmulation.h"

namespace {

using mxcuda::LaunchShape;

struct ShapeCase {
    const char* name;
    // Computed by the launch function while the table is built; the test body only compares its
    // three fields with the expected ones.
    LaunchShape shape;
    int per;
    int gridX;
    int gridY;
};

class LaunchShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(LaunchShapes, Table) {
    const ShapeCase& c = GetParam();
    EXPECT_EQ(c.shape.per, c.per) << c.name;
    EXPECT_EQ(c.shape.gridX, c.gridX) << c.name;
    EXPECT_EQ(c.shape.gridY, c.gridY) << c.name;
}

// The run is the pixel or element count over the cores, capped at a quarter of the row and never
// below 1; the grid width is the row over the run, rounded up. 10000 elements on 7 cores give runs
// of 1428, and 7 of them cover 9996, so an eighth thread takes the last 4. 640x480 on 30 cores
// would give 10240 and is cut to 160.
INSTANTIATE_TEST_SUITE_P(
    Geometry, LaunchShapes,
    ::testing::Values(
        // 307200 pixels over 3840 cores: 80 a thread, less than a quarter row.
        ShapeCase{"640x480 on 3840 cores", mxcuda::ImageLaunch(640, 480, 3840), 80, 8, 480},
        ShapeCase{"a quarter row is the longest run", mxcuda::ImageLaunch(640, 480, 30), 160, 4, 480},
        ShapeCase{"fewer pixels than cores", mxcuda::ImageLaunch(16, 8, 3840), 1, 16, 8},
        ShapeCase{"a row narrower than four", mxcuda::ImageLaunch(3, 5, 1), 1, 3, 5},
        ShapeCase{"n below the core count", mxcuda::ElementLaunch(1000, 3840), 1, 1000, 1},
        ShapeCase{"a run that does not divide n", mxcuda::ElementLaunch(10000, 7), 1428, 8, 1},
        ShapeCase{"fewer than four elements", mxcuda::ElementLaunch(3, 1), 1, 3, 1},
        ShapeCase{"no elements", mxcuda::ElementLaunch(0, 3840), 1, 0, 0},
        ShapeCase{"a zero-sized plane", mxcuda::ImageLaunch(0, 480, 3840), 1, 0, 0},
        ShapeCase{"no device cores known", mxcuda::ImageLaunch(64, 2, 0), 16, 4, 2}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(LaunchShares, EveryElementOnce) {
    for (const long long n : {1LL, 3LL, 17LL, 1000LL, 10007LL})
        for (const int cores : CoreCounts()) {
            const LaunchShape shape = mxcuda::ElementLaunch(n, cores);
            std::vector<int> seen(static_cast<std::size_t>(n), 0);
            // The row index is ignored because an element launch has a single row of threads.
            RunGrid(shape, [&](int t, int, int per) {
                const mxcuda::Share s = mxcuda::ShareOf(t, per, n);
                // The grid must not be rounded up too far: each thread has at least one element.
                EXPECT_LT(s.first, s.end) << "thread " << t << " has nothing";
                for (long long i = s.first; i < s.end; ++i)
                    ++seen[static_cast<std::size_t>(i)];
            });
            // ASSERT leaves the test at the first wrong element, which avoids thousands of
            // failures for one bad share.
            for (const int count : seen)
                ASSERT_EQ(count, 1) << "n " << n << ", cores " << cores;
        }
}

// Each refusal breaks one condition: a count of 1001 is not a multiple of 8, and one buffer at a
// time is moved off its alignment. An offset of 4 is refused too, so alignment to four bytes is
// not enough.
TEST(MaskCopy, WordsWhenTheByteCountAndTheBuffersAllow) {
    // Without alignas the first expectation would depend on where the buffer happens to be placed.
    alignas(8) static unsigned char buffer[1016];
    EXPECT_TRUE(mxcuda::MaskCopyByWords(1000, buffer, buffer, buffer));
    EXPECT_FALSE(mxcuda::MaskCopyByWords(1001, buffer, buffer, buffer));
    EXPECT_FALSE(mxcuda::MaskCopyByWords(1000, buffer + 1, buffer, buffer));
    EXPECT_FALSE(mxcuda::MaskCopyByWords(1000, buffer, buffer, buffer + 4));
}

} // namespace
