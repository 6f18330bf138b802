// Result images through the engine, checked by pixels of the host's buffers: slot images on a white
// background, the source picture with the mask inversion and the virtual-position mark, the AI frame and the
// guide lines of registered buffers only, the distortion inside the drawing, buffers that do not fit, and the
// slots that hand out rows, columns, projections and aura lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/include/MxEngineResults.h"
#include "MxEngine/modules/CMXEngineDistortion.h"
#include "MxEngine/modules/MxResultDraw.h"
#include "MxEngine/modules/StatLineSet.h"

namespace {

using roadtest::RoadEngine;

constexpr int kW = 80;
constexpr int kH = 72; // aura lines need more than 64 pixels on both sides
// Stands directly before and after the pixels, so a write that runs one pixel over either end
// changes it.
constexpr std::uint32_t kGuard = 0xDEADBEEFu;
// Fill value of fresh buffers. Its top byte is not zero, unlike the literal colours the tests
// expect, so a pixel that still holds it was not drawn.
constexpr std::uint32_t kUntouched = 0x5A5A5A5Au;

// A host buffer with guard pixels on both sides of the registered pixels.
struct HostBuffer {
    // The storage has two elements more than the picture: 80 * 72 + 2 = 5762 at the default size.
    // Other sizes are for buffers the engine has to refuse.
    explicit HostBuffer(int w = kW, int h = kH)
        : width(w), height(h), storage(static_cast<std::size_t>(w * h) + 2, kUntouched) {
        storage.front() = kGuard;
        storage.back() = kGuard;
    }
    // Skips the front guard. The storage is never resized after construction, so the pointer
    // handed to the engine stays valid for the life of the buffer.
    std::uint32_t* Pixels() { return storage.data() + 1; }
    // The added 1 is the front guard: at width 80, pixel (5, 2) is element 2 * 80 + 5 + 1 = 166.
    // Tests that index storage directly have to add it themselves.
    std::uint32_t At(int x, int y) const { return storage[static_cast<std::size_t>(y * width + x) + 1]; }
    bool GuardsIntact() const { return storage.front() == kGuard && storage.back() == kGuard; }
    bool Untouched() const {
        return std::all_of(storage.begin() + 1, storage.end() - 1,
                           [](std::uint32_t p) { return p == kUntouched; });
    }
    int width;
    int height;
    std::vector<std::uint32_t> storage;
};

// 24-bit frames of soft moving waves; blue, green and red differ.
std::vector<unsigned char> Colour(int frame) {
    const std::vector<unsigned char> grey = roadtest::MovingWaves(kW, kH, frame);
    std::vector<unsigned char> f(grey.size() * 3);
    // The three channels are derived from one grey value so that swapped channels show up: grey
    // 100 gives blue 50, green 100 and red 155.
    for (std::size_t i = 0; i < grey.size(); ++i) {
        f[3 * i] = static_cast<unsigned char>(grey[i] / 2);
        f[3 * i + 1] = grey[i];
        f[3 * i + 2] = static_cast<unsigned char>(255 - grey[i]);
    }
    return f;
}

// Fixture with an engine that has already taken four frames, so its size is known when a test
// registers buffers. road owns the parts; engine and store are only shortcuts into it. Tests
// choose what is drawn through store, then feed frames or call a drawing method and compare the
// registered buffers.
class ResultImages : public ::testing::Test {
protected:
    void SetUp() override {
        engine = road.engine;
        store = road.store;
        // The size is set up by the first frame; buffers are registered at it. The source pictures are drawn
        // from the third counted frame on.
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(Feed(0));
    }
    bool Feed(int frame, bool still = false) {
        // The clock moves on before each frame, also for a repeated picture, so time stamps keep
        // rising within a test.
        time += 0.04;
        return road.Feed(Colour(still ? 0 : frame), kW, kH, 24, time);
    }
    // Feeds the indexes from first up to first + count - 1, so Run(1, 8) ends with frame 8. A
    // failed feed leaves only this helper, not the test that called it.
    void Run(int first, int count, bool still = false) {
        for (int i = first; i < first + count; ++i)
            ASSERT_TRUE(Feed(i, still));
    }
    void Register(int id, HostBuffer& buffer) {
        // Registration is expected to succeed only at the frame size. Tests with a buffer of
        // another size rely on this refusal, which is checked here and not in their own code.
        EXPECT_EQ(engine->SetResultPtr(id, buffer.Pixels(), buffer.width, buffer.height, true),
                  buffer.width == kW && buffer.height == kH);
    }
    // Made anew from the engine's current palette setting at each call; white selects the variant
    // for images drawn on a white background.
    mxdraw::Palette Palette(bool white) const { return mxdraw::MakePalette(engine->GetPal(), white); }

