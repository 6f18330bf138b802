// The head outline of a real engine's aura module in every contour mode: the centred ellipse, the template
// (inside the row, also after a change of width), the zone analysis and its centre, the non-zero extent, the
// face circles through a given face rectangle, the statistics block it fills and the zone drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CMXEngineAura6.h"

namespace {

struct Edges {
    int left;
    int right;
    bool operator==(const Edges&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Edges& e) {
    return out << "(" << e.left << ", " << e.right << ")";
}

class FixedFaces : public AuraFaceSource {
public:
    bool HasFaceModule() override { return present; }
    std::optional<mx::RECT> FaceRect(int slot) override {
        askedSlots.push_back(slot);
        return face;
    }

    bool present = true;
    std::optional<mx::RECT> face;
    std::vector<int> askedSlots;
};

// Pixels of 0 .. 255 with some outside that range (negative ones read as large unsigned values).
std::vector<short> NoisyPixels(int width, int height, unsigned seed) {
    std::vector<short> pixels(static_cast<std::size_t>(width) * height);
    unsigned state = seed;
    for (short& p : pixels) {
        state = state * 1103515245u + 12345u;
        p = static_cast<short>((state >> 16) & 0x7 ? (state >> 8) % 256 : (state >> 4)); // some negative
    }
    return pixels;
}

class AuraContour : public ::testing::Test {
protected:
    void SetUp() override {
        engine = host.CreateEngine();
        ASSERT_NE(engine, nullptr);
        store = engine->GetConfig();
        aura.SetEngine(engine);
        aura.SetGroupIndex(0);
        aura.SetFaceSource(&faces);
    }

    void SetMode(int mode) { store->PutI1(MX_FILTER_CONTOUR, mode, 0, false); }

    // Runs the outline of mode on an image (all zero unless given).
    void Run(int mode, int width, int height, std::vector<short> pixels = {}) {
        SetMode(mode);
        image = pixels.empty() ? std::vector<short>(static_cast<std::size_t>(width) * height) : pixels;
        aura.Process(image.data(), width, height);
    }

    Edges Row(int y) const { return {aura.LeftEdges().at(y).x, aura.RightEdges().at(y).x}; }

