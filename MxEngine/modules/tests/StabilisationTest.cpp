// Stabilisation on a real engine store: the candidate window and its cut at 200, a one-pixel shift corrected
// once the module has learned, the single-axis child, a correction beyond a tenth of the frame, and the
// frames and ranges it leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CMXEngineStab.h"
#include "MxEngine/modules/StabScore.h"

namespace {

// A 24-bit texture of random pixels, moved right by `right` columns (the columns that come in from the left
// are another texture's).
class Texture {
public:
    Texture(int width, int height) : width_(width), height_(height) {
        std::mt19937 random(11);
        std::uniform_int_distribution<int> value(0, 255);
        for (auto* plane : {&base_, &fill_}) {
            plane->resize(static_cast<std::size_t>(width * height * 3));
            for (unsigned char& v : *plane)
                v = static_cast<unsigned char>(value(random));
        }
    }
    std::vector<unsigned char> Frame(int right = 0, int down = 0) const {
        std::vector<unsigned char> f(base_.size());
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const int sx = x - right;
                const int sy = y - down;
                const bool inside = sx >= 0 && sx < width_ && sy >= 0 && sy < height_;
                const std::size_t from =
                    (static_cast<std::size_t>(inside ? sy : y) * width_ + (inside ? sx : x)) * 3;
                const std::vector<unsigned char>& plane = inside ? base_ : fill_;
                std::copy_n(plane.begin() + static_cast<std::ptrdiff_t>(from), 3,
                            f.begin() + (static_cast<std::ptrdiff_t>(y) * width_ + x) * 3);
            }
        return f;
    }

private:
    int width_;
    int height_;
    std::vector<unsigned char> base_;
    std::vector<unsigned char> fill_;
};

class Stabilisation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(host.CreateEngine(), nullptr);
        store = host.Engine()->GetConfig();
        module = std::make_unique<CMXEngineStab>(host.Engine());
    }
    void Ranges(int x, int y) {
        store->PutI1(MX_FILTER_STAB_X, x, 0, false);
        store->PutI1(MX_FILTER_STAB_Y, y, 0, false);
    }
    bool Process(const std::vector<unsigned char>& frame, int width, int height, int bits = 24) {
        return module->Process(width, height, bits, frame.data(), true);
    }
    // Feeds still frames until the module corrects (at most `limit`); returns how many it took.
    int Learn(const Texture& texture, int width, int height, int limit = 400) {
        const std::vector<unsigned char> still = texture.Frame();
        for (int i = 1; i <= limit; ++i)
            if (Process(still, width, height))
                return i;
        return -1;
    }

    TestHost host;
    CMXEngineConfig* store = nullptr;
    std::unique_ptr<CMXEngineStab> module;
};

TEST_F(Stabilisation, CandidatesCoverTheWindowUpTo200) {
    const Texture texture(96, 80);
    struct Case {
        int x, y;
        int count;
        int lastDx, lastDy;
    };
    // 7 x 7: 225 shifts, of which dy = -7 .. 5 completely and dy = 6 for dx = -7 .. -3 are tried.
    for (const Case& c : std::vector<Case>{{3, 3, 49, 3, 3}, {7, 7, 200, -3, 6}, {1, 2, 15, 1, 2}}) {
        Ranges(c.x, c.y);
        // The first frame after a reset has nothing to be matched against; the second one searches.
        for (int i = 0; i < 3; ++i)
            Process(texture.Frame(), 96, 80);
        ASSERT_EQ(module->CandidateCount(), c.count);
        const StabCandidate& last = module->Candidate(c.count - 1);
        EXPECT_EQ(last.dx, c.lastDx);
        EXPECT_EQ(last.dy, c.lastDy);
        EXPECT_EQ(module->Candidate(0).dx, -c.x);
        EXPECT_EQ(module->Candidate(0).dy, -c.y);
        // A still picture matches itself best.
        EXPECT_EQ(module->CorrectionX(), 0);
        EXPECT_EQ(module->CorrectionY(), 0);
    }
}