    RoadEngine road;
    CMXEngineBase* engine = nullptr;
    CMXEngineConfig* store = nullptr;
    double time = 0.0;
};

TEST_F(ResultImages, SlotImagesInPaletteColoursOnAWhiteBackground) {
    HostBuffer slot, delta;
    Register(MX_RESULT_MX0_A, slot);
    Register(MX_RESULT_DELTA_B, delta);
    // The result mode is a set of bits, one for each image to draw, and the white background has a
    // set of its own. Only the slot image is in the second, so the delta image keeps a background
    // of 0.
    store->PutI1(MX_MODE_RESULT, MX_RESULT_MX0_A | MX_RESULT_DELTA_B, 0, false);
    store->PutI1(MX_MODE_WBG, MX_RESULT_MX0_A, 0, false);
    // Aura lines are switched off so that they cannot cover pixels that are compared with the
    // palette.
    store->PutI1(MX_MODE_AURA, 0, 0, false);
    Run(1, 8, true);
    // A still picture: nothing moves, so the slot image is all background.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            ASSERT_EQ(slot.At(x, y), 0xFFFFFFu) << x << "," << y;
            ASSERT_EQ(delta.At(x, y), 0u) << x << "," << y;
        }
    Run(9, 8);
    const mxdraw::Palette white = Palette(true);
    const short* values = road.Image(0, 0);
    int moving = 0;
    for (int p = 0; p < kW * kH; ++p) {
        // The signed value is taken as 16 unsigned bits and only the low byte picks the colour: -1
        // becomes 65535 and uses entry 255, while 256 uses entry 0.
        ASSERT_EQ(slot.storage[static_cast<std::size_t>(p) + 1],
                  white[static_cast<std::uint16_t>(values[p]) & 255u]);
        moving += values[p] != 0;
    }
    // Without this, an image that is background throughout would pass the loop above.
    EXPECT_GT(moving, 0);
    float row[kW];
    // GetSrcLine reads the one picture the result mode names, so the mode is narrowed to the delta
    // image. No frame is fed after that, so the lines still belong to the picture in the buffer.
    store->PutI1(MX_MODE_RESULT, MX_RESULT_DELTA_B, 0, false);
    for (int y = 2; y < kH - 2; y += 7) {
        ASSERT_TRUE(engine->GetSrcLine(0, y, row, nullptr));
        // placeholder
        for (int x = 0; x < kW; ++x)
            EXPECT_EQ(delta.At(x, y), row[x] != 0.0f ? Palette(false)[255] : 0u) << x << "," << y;
    }
    EXPECT_TRUE(slot.GuardsIntact());
    EXPECT_TRUE(delta.GuardsIntact());
}

