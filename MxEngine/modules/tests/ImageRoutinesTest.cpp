// The frame road's pixel routines against scalar references written from their rules, on frames whose sizes
// are not multiples of the vector widths; and the frame-pair step on small hand-made frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "MxEngine/modules/MxImageRoutines.h"
#include "MxEngine/modules/Process2x.h"

namespace {

std::vector<unsigned char> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<unsigned char> v(n);
    for (auto& b : v)
        b = static_cast<unsigned char>(byte(random));
    return v;
}

unsigned char ReferenceGrey(const unsigned char* bgr) {
    return static_cast<unsigned char>(std::max({int{bgr[1]}, bgr[0] / 2, bgr[2] / 2}));
}

// Sizes that leave every possible remainder of the 16-pixel blocks.
const std::size_t kPixelCounts[] = {0, 1, 15, 16, 17, 31, 33, 7 * 13, 641 * 3, 101 * 37};

TEST(ImageRoutines, GreyOfColourPixelsIsTheLargerOfGreenAndTheHalvesOfBlueAndRed) {
    const unsigned char pixel[3] = {200, 90, 250}; // blue, green, red
    unsigned char grey = 0;
    cvt_gs24_to_gs8(pixel, &grey, 1);
    EXPECT_EQ(grey, 125);
    const unsigned char mask = 0x0F;
    cvt_gs24_to_gs8_mask(pixel, &grey, 1, &mask);
    EXPECT_EQ(grey, 13);

    for (const std::size_t n : kPixelCounts) {
        SCOPED_TRACE(n);
        const auto bgr = RandomBytes(3 * n + 1, static_cast<unsigned>(n));
        const auto masks = RandomBytes(n + 1, static_cast<unsigned>(n) + 7);
        std::vector<unsigned char> plain(n + 1, 0xAB);
        std::vector<unsigned char> masked(n + 1, 0xAB);
        cvt_gs24_to_gs8(bgr.data(), plain.data(), n);
        cvt_gs24_to_gs8_mask(bgr.data(), masked.data(), n, masks.data());
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(plain[i], ReferenceGrey(&bgr[3 * i])) << i;
            ASSERT_EQ(masked[i], ReferenceGrey(&bgr[3 * i]) & masks[i]) << i;
        }
        EXPECT_EQ(plain[n], 0xAB); // nothing past the last pixel
        EXPECT_EQ(masked[n], 0xAB);
    }
}

TEST(ImageRoutines, GreyFramesAreMaskedExpandedAndConvertedByteForByte) {
    for (const std::size_t n : kPixelCounts) {
        SCOPED_TRACE(n);
        const auto in = RandomBytes(n, static_cast<unsigned>(n) + 1);
        const auto masks = RandomBytes(n, static_cast<unsigned>(n) + 2);
        std::vector<unsigned char> masked(n + 1, 0xCD);
        std::vector<unsigned char> colour(3 * n + 1, 0xCD);
        std::vector<float> floats(n + 1, -1.0f);
        mask_cpy8(in.data(), masked.data(), n, masks.data());
        cvt_gs8_to_gs24(in.data(), colour.data(), n);
        cvt_8i_to_32f(in.data(), floats.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(masked[i], in[i] & masks[i]);
            ASSERT_EQ(colour[3 * i], in[i]);
            ASSERT_EQ(colour[3 * i + 1], in[i]);
            ASSERT_EQ(colour[3 * i + 2], in[i]);
            ASSERT_EQ(floats[i], static_cast<float>(in[i]));
        }
        EXPECT_EQ(masked[n], 0xCD);
        EXPECT_EQ(colour[3 * n], 0xCD);
        EXPECT_EQ(floats[n], -1.0f);
    }
}

TEST(ImageRoutines, OversizedFramesKeepTheirProportionUnderTheSideLimit) {
    struct Case {
        int width, height, limit, newWidth, newHeight;
    };
    for (const Case& c : std::vector<Case>{{1280, 720, 640, 640, 360},
                                           {720, 1280, 640, 360, 640},
                                           {1280, 720, 0, 1280, 720},
                                           {640, 480, 640, 640, 480},
                                           {1000, 1000, 500, 500, 500},
                                           {1001, 333, 100, 100, 33}}) {
        const FrameExtent e = LimitFrameSize(c.width, c.height, c.limit);
        EXPECT_EQ(e.width, c.newWidth) << c.width << "x" << c.height << " at " << c.limit;
        EXPECT_EQ(e.height, c.newHeight) << c.width << "x" << c.height << " at " << c.limit;
    }
}