TEST_F(Stabilisation, OnePixelShiftIsCorrectedAfterLearning) {
    const int w = 96, h = 80;
    const Texture texture(w, h);
    Ranges(2, 2);
    // 50 gradient pictures and a frame counter of 201: the 202nd frame is the first corrected one.
    EXPECT_EQ(Learn(texture, w, h), CMXEngineStab::kLearningFrames + 1);
    EXPECT_EQ(module->LevelCount(), CMXEngineStab::kLevelFrames);
    EXPECT_EQ(module->CorrectionX(), 0);
    EXPECT_EQ(module->CorrectionY(), 0);

    const std::vector<unsigned char> still = texture.Frame();
    const std::vector<unsigned char> moved = texture.Frame(1, 0);
    ASSERT_TRUE(Process(moved, w, h));
    EXPECT_EQ(module->CorrectionX(), 1);
    EXPECT_EQ(module->CorrectionY(), 0);
    // Pixel (i, j) comes from column j + 1 of the moved frame: the still picture again, but for the last
    // column and the last row, which keep the moved frame's pixels.
    const unsigned char* out = module->Pixels();
    for (int y = 0; y < h - 1; ++y)
        for (int x = 0; x < w - 1; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::size_t p = (static_cast<std::size_t>(y) * w + x) * 3 + c;
                ASSERT_EQ(out[p], still[p]) << x << "," << y;
            }
    // The correction stays while the picture stays where it moved to.
    ASSERT_TRUE(Process(moved, w, h));
    EXPECT_EQ(module->CorrectionX(), 1);

    // A new range starts the learning again.
    Ranges(2, 3);
    EXPECT_FALSE(Process(moved, w, h));
    EXPECT_EQ(module->CorrectionX(), 0);
}

TEST_F(Stabilisation, SingleAxisIsEstimatedByAChildOnAHalvedPicture) {
    const int w = 96, h = 140; // the child works on 96 x 70
    const Texture texture(w, h);
    Ranges(2, 0);
    // The first frame after the reset is handled without the child; the child then learns on its own.
    EXPECT_EQ(Learn(texture, w, h), CMXEngineStab::kLearningFrames + 2);
    EXPECT_TRUE(module->HasChild());
    ASSERT_TRUE(Process(texture.Frame(-1, 0), w, h));
    EXPECT_EQ(module->CorrectionX(), -1);
    EXPECT_EQ(module->CorrectionY(), 0);
    const std::vector<unsigned char> still = texture.Frame();
    const unsigned char* out = module->Pixels();
    for (int y = 0; y < h - 1; ++y)
        for (int x = 1; x < w; ++x) {
            const std::size_t p = (static_cast<std::size_t>(y) * w + x) * 3;
            ASSERT_EQ(out[p], still[p]) << x << "," << y;
        }
}

TEST_F(Stabilisation, CorrectionBeyondATenthIsDroppedAndResetsTheEngine) {
    const int w = 96, h = 80; // a tenth of the width is 9
    const Texture texture(w, h);
    Ranges(10, 1);
    store->PutI1(MX_VAR_RESET, 0, 0, false);
    Process(texture.Frame(), w, h);
    Process(texture.Frame(), w, h);
    EXPECT_EQ(store->I1(MX_VAR_RESET), 0);
    Process(texture.Frame(9, 0), w, h);
    EXPECT_EQ(module->CorrectionX(), 9);
    EXPECT_EQ(store->I1(MX_VAR_RESET), 0);
    Process(texture.Frame(10, 0), w, h); // one more: 10 in all
    EXPECT_EQ(module->CorrectionX(), 0);
    EXPECT_EQ(store->I1(MX_VAR_RESET), 1);
}