TEST_F(ResultImages, SourcePictureWithTheMaskInvertedAndTheMark) {
    HostBuffer source;
    Register(MX_RESULT_SRC_0, source);
    store->PutI1(MX_MODE_RESULT, MX_RESULT_SRC_0, 0, false);
    store->PutI1(MX_MODE_COLOR, 1, 0, false);
    // A stored mask of two columns: the left half of the frame is kept, the right half masked.
    const auto stored = engine->GetSrcMaskStore();
    // Written straight into the stored mask, with no file. Two columns scale to 80 as x * 2 / 80,
    // so columns 0 to 39 take the first cell and 40 to 79 the second. No rebuild is asked for: the
    // next feed has to apply the mask.
    stored->SetSize(2, 1);
    (*stored->GetImage())(0, 0) = 1;
    (*stored->GetImage())(1, 0) = 0;
    store->PutI1(MX_VIRTUAL_POS_ENABLE, 1, 0, false);
    store->PutI(MX_VIRTUAL_POS_POS_LOCAL, 0, 0, 0, false);
    ASSERT_TRUE(Feed(5));
    const std::vector<unsigned char> frame = Colour(5);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const unsigned char* p = &frame[static_cast<std::size_t>(y * kW + x) * 3];
            // Blue is the low byte. Blue 50, green 100, red 155 give 0x9B6432 in the kept half; in
            // the masked half blue is forced to 255 and the other two are inverted, which gives
            // 0x649BFF.
            std::uint32_t want = p[0] | p[1] << 8 | p[2] << 16;
            if (x >= kW / 2)
                want = 255u | (255u - p[1]) << 8 | (255u - p[2]) << 16;
            // Tested last because the mark lies over the picture. Centred on (0, 0), only the part
            // with x and y from 0 to 3 falls inside the frame.
            if (x <= 3 && y <= 3)
                want = 255u; // the corner of the mark around (0, 0) inside the frame
            ASSERT_EQ(source.At(x, y), want) << x << "," << y;
        }

    // Without the colour mode the grey source is drawn: the masked half is black.
    store->PutI1(MX_MODE_COLOR, 0, 0, false);
    // The mark goes off too, so that each pixel can be compared with the grey source; a grey of
    // 100 is drawn as 0x646464.
    store->PutI1(MX_VIRTUAL_POS_ENABLE, 0, 0, false);
    ASSERT_TRUE(Feed(6));
    const auto grey = engine->GetSrcGrey();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const unsigned char g = (*grey->GetImage())(x, y);
            ASSERT_EQ(source.At(x, y), g * 0x010101u) << x << "," << y;
            if (x >= kW / 2) {
                ASSERT_EQ(g, 0);
            }
        }
    EXPECT_TRUE(source.GuardsIntact());
}

TEST_F(ResultImages, AiFrameAndGuideLinesOnlyInRegisteredBuffers) {
    HostBuffer source, other, small(kW - 8, kH);
    Register(MX_RESULT_SRC_A, source);
    Register(MX_RESULT_MX1_B, small);
    store->PutI1(MX_MODE_AI_DRAW, 1, 0, false);
    // No frame is fed between these values and the drawing calls, so the drawing works on exactly
    // these numbers.
    store->PutF1(MX_VAR_STAT_RES_P38, 0.5f, 0, false);
    store->PutF1(MX_VAR_STAT_RES_P42, 0.5f, 0, false);
    engine->DrawAiFrame(reinterpret_cast<int*>(source.Pixels()));
    engine->DrawAiFrame(reinterpret_cast<int*>(other.Pixels())); // never registered
    engine->DrawAiFrame(reinterpret_cast<int*>(small.Pixels())); // registered at another size
    // A null buffer must be ignored without a crash; there is nothing to compare afterwards.
    engine->DrawAiFrame(nullptr);
    // 72 / 10 = 7, so the point probed inside the stripes is (42, 9).
    const int band = kH / 10;
    EXPECT_EQ(source.At(4, 0), 0xE00000u); // red when the value reaches the threshold
    EXPECT_EQ(source.At(0, 0), kUntouched);
    EXPECT_EQ(source.At(kW / 2 + 2, band + 2), kUntouched); // inside the frame of stripes
    EXPECT_TRUE(other.Untouched());
    EXPECT_TRUE(small.Untouched());

    HostBuffer lines;
    Register(MX_RESULT_SRC_0, lines);
    // The lines stand at a quarter and three quarters of the width, columns 20 and 60, over the
    // full height. The column to the right of the first must stay as it was.
    engine->DrawGuideLinesAll();
    for (int y = 0; y < kH; ++y) {
        EXPECT_EQ(lines.At(kW / 4, y), 0xFF8080u);
        EXPECT_EQ(lines.At(3 * kW / 4, y), 0xFF8080u);
        EXPECT_EQ(lines.At(kW / 4 + 1, y), kUntouched);
    }
    engine->DrawGuideLines(reinterpret_cast<int*>(other.Pixels()));
    EXPECT_TRUE(other.Untouched());
    for (const HostBuffer* b : {&source, &other, &small, &lines})
        EXPECT_TRUE(b->GuardsIntact());
}