TEST(ImageRoutines, ShrinkingSamplesTheNearestSourcePixel) {
    // A 6 x 4 frame of 2-byte pixels whose bytes name their source (column, row).
    std::vector<unsigned char> src(6 * 4 * 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            src[static_cast<std::size_t>((y * 6 + x) * 2)] = static_cast<unsigned char>(x);
            src[static_cast<std::size_t>((y * 6 + x) * 2 + 1)] = static_cast<unsigned char>(y);
        }
    std::vector<unsigned char> dst(4 * 3 * 2);
    ResizeNearest(src.data(), 6, 4, 2, dst.data(), 4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(dst[static_cast<std::size_t>((y * 4 + x) * 2)], x * 6 / 4);
            EXPECT_EQ(dst[static_cast<std::size_t>((y * 4 + x) * 2 + 1)], y * 4 / 3);
        }
}

// ---- frame pair ----

struct PairFrame {
    int width = 16;
    int height = 8;
    std::vector<float> current;
    std::vector<std::uint32_t> outA;
    std::vector<std::uint32_t> outB;
    cu_tagProcess2xData block{};

    PairFrame(int w, int h, float value)
        : width(w), height(h), current(static_cast<std::size_t>(w * h), value) {
        block.width = w;
        block.height = h;
        block.pixelCount = w * h;
        block.zoneLeft = w / 4;
        block.zoneRight = 3 * w / 4;
        block.zoneBottom = h;
        block.threshold = 0.0f;
        block.stretchFactor = 255.0f;
        for (int i = 0; i < 256; ++i) {
            block.paletteA[i] = 1000u + static_cast<unsigned>(i);
            block.paletteB[i] = 2000u + static_cast<unsigned>(i);
        }
        block.current = current.data();
    }

    void WithOutputs() {
        outA.assign(current.size(), 7u);
        outB.assign(current.size(), 7u);
        block.outputA = outA.data();
        block.outputB = outB.data();
    }
};

TEST(ImageRoutines, FirstFramePairComparesWithBlack) {
    PairFrame f(16, 8, 10.0f);
    mmx_array2<float> previous;
    Process2x(previous, true, f.block);
    // Rows 2 .. 5 are evaluated, 16 pixels each; D = C = 10 everywhere.
    EXPECT_EQ(int{f.block.evaluated}, 64);
    EXPECT_EQ(int{f.block.countA}, 64);
    EXPECT_EQ(int{f.block.countB}, 64);
    EXPECT_FLOAT_EQ(f.block.sumCurrent, 640.0f);
    EXPECT_FLOAT_EQ(f.block.sumA, 640.0f);
    EXPECT_FLOAT_EQ(f.block.sumB, 64.0f);
    // Blocks start at columns 0 and 8; the zone is columns 4 .. 11, so only the block at 8 lies inside.
    EXPECT_EQ(int{f.block.blocksInside}, 4);
    EXPECT_EQ(int{f.block.blocksOutside}, 4);
    EXPECT_FLOAT_EQ(f.block.sumInside, 32.0f); // B's 0-or-1 values
    ASSERT_EQ(previous.width(), 16);
    EXPECT_EQ(previous(3, 2), 10.0f);
    EXPECT_EQ(previous(3, 1), 0.0f); // rows 0, 1, H-2 and H-1 are not copied
    EXPECT_EQ(previous(3, 6), 0.0f);
    // The same frame again: nothing changed.
    Process2x(previous, false, f.block);
    EXPECT_FLOAT_EQ(f.block.sumA, 0.0f);
    EXPECT_FLOAT_EQ(f.block.sumB, 0.0f);
}

TEST(ImageRoutines, StretchMultipliesTheExcessAndTheOutputsShowPaletteColours) {
    PairFrame f(16, 8, 12.0f);
    f.WithOutputs();
    f.block.stretchOn = 1;
    f.block.threshold = 10.0f;
    f.block.stretchFactor = 245.0f;
    mmx_array2<float> previous;
    Process2x(previous, true, f.block);
    // D = 12: H = (12 - 10) * 245 = 490, shown as palette entry 255; B sees a change.
    EXPECT_FLOAT_EQ(f.block.sumA, 490.0f * 64);
    EXPECT_EQ(f.outA[2 * 16 + 5], 1255u);
    EXPECT_EQ(f.outB[2 * 16 + 5], 2255u);
    EXPECT_EQ(f.outA[1 * 16 + 5], 7u); // rows outside the evaluated ones are left alone
}

TEST(ImageRoutines, OutputPaletteIndexRoundsHalvesToEven) {
    PairFrame f(16, 8, 0.0f);
    f.WithOutputs();
    for (int x = 0; x < 16; ++x)
        f.current[static_cast<std::size_t>(3 * 16 + x)] = 2.5f;
    f.current[3 * 16 + 1] = 3.5f;
    mmx_array2<float> previous;
    Process2x(previous, true, f.block);
    EXPECT_EQ(f.outA[3 * 16 + 0], 1002u);
    EXPECT_EQ(f.outA[3 * 16 + 1], 1004u);
    EXPECT_EQ(f.outB[2 * 16 + 0], 2000u); // no change there
    EXPECT_EQ(f.outB[3 * 16 + 0], 2255u);
}

