// The processing events as the kernels compute them, against the processor build's routines on small planes:
// the delta image and its sums, the window sums and results, the 16-bit images and projections, the plane
// sums and the isolated-point filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "MxEngine/cuda/tests/rules/KernelEmulation.h"
#include "MxEngine/modules/MxPlaneRoutines.h"

namespace {

using namespace mxcuda;

// Frames that are not multiples of the vector width or of the launches' runs.
constexpr int kWidth = 37;
constexpr int kHeight = 23;
// 851 pixels, an odd number, so runs of any even length leave a remainder.
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

// Allows a relative error of 1e-5, measured against at least 1: a processor sum of 50000 may
// differ by 0.5, one near zero by 0.00001.
void ExpectSumNear(float device, float processor, const char* what) {
    EXPECT_NEAR(device, processor, 1e-5f * std::max(1.0f, std::fabs(processor))) << what;
}

// The processor's int-result stage over the whole plane as one band: results (filtered or not) from sums.
void ExpectedResults(const std::vector<float>& sums, const ResultSettings& settings, int width, int height,
                     std::vector<float>* results, std::vector<std::int16_t>* image = nullptr,
                     std::vector<float>* columns = nullptr, std::vector<float>* rows = nullptr) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // ResultBand is given room for all four outputs whatever the caller wants; a null pointer
    // argument only means that this output is not copied out.
    std::vector<float> plane(pixels);
    std::vector<std::int16_t> shorts(pixels);
    std::vector<float> across(static_cast<std::size_t>(width));
    std::vector<float> down(static_cast<std::size_t>(height));
    mmx_array<float> scratch;
    // The band runs from row 0 to height, so there is no seam between bands to allow for.
    ResultBand(sums.data(), settings, plane.data(), shorts.data(), width, height, 0, height, across.data(),
               down.data(), scratch);
    if (results != nullptr)
        *results = plane;
    if (image != nullptr)
        *image = shorts;
    if (columns != nullptr)
        *columns = across;
    if (rows != nullptr)
        *rows = down;
}

struct DeltaCase {
    const char* name;
    // The case with 300 lies above 255, the largest difference two grey levels can have, and makes
    // 255 minus lo negative.
    float lo;
    bool stretch;
    float contrast;
    bool exactSums; // integer deltas: both builds add them without rounding
};

class DeltaRuleTest : public ::testing::TestWithParam<DeltaCase> {};