TEST_F(ResultImages, BuffersThatDoNotFitAreNeverWritten) {
    // One buffer too narrow, one too short and one of a single pixel, where nearly any drawing
    // would hit a guard. The last underscore is there because short is a keyword.
    HostBuffer narrow(kW - 8, kH), short_(kW, kH - 8), tiny(1, 1);
    Register(MX_RESULT_SRC_0, narrow);
    Register(MX_RESULT_MX0_A, short_);
    Register(MX_RESULT_DELTA_A, tiny);
    EXPECT_FALSE(engine->SetResultPtr(MX_RESULT_SRC_A, nullptr, kW, kH, true));
    // The bits of the refused buffers are switched on, as is the one whose null pointer was
    // refused, so the engine is really asked to draw them on each frame.
    store->PutI1(MX_MODE_RESULT, MX_RESULT_SRC_0 | MX_RESULT_SRC_A | MX_RESULT_MX0_A | MX_RESULT_DELTA_A, 0,
                 false);
    store->PutI1(MX_MODE_AI_DRAW, 1, 0, false);
    Run(1, 10);
    engine->DrawAllAuras();
    engine->DrawGuideLinesAll();
    for (const HostBuffer* b : {&narrow, &short_, &tiny}) {
        EXPECT_TRUE(b->Untouched());
        EXPECT_TRUE(b->GuardsIntact());
    }
}

TEST_F(ResultImages, DistortionWarpsTheDrawnPicture) {
    HostBuffer plain, warped;
    Register(MX_RESULT_SRC_0, plain);
    store->PutI1(MX_MODE_RESULT, MX_RESULT_SRC_0, 0, false);
    store->PutI1(MX_MODE_COLOR, 0, 0, false);
    Run(1, 8);
    const auto grey = engine->GetSrcGrey();
    // A copy of the grey pixels, taken before the distortion is switched on, as the reference for
    // both renderings below.
    const std::vector<unsigned char> picture(grey->GetImage()->begin(), grey->GetImage()->end());

    store->PutI1(MX_FILTER_DISTORTION, 1, 0, false);
    // Takes the place of the plain buffer under the same id, so from here on the source picture
    // goes to warped.
    Register(MX_RESULT_SRC_0, warped);
    // Before the fifth processed frame the picture is copied as it is.
    store->PutI1(MX_VAR_NFRAME, 2, 0, false);
    // Draws again from the frame already held. Feeding a new one would change the picture and the
    // frame counter that was just set by hand.
    engine->RenderSourceResults();
    for (int p = 0; p < kW * kH; ++p)
        ASSERT_EQ(warped.storage[static_cast<std::size_t>(p) + 1],
                  picture[static_cast<std::size_t>(p)] * 0x010101u);

    store->PutI1(MX_VAR_NFRAME, 20, 0, false);
    // Statistics away from their targets stretch the picture.
    for (const int id : {MX_VAR_STAT_RES_P17, MX_VAR_STAT_RES_P19, MX_VAR_STAT_RES_P7, MX_VAR_STAT_RES_P8})
        engine->PutAVG(id, 1);
    // Both values are far from the targets in the table below: 0.2 against 0.7, and 0.9 against
    // 0.2.
    store->PutF1(MX_VAR_STAT_RES_P17, 0.2f, 0, false);
    store->PutF1(MX_VAR_STAT_RES_P8, 0.9f, 0, false);
    engine->RenderSourceResults();
    std::vector<std::uint32_t> unwarped(picture.size());
    for (std::size_t p = 0; p < picture.size(); ++p)
        unwarped[p] = picture[p] * 0x010101u;
    // The centre of the warp comes from the edge lines the engine has published, so the expected
    // picture uses the same centre as the drawing.
    const StatLineSet& published = (*engine->GetAuraStatSets())[0][0];
    const CMXEngineDistortion::Centre centre = CMXEngineDistortion::EdgeCentre(&published.b, kW, kH);
    // The position in this list matters: entry i is paired with target i, and its factor is passed
    // to Warp as k[i].
    const int ids[8] = {MX_VAR_STAT_RES_P17, MX_VAR_STAT_RES_P19, MX_VAR_STAT_RES_P6, MX_VAR_STAT_RES_P18,
                        MX_VAR_STAT_RES_P16, MX_VAR_STAT_RES_F5X, MX_VAR_STAT_RES_P7, MX_VAR_STAT_RES_P8};
    const float targets[8] = {0.7f, 0.3f, 0.3f, 0.75f, 0.75f, 0.3f, 0.4f, 0.2f};
    float k[8];
    for (int i = 0; i < 8; ++i)
        k[i] = CMXEngineDistortion::Factor(engine->GetAVG(ids[i], nullptr, 0), targets[i], centre);
    std::vector<std::uint32_t> want(unwarped.size());
    // One call covers rows 0 to kH, the whole picture, into a separate buffer.
    CMXEngineDistortion::Warp(unwarped.data(), want.data(), kW, kH, 0, kH, k, centre);
    // If the factors left the picture unchanged, the comparison below would pass without any
    // distortion, so the expected picture must differ first.
    EXPECT_NE(want, unwarped);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), warped.storage.begin() + 1));
    EXPECT_TRUE(warped.GuardsIntact());
}

