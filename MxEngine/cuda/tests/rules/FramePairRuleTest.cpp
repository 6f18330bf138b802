// The frame pair as its kernel computes it, against the processor build's frame-pair step: the colour
// outputs, the previous frame it leaves, and the block's sums and counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "MxEngine/cuda/tests/rules/KernelEmulation.h"
#include "MxEngine/modules/Process2x.h"

namespace {

using namespace mxcuda;

// A row of 37 pixels ends in a block of five.
constexpr int kWidth = 37;
// Fourteen rows let each of the row tables' cycles, of 2, 3, 4 and 5 rows, run through at least
// twice.
constexpr int kHeight = 14;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;
// Fills both outputs before either build runs. No palette entry has this value, so a pixel written
// by just one of the builds shows up as a difference.
constexpr std::uint32_t kUntouched = 0xDEADBEEF;

struct PairCase {
    const char* name;
    // Also gives the stretch factor, 255 minus the threshold, on both sides: a threshold of 12
    // makes it 243.
    float threshold;
    bool stretch;
    // Zero switches the contrast weighting off; both sides derive their flag from contrast > 0.
    float contrast;
    bool aOff;
    bool bOff;
    bool regions;    // per-row A and B regions
    bool bandPerRow; // the band from a per-row table
    // Set just for the cases with neither stretch nor contrast, whose sums are of whole numbers;
    // the others are compared within a tolerance.
    bool exactSums;
};

class FramePairRuleTest : public ::testing::TestWithParam<PairCase> {};

// Process2x runs once and leaves its results in the block and in previous. The kernel's thread
// body then runs for each core count on fresh copies of the same input, and its planes and
// added-up partials must match.
TEST_P(FramePairRuleTest, EqualsTheProcessorsFramePair) {
    const PairCase& c = GetParam();
    const std::vector<float> current = GreyPlane(kWidth, kHeight, 21);
    std::vector<float> before = GreyPlane(kWidth, kHeight, 22);
    // Every third pixel is the same in both frames, which gives differences of zero. As 37 is not
    // a multiple of three, these pixels fall in other columns from one row to the next.
    for (std::size_t i = 0; i < kPixels; i += 3)
        before[i] = current[i];

    std::vector<int> rangeAStart(kHeight), rangeAEnd(kHeight), rangeBStart(kHeight), rangeBEnd(kHeight);
    std::vector<int> bandRows(2 * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        // A's start goes through 0, 8 and 16 and its end through 32 and 24, so its range is
        // between 8 and 32 columns long and stops short of the last five columns.
        rangeAStart[y] = y % 3 * 8;
        rangeAEnd[y] = 32 - y % 2 * 8;
        rangeBStart[y] = 8;
        // In rows 0, 4, 8 and 12 the end equals the start, a row with an empty B range; in the
        // others B runs to the end of the row.
        rangeBEnd[y] = y % 4 == 0 ? 8 : kWidth;
        // Left and right bounds lie side by side, two entries a row: row 7 has 2 and 25.
        bandRows[2 * y] = y % 5;
        bandRows[2 * y + 1] = 24 + y % 3;
    }

    cu_tagProcess2xData block{};
    block.outputAOff = c.aOff;
    block.outputBOff = c.bOff;
    block.width = kWidth;
    block.height = kHeight;
    block.pixelCount = kWidth * kHeight;
    block.contrastScale = c.contrast;
    block.contrastOn = c.contrast > 0.0f;
    block.stretchOn = c.stretch;
    // The block gets the row tables in every case and this flag decides on their use. The kernel
    // data has its range pointers set only when the case asks for regions.
    block.rowRangesOn = c.regions;
    block.threshold = c.threshold;
    block.stretchFactor = 255.0f - c.threshold;
    block.zonePerRow = c.bandPerRow;
    // For 37 columns the fixed band has the bounds 9 and 27; the kernel data below must get the
    // same two.
    block.zoneLeft = kWidth / 4;
    block.zoneRight = 3 * kWidth / 4;
    block.zoneBottom = kHeight;
    for (int i = 0; i < 256; ++i) {
        // The top byte tells palette A from palette B and the low bytes tell the entry, so a wrong
        // palette or index gives a different colour.
        block.paletteA[i] = 0x01000000u + 3u * static_cast<std::uint32_t>(i);
        block.paletteB[i] = 0x02000000u + static_cast<std::uint32_t>(i);
    }
    block.current = current.data();
    block.rangeAStart = rangeAStart.data();
    block.rangeAEnd = rangeAEnd.data();
    block.rangeBStart = rangeBStart.data();
    block.rangeBEnd = rangeBEnd.data();
    block.zoneRows = bandRows.data();
    std::vector<std::uint32_t> expectedA(kPixels, kUntouched);
    std::vector<std::uint32_t> expectedB(kPixels, kUntouched);
    block.outputA = expectedA.data();
    block.outputB = expectedB.data();
    mmx_array2<float> previous;
    previous.SetSize(kWidth, kHeight);
    std::copy(before.begin(), before.end(), previous.data());
    Process2x(previous, false, block);

    for (const int cores : CoreCounts()) {
        // The kernel changes the previous frame in place, so each core count starts from a new
        // copy; a reused one would already hold the last run's result.
        std::vector<float> devicePrevious = before;
        std::vector<std::uint32_t> outputA(kPixels, kUntouched);
        std::vector<std::uint32_t> outputB(kPixels, kUntouched);
        const LaunchShape shape = ImageLaunch(PairBlocks(kWidth), PairRows(kHeight), cores);
        const std::size_t threads = static_cast<std::size_t>(shape.gridX) * shape.gridY;
        // Each thread has its own group of kPairSums sums and kPairCounts counts; thread t's value
        // k is at t times the group size plus k.
        std::vector<float> partialSums(kPairSums * threads);
        std::vector<int> partialCounts(kPairCounts * threads);
        cu_tagProcess2xKernelData data{};
        data.width = kWidth;
        data.height = kHeight;
        data.current = current.data();
        data.previous = devicePrevious.data();
        data.rule = {c.threshold, 255.0f - c.threshold, c.contrast, c.stretch, c.contrast > 0.0f};
        data.aOff = c.aOff;
        data.bOff = c.bOff;
        if (c.regions) {
            data.rangeAStart = rangeAStart.data();
            data.rangeAEnd = rangeAEnd.data();
            data.rangeBStart = rangeBStart.data();
            data.rangeBEnd = rangeBEnd.data();
        }
        if (c.bandPerRow)
            data.bandRows = bandRows.data();
        data.bandLeft = kWidth / 4;
        data.bandRight = 3 * kWidth / 4;
        data.outputA = outputA.data();
        data.outputB = outputB.data();
        for (int i = 0; i < 256; ++i) {
            data.paletteA[i] = block.paletteA[i];
            data.paletteB[i] = block.paletteB[i];
        }
        data.partialSums = partialSums.data();
        data.partialCounts = partialCounts.data();
        data.gridX = shape.gridX;
        RunGridOnHost(Process2xThread, data, shape);

        // Whole planes are compared, so an output that is switched off must also end up the same
        // in both builds.
        EXPECT_EQ(outputA, expectedA) << c.name << ", cores " << cores;
        EXPECT_EQ(outputB, expectedB) << c.name << ", cores " << cores;
        EXPECT_EQ(devicePrevious, std::vector<float>(previous.begin(), previous.end())) << c.name;

        const auto count = [&](int k) {
            long long total = 0;
            for (std::size_t t = 0; t < threads; ++t)
                total += partialCounts[t * kPairCounts + static_cast<std::size_t>(k)];
            return total;
        };
        // The block's figure is compared with at least 1: a device total of 0 counts as 1, while 5
        // stays 5.
        EXPECT_EQ(std::max(count(kPairBlocksInside), 1LL), block.blocksInside) << c.name;
        EXPECT_EQ(std::max(count(kPairBlocksOutside), 1LL), block.blocksOutside) << c.name;
        EXPECT_EQ(count(kPairCountA), block.countA) << c.name;
        EXPECT_EQ(count(kPairCountB), block.countB) << c.name;
        EXPECT_EQ(count(kPairEvaluated), block.evaluated) << c.name;
        // The order must follow the kernel's sum indices, since entry k is compared with partial
        // sum k.
        const float expectedSums[kPairSums] = {block.sumCurrent, block.sumA, block.sumB, block.sumInside,
                                               block.sumOutside};
        for (int k = 0; k < kPairSums; ++k) {
            // Added in double, so that joining the partials brings in next to no rounding of its
            // own.
            double total = 0.0;
            for (std::size_t t = 0; t < threads; ++t)
                total += partialSums[t * kPairSums + static_cast<std::size_t>(k)];
            // The tolerance is relative, but never below 1e-5: an expected sum of 100000 may be
            // off by 1.
            if (c.exactSums)
                EXPECT_EQ(static_cast<float>(total), expectedSums[k]) << c.name << ", sum " << k;
            else
                EXPECT_NEAR(total, expectedSums[k], 1e-5 * std::max(1.0f, std::fabs(expectedSums[k])))
                    << c.name << ", sum " << k;
        }
    }
    // Keeps a case from passing merely because neither output counted a pixel.
    EXPECT_GT(block.countA + block.countB, 0) << "the case compares pixels";
}

// The descriptive names hold spaces, which a test name may not, so tests are named by index: the
// case with regions and a band per row is Case4.
INSTANTIATE_TEST_SUITE_P(
    Settings, FramePairRuleTest,
    ::testing::Values(PairCase{"plain", 0.0f, false, 0.0f, false, false, false, false, true},
                      PairCase{"cut below 12", 12.0f, false, 0.0f, false, false, false, false, true},
                      PairCase{"stretched above 12", 12.0f, true, 0.0f, false, false, false, false, false},
                      PairCase{"contrast weighting", 0.0f, false, 0.8f, false, false, false, false, false},
                      PairCase{"regions and a band per row", 5.0f, false, 0.0f, false, false, true, true,
                               true},
                      PairCase{"A switched off", 0.0f, false, 0.3f, true, false, true, false, false},
                      PairCase{"B switched off", 3.0f, true, 0.0f, false, true, false, true, false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

} // namespace