// DeltaKernel gives the expected plane, sum and count once. Each core count then runs the thread
// body over the same frames, and its partials are added up before they are compared.
TEST_P(DeltaRuleTest, EqualsTheProcessorsDelta) {
    const DeltaCase& c = GetParam();
    const std::vector<float> current = GreyPlane(kWidth, kHeight, 1);
    std::vector<float> reference = GreyPlane(kWidth, kHeight, 2);
    // Some pixels unchanged, so that the count is not every pixel.
    for (std::size_t i = 0; i < kPixels; i += 3)
        reference[i] = current[i];
    const DeltaSettings settings{c.lo, c.stretch, c.contrast};
    // Both planes start at -1, so the rows neither build computes stay equal, and a row that only
    // one of them writes is found.
    std::vector<float> expected(kPixels, -1.0f);
    // The processor is given the first row and the row after the last: with two border rows, rows
    // 2 to 20 of the 23 are computed.
    const PlaneSum sums = DeltaKernel(current.data(), reference.data(), expected.data(), kWidth,
                                      kDeltaBorderRows, kHeight - kDeltaBorderRows, settings);
    for (const int cores : CoreCounts()) {
        std::vector<float> delta(kPixels, -1.0f);
        // The launch is shaped for the computed rows alone, not for the full height, and must
        // cover the same rows as the processor call above.
        const LaunchShape shape = ImageLaunch(kWidth, DeltaRows(kHeight), cores);
        // One sum and one count a thread, hence the step of 1 and offset of 0 when AddPartials
        // joins them.
        std::vector<float> partialSums(static_cast<std::size_t>(shape.gridX) * shape.gridY);
        std::vector<int> partialCounts(partialSums.size());
        const cu_tagOnEventDeltaData data{kWidth,
                                          kHeight,
                                          current.data(),
                                          reference.data(),
                                          delta.data(),
                                          MakeDeltaRule(c.lo, c.stretch, c.contrast),
                                          partialSums.data(),
                                          partialCounts.data(),
                                          shape.gridX};
        RunGridOnHost(OnEventDeltaThread, data, shape);
        // The two outermost rows at the top and the bottom stay as they were in both.
        EXPECT_EQ(delta, expected) << c.name << ", cores " << cores;
        const PlaneTotal total = AddPartials(partialSums.data(), partialCounts.data(),
                                             static_cast<long long>(partialSums.size()), 1, 0);
        // Counts are whole numbers and must agree in every case; only the sums may be allowed some
        // rounding.
        EXPECT_EQ(total.count, sums.count) << c.name;
        if (c.exactSums)
            EXPECT_EQ(total.sum, sums.sum) << c.name;
        else
            ExpectSumNear(total.sum, sums.sum, c.name);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, DeltaRuleTest,
                         ::testing::Values(DeltaCase{"plain", 0.0f, false, 0.0f, true},
                                           DeltaCase{"cut below 10", 10.0f, false, 0.0f, true},
                                           DeltaCase{"stretched above 10", 10.0f, true, 0.0f, false},
                                           DeltaCase{"stretch with lo 255 or more", 300.0f, true, 0.0f, true},
                                           DeltaCase{"contrast damping", 0.0f, false, 0.5f, false},
                                           DeltaCase{"stretch and damping", 20.0f, true, 2.0f, false}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

struct WindowCase {
    // Switches the first window's sums and results on; b does the same for the second window.
    bool a;
    bool b;
    float threshold;
    // When false, both builds get a null pointer in place of the leaving frame.
    bool leaving;
};

class WindowRuleTest : public ::testing::TestWithParam<WindowCase> {};

// The processor takes two steps, WindowSumRows and then the result stage, where the kernel updates
// the sums and writes the results in one launch. All four planes must agree afterwards.
TEST_P(WindowRuleTest, EqualsTheProcessorsWindowStep) {
    const WindowCase& c = GetParam();
    std::vector<float> newest = GreyPlane(kWidth, kHeight, 3);
    std::vector<float> leaving = GreyPlane(kWidth, kHeight, 4);
    for (std::size_t i = 0; i < kPixels; i += 4)
        newest[i] = 0.0f; // unchanged pixels enter
    // Zeros lie at every fourth pixel of the newest frame and at every fifth, from 1, of the
    // leaving one. So all combinations occur: pixel 0 is zero only in the newest, pixel 1 only in
    // the leaving, pixel 16 in both.
    for (std::size_t i = 1; i < kPixels; i += 5)
        leaving[i] = 0.0f;
    const std::vector<float> sums = GreyPlane(kWidth, kHeight, 5);
    // Despite its name this is the second window's starting sums: it is the plane that b switches
    // and scaleB turns into results.
    const std::vector<float> counts = GreyPlane(kWidth, kHeight, 6);
    // Both sides take their scales from this one step, so the test compares how they are applied,
    // not how they are worked out.
    const WindowStep step = WindowStepAt(10, 12, 12, 16.0f);
    // Planes 0 and 1 are the sums of the two windows, 2 and 3 their results. The results of a
    // window that is off are never made here, so the kernel must leave that plane at -1.
    std::vector<float> expected[4] = {sums, counts, std::vector<float>(kPixels, -1.0f),
                                      std::vector<float>(kPixels, -1.0f)};
    const float* oldest = c.leaving ? leaving.data() : nullptr;
    // Changes the sums in place and so must come before the result stage, which reads the updated
    // sums.
    WindowSumRows(newest.data(), oldest, expected[0].data(), expected[1].data(), kPixels, {c.a, c.b});
    // The processor makes the results from the sums in its int-result stage, unfiltered here.
    for (const int k : {0, 1})
        if (k == 0 ? c.a : c.b)
            ExpectedResults(expected[k], {k == 0 ? step.scaleA : step.scaleB, c.threshold, false}, kWidth,
                            kHeight, &expected[2 + k]);
    for (const int cores : CoreCounts()) {
        // The kernel also adds into its sums in place; planes kept from the last core count would
        // have the newest frame added twice.
        std::vector<float> device[4] = {sums, counts, std::vector<float>(kPixels, -1.0f),
                                        std::vector<float>(kPixels, -1.0f)};
        const cu_tagOnEventSummData data{
            kWidth,           kHeight,          newest.data(),
            oldest,           device[0].data(), device[1].data(),
            device[2].data(), device[3].data(), {step.scaleA, step.scaleB, c.threshold, c.a, c.b}};
        RunGridOnHost(OnEventSummThread, data, ImageLaunch(kWidth, kHeight, cores));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(device[k], expected[k]) << "plane " << k << ", cores " << cores;
    }
}

// The last case has both windows off: no result may be written although a leaving frame is given.
INSTANTIATE_TEST_SUITE_P(Settings, WindowRuleTest,
                         ::testing::Values(WindowCase{true, true, 0.0f, true},
                                           WindowCase{true, true, 40.0f, true},
                                           WindowCase{true, false, 0.0f, false},
                                           WindowCase{false, true, 40.0f, true},
                                           WindowCase{false, false, 0.0f, true}));

TEST(IntResultRule, EqualsTheProcessorsImageAndProjections) {
    // Values above 255, below 0, halves that round to even, and beyond the 16-bit range.
    std::vector<float> plane = GreyPlane(kWidth, kHeight, 7);
    // Spreads the levels from 0 to 255 over -40 to about 309, so both ends pass the range of a
    // grey level.
    for (std::size_t i = 0; i < kPixels; ++i)
        plane[i] = plane[i] * 1.37f - 40.0f;
    // 0.49999997 is the largest float below one half: adding 0.5 and cutting off would give 1,
    // while rounding to nearest gives 0.
    const float special[] = {300.0f, -5.0f, 2.5f, 3.5f, -2.5f, -40000.0f, 255.5f, 0.49999997f};
    // The values go to pixels 1, 6, 11 and so on up to 36, all in the first row; the fixed
    // expectations at the end rely on these places.
    for (std::size_t k = 0; k < std::size(special); ++k)
        plane[5 * k + 1] = special[k];
    std::vector<std::int16_t> expectedImage(kPixels);
    std::vector<float> expectedColumns(kWidth);
    std::vector<float> expectedRows(kHeight);
    // Scale 1, threshold 0 and no filter, so that the image and projections come from the plane's
    // own values.
    ExpectedResults(plane, {1.0f, 0.0f, false}, kWidth, kHeight, nullptr, &expectedImage, &expectedColumns,
                    &expectedRows);
    for (const int cores : CoreCounts()) {
        std::vector<std::int16_t> image(kPixels, 77);
        std::vector<float> columns(kWidth, -1.0f);
        std::vector<float> rows(kHeight, -1.0f);
        const cu_tagMakeIntResultData data{kWidth,       kHeight,        plane.data(),
                                           image.data(), columns.data(), rows.data()};
        RunGridOnHost(MakeIntImageThread, data, ImageLaunch(kWidth, kHeight, cores));
        // The projections are launched over their own length, 37 columns and 23 rows, so one
        // thread adds up a whole entry. Splitting an entry between threads would change the order
        // of adding and with it the last bits.
        RunGridOnHost(MakeIntColumnThread, data, ElementLaunch(kWidth, cores));
        RunGridOnHost(MakeIntRowThread, data, ElementLaunch(kHeight, cores));
        EXPECT_EQ(image, expectedImage) << "cores " << cores;
        // The projections add in the processor's order, so even their last bits agree.
        EXPECT_EQ(columns, expectedColumns) << "cores " << cores;
        EXPECT_EQ(rows, expectedRows) << "cores " << cores;
    }
    // The comparisons above would pass if both builds were wrong in the same way; these fixed
    // values would not. They show 2.5 going to 2 and 3.5 to 4, and -40000 held at -32768.
    EXPECT_EQ(expectedImage[1], 255) << "300 is held at 255";
    EXPECT_EQ(expectedImage[6], -5);
    EXPECT_EQ(expectedImage[11], 2);
    EXPECT_EQ(expectedImage[16], 4);
    EXPECT_EQ(expectedImage[26], -32768);
}

TEST(SumStatRule, EqualsTheProcessorsSumsAndCounts) {
    std::vector<float> a = GreyPlane(kWidth, kHeight, 8);
    std::vector<float> b = GreyPlane(kWidth, kHeight, 9);
    // Pixels 0, 3, 6 and so on are cleared in a and their right-hand neighbours in b, so the
    // planes have their zeros in different places. The condition keeps the index inside the plane
    // should the last pixel be a multiple of three.
    for (std::size_t i = 0; i < kPixels; i += 3)
        a[i] = b[i + 1 < kPixels ? i + 1 : i] = 0.0f;
    const PlaneSum expectedA = SumAndCount(a.data(), kPixels);
    const PlaneSum expectedB = SumAndCount(b.data(), kPixels);
    for (const bool skipA : {false, true})
        for (const int cores : CoreCounts()) {
            const LaunchShape shape = ImageLaunch(kWidth, kHeight, cores);
            const std::size_t threads = static_cast<std::size_t>(shape.gridX) * shape.gridY;
            // Two entries a thread, a's at 2t and b's at 2t + 1; AddPartials picks them out with a
            // step of 2 and an offset of 0 or 1.
            std::vector<float> partialSums(2 * threads);
            std::vector<int> partialCounts(2 * threads);
            // A null first plane stands for a plane that is not wanted: its sum and count must
            // come out as 0 and those of b must not change.
            const cu_tagMakeSumStatData data{kWidth,
                                             kHeight,
                                             skipA ? nullptr : a.data(),
                                             b.data(),
                                             partialSums.data(),
                                             partialCounts.data(),
                                             shape.gridX};
            RunGridOnHost(MakeSumStatThread, data, shape);
            const PlaneTotal sumA = AddPartials(partialSums.data(), partialCounts.data(), threads, 2, 0);
            const PlaneTotal sumB = AddPartials(partialSums.data(), partialCounts.data(), threads, 2, 1);
            // Equality is safe to ask for whole levels: 851 pixels of at most 255 add up to no
            // more than 217005, which a float holds exactly in whatever order they are added.
            EXPECT_EQ(sumA.sum, skipA ? 0.0f : expectedA.sum);
            EXPECT_EQ(sumA.count, skipA ? 0.0f : expectedA.count);
            EXPECT_EQ(sumB.sum, expectedB.sum);
            EXPECT_EQ(sumB.count, expectedB.count);
        }
}

// The parameter is the plane's width and height.
class FilterRuleTest : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(FilterRuleTest, EqualsTheProcessorsFilter) {
    const auto [w, h] = GetParam();
    // Sparse small values: dark neighbours (at most 1) are common, so both outcomes occur.
    std::vector<float> plane = GreyPlane(w, h, 10);
    // Levels below 64 become 0, those from 64 to 127 become 1, and the rest stay, so about half
    // the pixels are dark: 100 turns into 1, 200 stays 200.
    for (float& v : plane)
        v = v < 128.0f ? std::floor(v / 64.0f) : v;
    // The processor filters the whole plane as one band.
    std::vector<float> expected;
    ExpectedResults(plane, {1.0f, 0.0f, true}, w, h, &expected);
    for (const int cores : CoreCounts()) {
        // Starts as a copy of the plane, so pixels the kernel does not write keep their value. The
        // second copy is const and keeps the unfiltered levels while the first one changes.
        std::vector<float> filtered = plane;
        const std::vector<float> scratch = plane;
        const cu_tagFilterSPData data{filtered.data(), scratch.data(), w, h};
        // The launch covers two rows fewer than the plane has. At a height of 2 there is nothing
        // to launch, and the plane must equal the processor's result as it stands.
        if (h > 2)
            RunGridOnHost(FilterSPThread, data, ImageLaunch(w, h - 2, cores));
        EXPECT_EQ(filtered, expected) << w << "x" << h << ", cores " << cores;
    }
}

// Beside the usual size, these are the edges: widths 1 and 2 have no column with a neighbour on
// both sides, height 3 leaves one row to launch, and height 2 none.
INSTANTIATE_TEST_SUITE_P(Sizes, FilterRuleTest,
                         ::testing::Values(std::pair{kWidth, kHeight}, std::pair{1, 9}, std::pair{2, 9},
                                           std::pair{40, 3}, std::pair{9, 2}));

} // namespace