TEST_F(ResultImages, RowsColumnsAndProjections) {
    Run(1, 8);
    // One element longer than the engine may fill; the -1 in the last place shows a write past the
    // end.
    float row[kW + 1];
    float column[kH + 1];
    std::fill(std::begin(row), std::end(row), -1.0f);
    std::fill(std::begin(column), std::end(column), -1.0f);
    store->PutI1(MX_MODE_RESULT, MX_RESULT_DELTA_B, 0, false);
    ASSERT_TRUE(engine->GetSrcLine(7, 20, row, column));
    int changed = 0;
    for (int x = 0; x < kW; ++x) {
        EXPECT_TRUE(row[x] == 0.0f || row[x] == 255.0f) << row[x];
        changed += row[x] == 255.0f;
    }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(row[kW], -1.0f);
    EXPECT_EQ(column[kH], -1.0f);
    store->PutI1(MX_MODE_RESULT, MX_RESULT_DELTA_A, 0, false);
    ASSERT_TRUE(engine->GetSrcLine(7, 20, row, nullptr));
    // The two delta images differ in kind: the B picture gave only 0 and 255 above, while the A
    // picture must hold values in between.
    EXPECT_TRUE(std::any_of(row, row + kW, [](float v) { return v != 0.0f && v != 255.0f; }));
    struct Mode {
        int mode;
        bool answered;
    };
    // A line is given only when the mode names one picture that can be read. Two bits together are
    // refused although each picture exists.
    for (const Mode& c : std::vector<Mode>{{MX_RESULT_SRC_A, true},
                                           {MX_RESULT_MX1_B, true},
                                           {3, false},
                                           {MX_RESULT_DELTA_FA, false},
                                           {MX_RESULT_SRC_A | MX_RESULT_MX0_A, false}}) {
        store->PutI1(MX_MODE_RESULT, c.mode, 0, false);
        EXPECT_EQ(engine->GetSrcLine(0, 0, row, column), c.answered) << c.mode;
    }
    // Back to a mode that is answered, so the two failures below come from the point alone: x = 80
    // is one past the last column.
    store->PutI1(MX_MODE_RESULT, MX_RESULT_SRC_A, 0, false);
    EXPECT_FALSE(engine->GetSrcLine(kW, 0, row, column));
    EXPECT_FALSE(engine->GetSrcLine(0, -1, row, column));

    // The grey source's column, every row of it.
    std::fill(std::begin(column), std::end(column), -1.0f);
    // Only x chooses the column; y = 3 does not shorten it, and the null row array is allowed
    // because just the column is wanted.
    ASSERT_TRUE(engine->GetSrcLineGrey(5, 3, nullptr, column));
    const auto grey = engine->GetSrcGrey();
    for (int y = 0; y < kH; ++y)
        EXPECT_EQ(column[y], (*grey->GetImage())(5, y));
    EXPECT_EQ(column[kH], -1.0f);
    EXPECT_FALSE(engine->GetSrcLineGrey(kW, 0, row, column));

    // Projections of the murvex images, not of the source or delta pictures.
    float columns[kW];
    float rows[kH];
    EXPECT_TRUE(engine->GetSumHist(MX_RESULT_MX0_A, columns, rows, 0));
    EXPECT_TRUE(engine->GetSumHist(MX_RESULT_MX2_B, columns, rows, 0));
    for (const int id : {MX_RESULT_SRC_A, MX_RESULT_SRC_0, MX_RESULT_DELTA_A, MX_RESULT_DELTA_B})
        EXPECT_FALSE(engine->GetSumHist(id, columns, rows, 0)) << id;
    // The same image was answered with 0 as the last argument, so the refusal is due to the 11.
    EXPECT_FALSE(engine->GetSumHist(MX_RESULT_MX0_A, columns, rows, 11));
}