    TestHost host;
    CMXEngineBaseRef* engine = nullptr;
    CMXEngineConfig* store = nullptr;
    FixedFaces faces;
    CMXEngineAura6 aura;
    std::vector<short> image;
};

TEST_F(AuraContour, EllipseIsCentredWithFourTenthsOfTheSmallerSide) {
    Run(5, 640, 480);
    ASSERT_EQ(aura.LeftEdges().size(), 480u);
    EXPECT_EQ(aura.CentrePixels(), 320);
    const struct {
        int row;
        Edges edges;
    } cases[] = {
        {240, {128, 512}}, // the radius 192 at the middle row
        {40, {320, 320}},  // 200 rows away: outside the ellipse
        {48, {320, 320}},  // exactly on the radius: half-width 0
        {100, {189, 451}}, // sqrt(1 - (140/192)^2) * 192 = 131.4
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Row(c.row), c.edges) << "row " << c.row;
        EXPECT_EQ(aura.LeftEdges()[c.row].y, c.row);
    }
}

TEST_F(AuraContour, TemplateEdgesStayInsideTheRow) {
    // 640 x 480 is narrower than 1.35 times its height: the lowest rows' formula reaches past both sides.
    Run(1, 640, 480);
    ASSERT_EQ(aura.Template().size(), 480u);
    EXPECT_EQ(Row(0), (Edges{0, 639}));
    for (int y = 0; y < 480; ++y) {
        const Edges e = Row(y);
        ASSERT_TRUE(e.left >= 0 && e.left <= 639 && e.right >= 0 && e.right <= 639)
            << "row " << y << " " << e;
        EXPECT_EQ(aura.Template()[y].left, e.left);
        EXPECT_EQ(aura.Template()[y].right, e.right);
    }
    // Narrow at the neck (row 120), wide below it, closing again above row 300 as a mirror of the rows below.
    EXPECT_GT(Row(120).left, Row(60).left);
    EXPECT_EQ(Row(301), Row(299));
    EXPECT_EQ(aura.CentrePixels(), 320);

    // The same height at a smaller width builds the template afresh for that width.
    Run(1, 320, 480);
    for (int y = 0; y < 480; ++y) {
        const Edges e = Row(y);
        ASSERT_TRUE(e.left >= 0 && e.left <= 319 && e.right >= 0 && e.right <= 319)
            << "row " << y << " " << e;
    }
}

TEST_F(AuraContour, ModeZeroOnSmallFramesAndUnknownModesUseTheTemplate) {
    const struct {
        int mode, width, height;
        Edges row30;
    } cases[] = {
        {0, 64, 64, {15, 48}}, // neither side above 64: no zone analysis; the formula template
        {7, 64, 64, {15, 48}}, // any other mode
        {1, 40, 200, {1, 39}}, // narrower than 64: every row from column 1 to the last column
    };
    for (const auto& c : cases) {
        Run(c.mode, c.width, c.height);
        EXPECT_EQ(Row(30), c.row30) << "mode " << c.mode << " " << c.width << "x" << c.height;
        EXPECT_EQ(aura.CentrePixels(), c.width / 2);
    }
}

TEST_F(AuraContour, ZoneCentreIsTheMeanColumnOfTheMarkedZones) {
    // 600 columns: zone column 30 covers pixels 300..309.
    const int width = 600;
    const int height = 480;
    std::vector<short> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 300; x < 310; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = 200;
    Run(0, width, height, pixels);
    EXPECT_EQ(aura.CentreZone(), 30);
    EXPECT_EQ(aura.CentrePixels(), width / 120 + width / 2);
    int centre = -1;
    EXPECT_EQ(aura.ZoneCentre(&centre), 30);
    EXPECT_EQ(centre, 305);
    // The marked column runs from zone row 1 to 46 after the boundary step (the outer rows are cleared).
    EXPECT_EQ(aura.Zones()(30, 0), 0u);
    EXPECT_EQ(aura.Zones()(30, 1), 1u);
    EXPECT_EQ(aura.Zones()(30, 46), 1u);
    EXPECT_EQ(aura.Zones()(29, 20), 0u);
    // The outline hugs the centre: the distances on both sides are 0 zones.
    const Edges middle = Row(240);
    EXPECT_LT(middle.left, 305);
    EXPECT_GT(middle.right, 305);
    EXPECT_GE(middle.left, 0);
    EXPECT_LE(middle.right, width - 1);
}

// A zone's mean is the sum of its pixels read as unsigned 16-bit values, times 255 over its pixel count, in
// wrapping 32-bit arithmetic; widths with columns after the last eight included.
TEST_F(AuraContour, ZoneMeansFollowTheirRuleOnEveryZone) {
    for (const int width : {600, 605}) {
        const int height = 483;
        const std::vector<short> pixels = NoisyPixels(width, height, 7);
        Run(0, width, height, pixels);
        aura.ZoneMeans(); // the outline's later steps overwrote the means
        for (int i = 0; i < CMXEngineAura6::kZoneRows; ++i)
            for (int j = 0; j < CMXEngineAura6::kZoneColumns; ++j) {
                const int top = i * height / CMXEngineAura6::kZoneRows;
                const int bottom = (i + 1) * height / CMXEngineAura6::kZoneRows;
                const int left = j * width / CMXEngineAura6::kZoneColumns;
                const int right = (j + 1) * width / CMXEngineAura6::kZoneColumns;
                std::uint32_t sum = 0;
                for (int y = top; y < bottom; ++y)
                    for (int x = left; x < right; ++x)
                        sum += static_cast<std::uint16_t>(pixels[static_cast<std::size_t>(y) * width + x]);
                const auto count = static_cast<std::uint32_t>((bottom - top) * (right - left));
                ASSERT_EQ(aura.Zones()(j, i), sum * 255u / count) << j << "," << i << " width " << width;
            }
    }
}

// The zone marks follow their rules, written out zone by zone: the threshold at three quarters of the mean
// zone (six columns cleared on each side), the boundary marks, the centre column and the band around it,
// where a run left of the centre keeps every other zone and a run right of it only its right end. The images
// give each zone its own brightness, half of them dark, so that every rule has runs and edges to work on.
TEST_F(AuraContour, ZoneMarksFollowTheirRules) {
    constexpr int kColumns = CMXEngineAura6::kZoneColumns;
    constexpr int kRows = CMXEngineAura6::kZoneRows;
    struct Case {
        int width;
        int height;
        unsigned seed;
    };
    for (const Case& k : {Case{640, 480, 3}, Case{605, 483, 11}, Case{1280, 720, 5}}) {
        std::vector<short> pixels(static_cast<std::size_t>(k.width) * k.height);
        for (int y = 0; y < k.height; ++y)
            for (int x = 0; x < k.width; ++x) {
                unsigned h = (static_cast<unsigned>(y * kRows / k.height) * 977u +
                              static_cast<unsigned>(x * kColumns / k.width) * 131u) ^
                             k.seed;
                h = h * 2654435761u >> 20;
                pixels[static_cast<std::size_t>(y) * k.width + x] = static_cast<short>(h & 1 ? h % 256 : 0);
            }
        Run(0, k.width, k.height, pixels);
        const int c = aura.CentreZone();
        aura.ZoneMeans();
        std::vector<std::uint32_t> z(aura.Zones().begin(), aura.Zones().end());
        const auto at = [&](int j, int i) -> std::uint32_t& {
            return z[static_cast<std::size_t>(i) * kColumns + j];
        };
        const auto expectZones = [&](const char* step) {
            for (int i = 0; i < kRows; ++i)
                for (int j = 0; j < kColumns; ++j)
                    ASSERT_EQ(aura.Zones()(j, i), at(j, i)) << step << " " << j << "," << i << " " << k.width;
        };

        std::uint32_t sum = 0;
        for (int i = 0; i < kRows; ++i)
            for (int j = 0; j < kColumns; ++j) {
                if (j <= 5 || j >= 54)
                    at(j, i) = 0;
                sum += at(j, i);
            }
        const std::uint32_t threshold = 3u * sum / (4u * kColumns * kRows);
        for (std::uint32_t& v : z)
            if (v < threshold)
                v = 0;
        aura.ZoneThreshold();
        expectZones("threshold");

        std::vector<std::uint32_t> marks(z.size(), 0u);
        for (int i = 1; i < kRows - 1; ++i)
            for (int j = 1; j < kColumns - 1; ++j) {
                const bool left = at(j - 1, i) != 0;
                const bool right = at(j + 1, i) != 0;
                const bool around = left || right || at(j, i - 1) != 0 || at(j, i + 1) != 0;
                marks[static_cast<std::size_t>(i) * kColumns + j] =
                    at(j, i) != 0 && !(left && right) && around;
            }
        z = marks;
        aura.ZoneBoundary();
        expectZones("boundary");

        long long count = 0;
        long long columns = 0;
        for (int i = 0; i < kRows; ++i)
            for (int j = 3; j <= 56; ++j)
                if (at(j, i) != 0) {
                    ++count;
                    columns += j;
                }
        ASSERT_GT(count, 0) << k.width;
        ASSERT_EQ(aura.ZoneCentre(nullptr), static_cast<int>((columns + count / 2) / count)) << k.width;
        ASSERT_EQ(c, aura.ZoneCentre(nullptr)) << k.width;

        const int half = c <= kColumns - 1 - c ? c - 1 : kColumns - 2 - c;
        for (int i = 0; i < kRows; ++i) {
            for (int j = 0; j < kColumns; ++j)
                if (j < c - half || j > c + half)
                    at(j, i) = 0;
            for (int j = 1; j <= c; ++j)
                if (at(j, i) != 0 && at(j - 1, i) != 0)
                    at(j, i) = 0;
            for (int j = c; j <= kColumns - 2; ++j)
                if (at(j, i) != 0 && at(j + 1, i) != 0)
                    at(j, i) = 0;
        }
        aura.ZoneBand();
        expectZones("band");
    }
}

// Zone sums that bands of rows made of the image give its zone means, wherever the bands end. Bands that
// leave rows out, or were made of another picture, are not used: the means are then read off the image.
TEST_F(AuraContour, ZoneMeansFromBandsOfRowsAreThoseOfTheImage) {
    const int width = 605;
    const int height = 483;
    const std::vector<short> banded = NoisyPixels(width, height, 7);
    const std::vector<short> current = NoisyPixels(width, height, 11);
    const auto means = [&] {
        std::vector<std::uint32_t> all;
        for (int i = 0; i < CMXEngineAura6::kZoneRows; ++i)
            for (int j = 0; j < CMXEngineAura6::kZoneColumns; ++j)
                all.push_back(aura.Zones()(j, i));
        return all;
    };
    Run(0, width, height, banded);
    aura.ZoneMeans();
    const std::vector<std::uint32_t> bandedMeans = means();
    Run(0, width, height, current);
    aura.ZoneMeans();
    const std::vector<std::uint32_t> currentMeans = means();
    ASSERT_NE(bandedMeans, currentMeans);

    using Rows = std::vector<std::pair<int, int>>;
    const struct {
        const char* name;
        Rows bands;
        bool otherPicture;
        bool used;
    } cases[] = {
        {"one band", {{0, 483}}, false, true},
        {"the road's eight bands",
         {{0, 61}, {61, 122}, {122, 183}, {183, 244}, {244, 305}, {305, 366}, {366, 427}, {427, 483}},
         false,
         true},
        {"bands ending inside zone rows", {{0, 1}, {1, 7}, {7, 100}, {100, 101}, {101, 483}}, false, true},
        {"empty bands after the last row", {{0, 300}, {300, 483}, {483, 483}, {483, 483}}, false, true},
        {"a row left out", {{0, 100}, {101, 483}}, false, false},
        {"short of the last row", {{0, 482}}, false, false},
        {"made of another picture", {{0, 483}}, true, false},
    };
    for (const auto& c : cases) {
        // The bands are made of the banded pixels; the picture then holds others, so the means tell which
        // were used.
        image = banded;
        const std::vector<short> elsewhere = banded;
        std::vector<AuraZoneBand> bands(c.bands.size());
        std::vector<const AuraZoneBand*> pointers;
        for (std::size_t k = 0; k < bands.size(); ++k) {
            bands[k].Measure(c.otherPicture ? elsewhere.data() : image.data(), width, height,
                             c.bands[k].first, c.bands[k].second);
            pointers.push_back(&bands[k]);
        }
        std::copy(current.begin(), current.end(), image.begin());
        SetMode(0);
        aura.SetZoneBands(pointers);
        aura.Process(image.data(), width, height);
        aura.ZoneMeans();
        aura.SetZoneBands({});
        EXPECT_EQ(means(), c.used ? bandedMeans : currentMeans) << c.name;
    }
}

// The outline's rows weigh the zone rows' distances from the centre by 1 / (d^2 + 1), d the rows between
// them; the rule written out row by row gives every row's edges, the rows after the last whole vector
// included.
TEST_F(AuraContour, ZoneEdgesAreTheWeightedMeanOfTheZoneRowDistances) {
    const int width = 600;
    for (const int height : {480, 483}) {
        std::vector<short> pixels(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            const int half = 40 + (y * 7) % 90;
            for (int x = 300 - half; x < 300 + half / 2; ++x)
                pixels[static_cast<std::size_t>(y) * width + x] = 200;
        }
        Run(0, width, height, pixels);
        const int c = aura.CentreZone();
        ASSERT_GT(c, 0);
        const auto& zones = aura.Zones();
        int leftDistance[CMXEngineAura6::kZoneRows];
        int rightDistance[CMXEngineAura6::kZoneRows];
        int distinct = 0;
        for (int i = 0; i < CMXEngineAura6::kZoneRows; ++i) {
            leftDistance[i] = -1;
            rightDistance[i] = -1;
            for (int j = 1; j <= c && leftDistance[i] < 0; ++j)
                if (zones(j, i) != 0)
                    leftDistance[i] = c - j;
            for (int k = CMXEngineAura6::kZoneColumns - 2; k >= c && rightDistance[i] < 0; --k)
                if (zones(k, i) != 0)
                    rightDistance[i] = k - c;
            distinct += i > 0 && leftDistance[i] != leftDistance[i - 1] ? 1 : 0;
        }
        ASSERT_GT(distinct, 3); // the distances vary from zone row to zone row
        for (int y = 0; y < height; ++y) {
            float weights = 0.0f;
            float left = 0.0f;
            float right = 0.0f;
            for (int z = 0; z < CMXEngineAura6::kZoneRows; ++z) {
                const float d = static_cast<float>(z * height / CMXEngineAura6::kZoneRows - y);
                const float w = 1.0f / (d * d + 1.0f);
                weights += w;
                left += w * static_cast<float>(leftDistance[z]);
                right += w * static_cast<float>(rightDistance[z]);
            }
            const int l = static_cast<int>((static_cast<float>(c) - left / weights - 1.0f) *
                                           static_cast<float>(width) / CMXEngineAura6::kZoneColumns);
            const int r = static_cast<int>((right / weights + static_cast<float>(c) + 1.5f) *
                                           static_cast<float>(width) / CMXEngineAura6::kZoneColumns);
            ASSERT_EQ(Row(y), (Edges{std::clamp(l, 0, width - 1), std::clamp(r, 0, width - 1)}))
                << "row " << y << " of " << height;
        }
    }
}

TEST_F(AuraContour, ZoneAnalysisWithoutMarksHasCentreZero) {
    Run(0, 640, 480);
    EXPECT_EQ(aura.CentreZone(), 0);
    EXPECT_EQ(aura.CentrePixels(), 0);
    int centre = -1;
    EXPECT_EQ(aura.ZoneCentre(&centre), 0);
    EXPECT_EQ(centre, 0);
    // The distances stay -1; the edges follow from them and are clamped into the row.
    for (int y = 0; y < 480; y += 60) {
        const Edges e = Row(y);
        EXPECT_TRUE(e.left >= 0 && e.right >= 0 && e.left <= 639 && e.right <= 639) << e;
    }
}

TEST_F(AuraContour, ExtentFollowsTheNonZeroPixelsOfEachRow) {
    const int width = 640;
    std::vector<short> pixels(static_cast<std::size_t>(width) * 4);
    for (int x = 100; x <= 500; ++x)
        pixels[x] = 7; // row 0: both sides of the centre
    for (int x = 400; x <= 500; ++x)
        pixels[2 * width + x] = 7; // row 2: right of the centre only
    pixels[3 * width + 2] = 1;     // row 3: the first column looked at
    Run(3, width, 4, pixels);
    EXPECT_EQ(Row(0), (Edges{97, 503}));
    EXPECT_EQ(Row(1), (Edges{320, 320})); // empty row: both at the centre
    EXPECT_EQ(Row(2), (Edges{320, 503})); // the left edge beyond the centre moves to it
    EXPECT_EQ(Row(3), (Edges{320, 320})); // left -1 and right 5 (before the centre)
}

TEST_F(AuraContour, FaceModeDrawsACircleAroundTheGroupsFace) {
    faces.face = mx::RECT{200, 100, 300, 200}; // centre column 250, radius 50, middle row 150
    aura.SetGroupIndex(3);
    Run(4, 640, 480);
    ASSERT_EQ(faces.askedSlots, std::vector<int>{3});
    EXPECT_EQ(aura.CentrePixels(), 250);
    EXPECT_EQ(Row(150), (Edges{200, 300}));
    EXPECT_EQ(Row(120), (Edges{210, 290})); // sqrt(50^2 - 30^2) = 40
    EXPECT_EQ(Row(100), (Edges{250, 250})); // 50 rows off: outside
    EXPECT_EQ(Row(0), (Edges{250, 250}));
}

TEST_F(AuraContour, FaceCircleIsClippedAtTheFrameSides) {
    faces.face = mx::RECT{560, 0, 700, 140}; // centre 630, radius 70
    Run(2, 640, 480);
    EXPECT_EQ(faces.askedSlots, std::vector<int>{-1}); // mode 2 asks for the largest face
    EXPECT_EQ(Row(70), (Edges{560, 639}));
}

TEST_F(AuraContour, WithoutAFaceEveryRowSitsAtTheFrameCentre) {
    faces.face.reset();
    Run(2, 640, 480);
    EXPECT_EQ(aura.CentrePixels(), 320);
    EXPECT_EQ(Row(0), (Edges{320, 320}));
    EXPECT_EQ(Row(479), (Edges{320, 320}));
    // Group 0 asks in the largest-face mode; another group does not even ask.
    faces.face = mx::RECT{200, 100, 300, 200};
    faces.askedSlots.clear();
    aura.SetGroupIndex(2);
    aura.FaceCircleEdges(1);
    EXPECT_TRUE(faces.askedSlots.empty());
    EXPECT_EQ(Row(150), (Edges{320, 320}));
}

TEST_F(AuraContour, OnlyGroupZeroOrTheFaceModeIsReady) {
    const struct {
        int group, mode;
        bool faceModule;
        bool ready;
    } cases[] = {
        {-1, 0, true, false}, {0, 0, false, true}, {1, 0, true, false},
        {1, 4, false, false}, {1, 4, true, true},
    };
    for (const auto& c : cases) {
        aura.SetGroupIndex(c.group);
        faces.present = c.faceModule;
        SetMode(c.mode);
        EXPECT_EQ(aura.IsReady(), c.ready) << "group " << c.group << " mode " << c.mode;
    }
    CMXEngineAura6 unbound;
    unbound.SetGroupIndex(0);
    EXPECT_FALSE(unbound.IsReady());
    std::vector<short> pixels(64 * 64);
    unbound.Process(pixels.data(), 64, 64);
    EXPECT_TRUE(unbound.LeftEdges().empty());
}

class AuraBlock : public AuraContour {
protected:
    void SizeBlock(int rows) {
        block.leftEdges.SetSize(static_cast<std::size_t>(rows));
        block.rightEdges.SetSize(static_cast<std::size_t>(rows));
        std::fill(block.leftEdges.begin(), block.leftEdges.end(), 77);
        std::fill(block.rightEdges.begin(), block.rightEdges.end(), 77);
    }
    AuraStatBlock block;
};

TEST_F(AuraBlock, SidesCloserThanAThirtySecondOfTheWidthAreDropped) {
    store->PutI(MX_VAR_SIZE, 640, 480, 0, false); // the minimum distance is 2 * 640 / 64 = 20
    faces.face = mx::RECT{200, 100, 300, 200};
    Run(4, 640, 480);
    SizeBlock(480);
    aura.FillStatBlock(block);
    EXPECT_EQ(block.centre, 250);
    EXPECT_EQ(block.leftEdges[150], 200);
    EXPECT_EQ(block.rightEdges[150], 300);
    // Row 101: sqrt(50^2 - 49^2) rounds to 10, closer to the centre than 20.
    EXPECT_EQ(block.leftEdges[101], -1);
    EXPECT_EQ(block.rightEdges[101], -1);
    // Half-width 20 is just far enough: sqrt(2500 - dy^2) + 0.5 >= 20 from |dy| = 46 on.
    EXPECT_EQ(block.leftEdges[104], 230);
    EXPECT_EQ(block.firstRow, 104);
    EXPECT_EQ(block.lastRow, 196);
}

TEST_F(AuraBlock, UsableRowsOfTheEllipse) {
    store->PutI(MX_VAR_SIZE, 640, 480, 0, false);
    Run(5, 640, 480);
    SizeBlock(480);
    aura.FillStatBlock(block);
    EXPECT_EQ(block.centre, 320);
    EXPECT_EQ(block.leftEdges[240], 128);
    EXPECT_EQ(block.leftEdges[40], -1);
    EXPECT_EQ(block.rightEdges[40], -1);
    EXPECT_EQ(block.firstRow, 49);
    EXPECT_EQ(block.lastRow, 431);
}

TEST_F(AuraBlock, KeepsToTheRowsTheOutlineAndTheBlockHave) {
    store->PutI(MX_VAR_SIZE, 640, 480, 0, false);
    Run(5, 640, 240); // the outline of a frame lower than the size says: radius 96 around row 120
    SizeBlock(100);   // a block of fewer rows still
    aura.FillStatBlock(block);
    EXPECT_EQ(block.leftEdges[99], 226);
    EXPECT_EQ(block.rightEdges[99], 414);
    SizeBlock(480);
    aura.FillStatBlock(block);
    EXPECT_EQ(block.leftEdges[239], -1); // outside the ellipse
    EXPECT_EQ(block.leftEdges[240], 77); // beyond the outline: untouched
    EXPECT_EQ(block.rightEdges[479], 77);
}

TEST_F(AuraBlock, NotReadyOrWithoutStorageTheBlockStaysAsItWas) {
    store->PutI(MX_VAR_SIZE, 640, 480, 0, false);
    Run(5, 640, 480);
    SizeBlock(480);
    aura.SetGroupIndex(1); // not the face mode: not ready
    aura.FillStatBlock(block);
    EXPECT_EQ(block.leftEdges[240], 77);
    EXPECT_EQ(block.centre, 0);
    aura.SetGroupIndex(0);
    block.leftEdges.SetSize(0);
    aura.FillStatBlock(block);
    EXPECT_EQ(block.rightEdges[240], 77);
}

TEST_F(AuraContour, ZonesAreDrawnOnePixelEachAndClippedToTheOutput) {
    const int width = 600;
    std::vector<short> pixels(static_cast<std::size_t>(width) * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 300; x < 310; ++x)
            pixels[static_cast<std::size_t>(y) * width + x] = 200;
    Run(0, width, 480, pixels);
    std::vector<std::uint32_t> palette(256);
    for (std::uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | i;
    const std::uint32_t untouched = 0xDEADBEEFu;

    std::vector<std::uint32_t> out(100 * 100, untouched);
    EXPECT_EQ(aura.DrawZones(out.data(), palette.data(), 100, 100, 10, 5), 60 * 48);
    EXPECT_EQ(out[(5 + 1) * 100 + 10 + 30], palette[1]);
    EXPECT_EQ(out[(5 + 0) * 100 + 10 + 30], palette[0]);
    EXPECT_EQ(out[(5 + 47) * 100 + 10 + 59], palette[0]);
    EXPECT_EQ(out[(5 + 48) * 100 + 10], untouched);
    EXPECT_EQ(out[0], untouched);

    std::vector<std::uint32_t> small(50 * 40, untouched);
    EXPECT_EQ(aura.DrawZones(small.data(), palette.data(), 50, 40, 0, 0), 50 * 40);
    EXPECT_EQ(small[1 * 50 + 30], palette[1]);
    EXPECT_EQ(aura.DrawZones(small.data(), palette.data(), 50, 40, -1, 0), 0);
    EXPECT_EQ(aura.DrawZones(nullptr, palette.data(), 50, 40, 0, 0), 0);
}

} // namespace