TEST_F(Stabilisation, FramesAndRangesItCannotUseAreLeftAlone) {
    struct Case {
        int width, height, bits, x, y;
        bool pixels;
    };
    for (const Case& c : std::vector<Case>{{64, 64, 24, 2, 2, true}, // 64 pixels or less on a side
                                           {96, 64, 24, 2, 2, true},
                                           {96, 80, 8, 2, 2, true}, // other depths
                                           {96, 80, 32, 2, 2, true},
                                           {96, 80, 24, 0, 0, true},  // nothing to stabilise
                                           {96, 80, 24, 2, 2, false}, // no pixels
                                           {96, 80, 24, -2, 2, true}, // ranges that leave nothing to compare
                                           {96, 80, 24, 48, 2, true},
                                           {96, 80, 24, 2, 40, true},
                                           {1, 1, 24, 1, 1, true},
                                           {0, 0, 24, 1, 1, true}}) {
        Ranges(c.x, c.y);
        store->PutI1(MX_VAR_RESET, 0, 0, false);
        const std::vector<unsigned char> frame(static_cast<std::size_t>(96 * 80 * 4), 77);
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(module->Process(c.width, c.height, c.bits, c.pixels ? frame.data() : nullptr, true))
                << c.width << "x" << c.height << "x" << c.bits << " range " << c.x << "," << c.y;
        EXPECT_EQ(store->I1(MX_VAR_RESET), 0);
    }
}

// The row score in vector lanes against the integer formula it stands for, over the whole range of its
// inputs.
TEST(StabilisationScore, EqualsTheIntegerFormula) {
    std::mt19937 random(9);
    for (int round = 0; round < 400; ++round) {
        const int levels = round % 5 == 0 ? 1 : round % 7 == 0 ? 50 : 1 + static_cast<int>(random() % 50);
        const std::uint32_t peak = round % 3 == 0 ? 1u : 1u + static_cast<std::uint32_t>(random() % 255);
        const std::uint32_t mean = static_cast<std::uint32_t>(random() % 256);
        const int count = 1 + static_cast<int>(random() % 130);
        std::vector<std::uint32_t> edges(static_cast<std::size_t>(count)), shifted(edges.size());
        std::vector<float> edgesF(edges.size()), shiftedF(edges.size());
        std::vector<std::vector<float>> now(3, std::vector<float>(edges.size()));
        std::vector<std::vector<float>> before = now;
        std::uint64_t want = 0;
        for (std::size_t q = 0; q < edges.size(); ++q) {
            // Edge sums of up to `levels` pictures of 255 each; sums of whole pictures at the top of the
            // range.
            edges[q] = round % 11 == 0 ? 255u * static_cast<std::uint32_t>(levels)
                                       : static_cast<std::uint32_t>(random() % (255u * levels + 1));
            shifted[q] = static_cast<std::uint32_t>(random() % (255u * levels + 1));
            edgesF[q] = static_cast<float>(edges[q]);
            shiftedF[q] = static_cast<float>(shifted[q]);
            std::uint32_t distance = 0;
            for (int c = 0; c < 3; ++c) {
                const auto a = static_cast<std::uint32_t>(random() % 256);
                const auto b = static_cast<std::uint32_t>(random() % 256);
                now[static_cast<std::size_t>(c)][q] = static_cast<float>(a);
                before[static_cast<std::size_t>(c)][q] = static_cast<float>(b);
                distance = std::max(distance, a > b ? a - b : b - a);
            }
            const std::uint32_t weight = (edges[q] + shifted[q]) / (2u * static_cast<std::uint32_t>(levels));
            if (weight > mean)
                want += weight * distance / peak;
        }
        const StabRowInput row{edgesF.data(),
                               shiftedF.data(),
                               {now[0].data(), now[1].data(), now[2].data()},
                               {before[0].data(), before[1].data(), before[2].data()},
                               count};
        ASSERT_EQ(StabRowScore(row, levels, mean, peak), want)
            << "round " << round << " levels " << levels << " peak " << peak << " mean " << mean;
    }
}

} // namespace