TEST(ImageRoutines, StrongContrastSilencesTheChange) {
    PairFrame f(16, 8, 0.0f);
    f.current[4 * 16 + 8] = 100.0f; // a lone bright pixel: its own 3 x 3 contrast is 100
    f.block.contrastOn = 1;
    f.block.contrastScale = 3.0f; // R = 300 >= 255
    mmx_array2<float> previous;
    Process2x(previous, true, f.block);
    // Its neighbours see the same contrast (100 - 0); every H becomes 0.
    EXPECT_FLOAT_EQ(f.block.sumA, 0.0f);
    EXPECT_FLOAT_EQ(f.block.sumCurrent, 100.0f);
}

TEST(ImageRoutines, ContrastWeighsAChangedPixelAmongStillOnes) {
    // One changed pixel in each vector position of a row: the rest of the frame stays at 0, below the
    // threshold.
    for (int x = 0; x < 16; ++x) {
        PairFrame f(16, 8, 0.0f);
        f.current[static_cast<std::size_t>(4 * 16 + x)] = 40.0f;
        f.block.threshold = 8.0f;
        f.block.contrastOn = 1;
        f.block.contrastScale = 2.0f; // R = 80 at the pixel: H = 40 * (255 - 80) / 255
        mmx_array2<float> previous;
        Process2x(previous, true, f.block);
        EXPECT_FLOAT_EQ(f.block.sumA, 40.0f * 175.0f / 255.0f) << "column " << x;
        EXPECT_FLOAT_EQ(f.block.sumB, 1.0f) << "column " << x;
    }
}

TEST(ImageRoutines, FramesOfFourRowsEvaluateNothing) {
    PairFrame f(16, 4, 50.0f);
    mmx_array2<float> previous;
    Process2x(previous, true, f.block);
    EXPECT_EQ(int{f.block.evaluated}, 0);
    EXPECT_FLOAT_EQ(f.block.sumA, 0.0f);
    EXPECT_EQ(int{f.block.blocksInside}, 1);
    EXPECT_EQ(int{f.block.blocksOutside}, 1);
}

TEST(ImageRoutines, ABlockStartingAtTheZonesRightEdgeCountsAsOutside) {
    PairFrame f(24, 8, 1.0f);
    f.block.zoneLeft = 8;
    f.block.zoneRight = 16; // the block at 16 starts on the right edge
    mmx_array2<float> previous;
    Process2x(previous, true, f.block);
    EXPECT_EQ(int{f.block.blocksInside}, 4);  // one block per row
    EXPECT_EQ(int{f.block.blocksOutside}, 8); // blocks at 0 and 16
}

TEST(ImageRoutines, SwitchedOffHalvesAndRowRangesLimitWhatIsCounted) {
    PairFrame f(16, 8, 5.0f);
    f.block.outputBOff = 1;
    std::vector<int> start(8, 8), end(8, 16), none(8, 0);
    f.block.rowRangesOn = 1;
    f.block.rangeAStart = start.data();
    f.block.rangeAEnd = end.data();
    f.block.rangeBStart = none.data();
    f.block.rangeBEnd = none.data();
    mmx_array2<float> previous;
    Process2x(previous, true, f.block);
    EXPECT_EQ(int{f.block.countA}, 32); // the blocks at column 8 of rows 2 .. 5
    EXPECT_EQ(int{f.block.countB}, 0);
    EXPECT_FLOAT_EQ(f.block.sumA, 5.0f * 32);
    EXPECT_EQ(previous(0, 3), 5.0f); // uncounted blocks still become the previous frame
}

TEST(ImageRoutines, RowSumsKeptFromAnotherFrameChangeNothing) {
    // A kept list of row sums, last filled by a larger frame with other values, gives what a fresh one gives.
    PairFrame large(24, 12, 90.0f);
    PairFrame f(16, 8, 0.0f);
    for (std::size_t i = 0; i < f.current.size(); ++i)
        f.current[i] = static_cast<float>(i % 13);
    std::vector<Process2xRowResult> kept;
    mmx_array2<float> largePrevious;
    Process2x(largePrevious, true, large.block, nullptr, &kept);
    mmx_array2<float> previous;
    Process2x(previous, true, f.block, nullptr, &kept);
    PairFrame fresh = f;
    fresh.block.current = fresh.current.data();
    mmx_array2<float> freshPrevious;
    Process2x(freshPrevious, true, fresh.block);
    EXPECT_EQ(f.block.sumCurrent, fresh.block.sumCurrent);
    EXPECT_EQ(f.block.sumA, fresh.block.sumA);
    EXPECT_EQ(f.block.sumB, fresh.block.sumB);
    EXPECT_EQ(f.block.sumInside, fresh.block.sumInside);
    EXPECT_EQ(f.block.sumOutside, fresh.block.sumOutside);
    EXPECT_EQ(int{f.block.evaluated}, int{fresh.block.evaluated});
    EXPECT_EQ(int{f.block.blocksInside}, int{fresh.block.blocksInside});
    EXPECT_EQ(int{f.block.countA}, 64);
    EXPECT_EQ(kept.size(), 8u);
}

} // namespace