// Stands outside the fixture because it needs an engine that has not been fed yet. The arrays hold
// 72 + 4 elements of -7, so untouched places can be told from copied ones.
TEST(ResultImagesAura, LinesCopyAtMostTheCapacityAndNothingBeforeTheyExist) {
    RoadEngine road;
    std::vector<int> out(kH + 4, -7);
    // Started, no frame emitted yet: no records, and the arrays stay as they were.
    EXPECT_TRUE(road.engine->GetAura(out.data(), nullptr, nullptr, nullptr, 0, false, 0, kH));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int v) { return v == -7; }));
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(road.Feed(Colour(i), kW, kH, 24, 0.04 * (i + 1)));
    const StatLineSet& published = (*road.engine->GetAuraStatSets())[0][0];
    // One line for each frame row. The comparisons below index the first ten, so this has to hold
    // before they run.
    ASSERT_EQ(published.a.lines.size(), static_cast<std::size_t>(kH));
    std::vector<int> left(kH + 4, -7), right(kH + 4, -7), rightColour(kH + 4, -7), leftColour(kH + 4, -7);
    // The colour arrays come in the order right, left, the reverse of the two position arrays. The
    // last argument is the capacity, so only elements 0 to 9 may be written.
    ASSERT_TRUE(road.engine->GetAura(left.data(), right.data(), rightColour.data(), leftColour.data(), 0,
                                     false, 0, 10));
    for (int i = 0; i < kH + 4; ++i) {
        if (i < 10) {
            EXPECT_EQ(left[static_cast<std::size_t>(i)],
                      published.a.lines[static_cast<std::size_t>(i)].leftMean);
            EXPECT_EQ(leftColour[static_cast<std::size_t>(i)],
                      published.a.lines[static_cast<std::size_t>(i)].leftColour);
        } else {
            EXPECT_EQ(left[static_cast<std::size_t>(i)], -7) << i; // past the capacity
            EXPECT_EQ(right[static_cast<std::size_t>(i)], -7) << i;
        }
    }
    EXPECT_FALSE(road.engine->GetAura(left.data(), nullptr, nullptr, nullptr, -1, false, 0, kH));
    EXPECT_FALSE(road.engine->GetAura(left.data(), nullptr, nullptr, nullptr, 3, false, 0, kH));
    // With the flag set, index 1 is refused, while the next call gets an answer for index 0. Its
    // negative capacity is accepted and not reported as an error.
    EXPECT_FALSE(road.engine->GetAura(left.data(), nullptr, nullptr, nullptr, 0, true, 1, kH));
    EXPECT_TRUE(road.engine->GetAura(left.data(), nullptr, nullptr, nullptr, 0, true, 0, -5));
}

} // namespace
