// The per-pixel routines of the worker steps: the delta rule against a scalar reference, the sliding window,
// the isolated-point filter, the 16-bit images with their projections and centroids, and the Gaussian table
// with the contrast measures built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "MxEngine/modules/CMXEngineXHist.h"
#include "MxEngine/modules/MxGaussKernel.h"
#include "MxEngine/modules/MxPlaneRoutines.h"

namespace {

std::vector<float> RandomPlane(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grey(0, 255);
    std::vector<float> p(static_cast<std::size_t>(width * height));
    for (float& v : p)
        v = static_cast<float>(grey(random));
    return p;
}

struct Results {
    std::vector<float> plane;
    std::vector<std::int16_t> image;
    std::vector<float> columns; // the bands' column projections added up in band order
    std::vector<float> rows;
    PlaneSum sum; // the bands' sums added up
};

// The results of a window's sums over bands that meet at the row bounds given (first 0, last the height), as
// the workers make them side by side: each band writes its own rows only.
Results ResultsInBands(const std::vector<float>& sums, int width, int height, const std::vector<int>& bounds,
                       const ResultSettings& settings) {
    const std::size_t w = static_cast<std::size_t>(width);
    Results r{std::vector<float>(sums.size(), -1.0f),
              std::vector<std::int16_t>(sums.size(), -1),
              std::vector<float>(w, 0.0f),
              std::vector<float>(static_cast<std::size_t>(height), -1.0f),
              {}};
    std::vector<float> band(w, -1.0f);
    mmx_array<float> scratch;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const PlaneSum part = ResultBand(sums.data(), settings, r.plane.data(), r.image.data(), width, height,
                                         bounds[i], bounds[i + 1], band.data(), r.rows.data(), scratch);
        r.sum.sum += part.sum;
        r.sum.count += part.count;
        for (std::size_t x = 0; x < w; ++x)
            r.columns[x] += band[x];
    }
    return r;
}

// The isolated-point filter of a plane, over the bands given.
std::vector<float> FilterInBands(const std::vector<float>& plane, int width, int height,
                                 const std::vector<int>& bounds) {
    return ResultsInBands(plane, width, height, bounds, {1.0f, 0.0f, true}).plane;
}

// The delta rule written out pixel by pixel; the neighbourhood keeps to the picture's columns.
float ReferenceDelta(const std::vector<float>& cur, const std::vector<float>& old, int width, int x, int y,
                     const DeltaSettings& s) {
    const float c = cur[static_cast<std::size_t>(y * width + x)];
    const float d = std::fabs(c - old[static_cast<std::size_t>(y * width + x)]);
    float v = 0.0f;
    if (s.stretch)
        v = std::max(d - s.lo, 0.0f) * (s.lo < 255.0f ? 255.0f / (255.0f - s.lo) : 0.0f);
    else
        v = d >= s.lo ? d : 0.0f;
    if (s.contrast > 0.0f) {
        float hi = c;
        float lo = c;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = std::max(x - 1, 0); dx <= std::min(x + 1, width - 1); ++dx) {
                hi = std::max(hi, cur[static_cast<std::size_t>((y + dy) * width + dx)]);
                lo = std::min(lo, cur[static_cast<std::size_t>((y + dy) * width + dx)]);
            }
        v = v * (255.0f - std::min(std::max(hi - c, c - lo) * s.contrast, 255.0f)) / 255.0f;
    }
    return v;
}

TEST(WorkerStepsRoutines, DeltaFollowsItsRuleOnEveryPixel) {
    const int width = 37; // leaves a remainder for every vector width
    const int height = 9;
    const auto cur = RandomPlane(width, height, 1);
    const auto old = RandomPlane(width, height, 2);
    for (const DeltaSettings& s : std::vector<DeltaSettings>{{8.0f, false, 0.0f},
                                                             {8.0f, false, 4.0f},
                                                             {20.0f, true, 0.5f},
                                                             {255.0f, true, 0.0f},
                                                             {300.0f, true, 0.0f}}) {
        SCOPED_TRACE(std::to_string(s.lo) + (s.stretch ? " stretch " : " cut ") + std::to_string(s.contrast));
        std::vector<float> out(cur.size(), -1.0f);
        const PlaneSum sum = DeltaKernel(cur.data(), old.data(), out.data(), width, 2, height - 2, s);
        double expectedSum = 0.0;
        int expectedCount = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float got = out[static_cast<std::size_t>(y * width + x)];
                if (y < 2 || y >= height - 2) {
                    ASSERT_EQ(got, -1.0f) << x << "," << y; // outside the rows asked for
                    continue;
                }
                const float want = ReferenceDelta(cur, old, width, x, y, s);
                ASSERT_EQ(got, want) << x << "," << y;
                expectedSum += want;
                expectedCount += want != 0.0f;
            }
        EXPECT_NEAR(sum.sum, expectedSum, 1e-3 * std::max(1.0, expectedSum));
        EXPECT_EQ(sum.count, static_cast<float>(expectedCount));
        if (s.stretch && s.lo >= 255.0f) {
            EXPECT_EQ(expectedSum, 0.0);
        }
    }
}

TEST(WorkerStepsRoutines, WindowAddsTheNewDeltaTakesTheOldOffAndThresholdsTheResults) {
    const std::vector<float> newest = {0, 4, 4, 0, 10, 1, 0, 3, 8};
    const std::vector<float> oldest = {2, 0, 4, 0, 0, 1, 0, 3, 0};
    std::vector<float> aSum = {2, 0, 4, 1, 0, 1, 0, 3, 0};
    std::vector<float> bCount = {1, 0, 1, 1, 0, 1, 0, 1, 0};
    WindowSumRows(newest.data(), oldest.data(), aSum.data(), bCount.data(), 9, {true, true});
    const std::vector<float> sums = {0, 4, 4, 1, 10, 1, 0, 3, 8};
    const std::vector<float> counts = {0, 1, 1, 1, 1, 1, 0, 1, 1};
    EXPECT_EQ(aSum, sums);
    EXPECT_EQ(bCount, counts);
    // The sums as one row of results, unfiltered.
    const Results a = ResultsInBands(aSum, 9, 1, {0, 1}, {0.5f, 2.0f, false});
    const Results b = ResultsInBands(bCount, 9, 1, {0, 1}, {10.0f, 0.0f, false});
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const float want = sums[i] * 0.5f;
        EXPECT_EQ(a.plane[i], want < 2.0f ? 0.0f : want); // values below th are exactly 0
        EXPECT_EQ(b.plane[i], counts[i] * 10.0f);
    }
    // Without an oldest delta nothing leaves; a threshold of 0 keeps everything.
    WindowSumRows(newest.data(), nullptr, aSum.data(), bCount.data(), 9, {true, false});
    EXPECT_EQ(aSum[5], 2.0f);
    EXPECT_EQ(aSum[0], 0.0f);
    EXPECT_EQ(bCount[5], 1.0f); // B switched off: untouched
    const Results kept = ResultsInBands(aSum, 9, 1, {0, 1}, {1.0f, 0.0f, false});
    EXPECT_EQ(kept.plane[5], 2.0f);
    EXPECT_EQ(kept.plane[0], 0.0f);
}

TEST(WorkerStepsRoutines, IsolatedPointsAreClearedWhenTwoNeighboursAreDark) {
    const int w = 6, h = 5;
    std::vector<float> p = {9, 9, 9, 9, 9, 9, //
                            9, 9, 9, 0, 9, 9, //
                            9, 9, 9, 9, 1, 9, //
                            9, 0, 9, 9, 9, 9, //
                            9, 9, 9, 9, 9, 9};
    // The copy's first and last rows count as dark; the first and last rows themselves stay, the border
    // columns of the rows between become 0; (4, 2) keeps its 1 (all four neighbours bright), (3, 2) goes (the
    // 1 at its right and the 0 above it).
    const std::vector<float> want = {9, 9, 9, 9, 9, 9, //
                                     0, 9, 0, 0, 0, 0, //
                                     0, 9, 9, 0, 1, 0, //
                                     0, 0, 0, 9, 0, 0, //
                                     9, 9, 9, 9, 9, 9};
    for (const std::vector<int>& bounds :
         std::vector<std::vector<int>>{{0, 5}, {0, 1, 2, 3, 4, 5}, {0, 2, 5}, {0, 3, 5}, {0, 1, 4, 5}}) {
        EXPECT_EQ(FilterInBands(p, w, h, bounds), want) << bounds.size() - 1 << " bands";
    }
}

TEST(WorkerStepsRoutines, IsolatedPointFilterFollowsItsRuleOnWideRows) {
    const int w = 37, h = 7;
    auto p = RandomPlane(w, h, 4);
    for (float& v : p)
        v = v < 128.0f ? 0.0f : v; // plenty of dark neighbours
    std::vector<float> copy = p;
    std::fill(copy.begin(), copy.begin() + w, 0.0f);
    std::fill(copy.end() - w, copy.end(), 0.0f);
    const std::vector<float> filtered = FilterInBands(p, w, h, {0, 7});
    EXPECT_EQ(FilterInBands(p, w, h, {0, 2, 3, 6, 7}), filtered);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto dark = [&](int cx, int cy) {
                return copy[static_cast<std::size_t>(cy * w + cx)] <= 1.0f;
            };
            float want = p[static_cast<std::size_t>(y * w + x)];
            if (y > 0 && y < h - 1) {
                if (x == 0 || x == w - 1)
                    want = 0.0f;
                else if (dark(x - 1, y) + dark(x + 1, y) + dark(x, y - 1) + dark(x, y + 1) >= 2)
                    want = 0.0f;
            }
            ASSERT_EQ(filtered[static_cast<std::size_t>(y * w + x)], want) << x << "," << y;
        }
}

TEST(WorkerStepsRoutines, ImagesRoundHalvesToEvenAndSaturateAt255) {
    const int w = 9, h = 2; // a width that leaves a remainder for both vector widths
    std::vector<float> plane = {0.5f,  1.5f,  2.5f,  3.5f,  254.5f, 255.5f, 300.0f, -0.4f, 7.49f, //
                                10.0f, 10.0f, 10.0f, 10.0f, 10.0f,  10.0f,  10.0f,  10.0f, 10.0f};
    const Results r = ResultsInBands(plane, w, h, {0, h}, {1.0f, 0.0f, false});
    const std::vector<std::int16_t>& image = r.image;
    const std::vector<float>& columns = r.columns;
    const std::vector<float>& rows = r.rows;
    EXPECT_EQ(r.plane, plane);
    const std::vector<std::int16_t> first = {0, 2, 2, 4, 254, 255, 255, 0, 7};
    for (int x = 0; x < w; ++x) {
        EXPECT_EQ(image[static_cast<std::size_t>(x)], first[static_cast<std::size_t>(x)]) << x;
        EXPECT_EQ(image[static_cast<std::size_t>(w + x)], 10);
        const float v = std::min(plane[static_cast<std::size_t>(x)], 255.0f);
        EXPECT_FLOAT_EQ(columns[static_cast<std::size_t>(x)], v + 10.0f) << x;
    }
    float rowSum = 0.0f;
    for (int x = 0; x < w; ++x)
        rowSum += std::min(plane[static_cast<std::size_t>(x)], 255.0f);
    EXPECT_NEAR(rows[0], rowSum, 1e-3);
    EXPECT_FLOAT_EQ(rows[1], 90.0f);
}

// The filtered rows' images and projections follow their plane's values in every column: a width that takes
// vectors in pairs, a single vector and a scalar tail in both vector widths, with halves to round and values
// above 255.
TEST(WorkerStepsRoutines, FilteredRowsImagesAndProjectionsFollowTheirValues) {
    const int w = 29, h = 5;
    auto sums = RandomPlane(w, h, 12);
    for (std::size_t i = 0; i < sums.size(); ++i)
        sums[i] = sums[i] < 60.0f ? 0.0f : sums[i] + (i % 2 == 0 ? 0.5f : 40.0f);
    const Results r = ResultsInBands(sums, w, h, {0, 2, h}, {1.0f, 0.0f, true});
    const std::size_t width = static_cast<std::size_t>(w);
    for (int y = 0; y < h; ++y) {
        float rowSum = 0.0f;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            const float v = std::min(r.plane[i], 255.0f);
            ASSERT_EQ(r.image[i], static_cast<std::int16_t>(std::nearbyint(v))) << x << "," << y;
            rowSum += v;
        }
        EXPECT_NEAR(r.rows[static_cast<std::size_t>(y)], rowSum, 1e-2) << y;
    }
    for (std::size_t x = 0; x < width; ++x) {
        float column = 0.0f;
        for (std::size_t y = 0; y < static_cast<std::size_t>(h); ++y)
            column += std::min(r.plane[y * width + x], 255.0f);
        EXPECT_EQ(r.columns[x], column) << x; // halves and whole numbers: exact in any order
    }
    EXPECT_NE(std::count(r.plane.begin() + w, r.plane.end() - w, 0.0f), 0); // the filter cleared some
}

// Bands made side by side give the whole plane's results: the filter's neighbours across a band's edge come
// from the sums, so the band's images and rows are those of the whole plane, and its column sums and plane
// sums add up to the plane's.
TEST(WorkerStepsRoutines, BandsSideBySideGiveTheWholePlanesResults) {
    const int w = 11, h = 6;
    auto sums = RandomPlane(w, h, 9);
    for (float& v : sums)
        v = v < 100.0f ? 0.0f : v * 0.5f - 20.0f;
    for (const ResultSettings& s : {ResultSettings{2.0f, 0.0f, true}, ResultSettings{0.25f, 15.0f, true},
                                    ResultSettings{2.0f, 130.0f, false}}) {
        SCOPED_TRACE(std::to_string(s.scale) + " " + std::to_string(s.threshold) +
                     (s.filter ? " filter" : ""));
        // The rule written out: scaled, thresholded, then filtered.
        std::vector<float> scaled = sums;
        for (float& v : scaled) {
            v *= s.scale;
            if (v < s.threshold)
                v = 0.0f;
        }
        const std::vector<float> want = s.filter ? FilterInBands(scaled, w, h, {0, h}) : scaled;
        const Results whole = ResultsInBands(sums, w, h, {0, h}, s);
        EXPECT_EQ(whole.plane, want);
        const PlaneSum wantSum = SumAndCount(want.data(), want.size());
        EXPECT_EQ(whole.sum.sum, wantSum.sum);
        EXPECT_EQ(whole.sum.count, wantSum.count);
        for (const std::vector<int>& bounds : std::vector<std::vector<int>>{{0, 1, 3, 6}, {0, 2, 4, 5, 6}}) {
            const Results banded = ResultsInBands(sums, w, h, bounds, s);
            EXPECT_EQ(banded.plane, whole.plane);
            EXPECT_EQ(banded.image, whole.image);
            EXPECT_EQ(banded.rows, whole.rows);
            EXPECT_EQ(banded.columns, whole.columns); // whole numbers: the order of the sums does not matter
            EXPECT_EQ(banded.sum.sum, wantSum.sum);
            EXPECT_EQ(banded.sum.count, wantSum.count);
        }
    }
}

TEST(WorkerStepsRoutines, ProjectionCentroidIsTheWeightedMeanOfTheNormalisedValues) {
    CMXEngineXHist columns;
    columns.values.SetSize(8);
    std::fill(columns.values.begin(), columns.values.end(), 0.0f);
    columns.values[2] = 8.0f;
    columns.values[5] = 24.0f;
    ASSERT_TRUE(columns.Normalise());
    EXPECT_FLOAT_EQ(columns.values[5], 3.0f); // divided by the 8 values
    EXPECT_FLOAT_EQ(columns.sum, 4.0f);
    EXPECT_FLOAT_EQ(columns.weightedSum, 2.0f + 15.0f);
    EXPECT_FLOAT_EQ(columns.centroid, 17.0f / 4.0f);
    EXPECT_EQ(columns.centroidInt, 4);

    CMXEngineXHist empty;
    empty.values.SetSize(4);
    std::fill(empty.values.begin(), empty.values.end(), 0.0f);
    empty.centroid = 1.25f;
    EXPECT_FALSE(empty.Normalise());
    EXPECT_EQ(empty.centroid, 1.25f); // unchanged without a sum
}

// Parts are added one after the other in list order, in the vector lanes and the columns after them alike:
// 1e8 + 1 rounds back to 1e8, so another order would leave 1 where this one gives 0.
TEST(WorkerStepsRoutines, PartsAreAddedInTheirOrderAndNullPartsLeftOut) {
    constexpr std::size_t kColumns = 21; // vectors and a tail in both builds
    const std::vector<float> big(kColumns, 1e8f);
    const std::vector<float> one(kColumns, 1.0f);
    const std::vector<float> minusBig(kColumns, -1e8f);
    std::vector<float> out(kColumns, 7.0f);
    const float* parts[] = {big.data(), one.data(), nullptr, minusBig.data()};
    AddInOrder(parts, out.data(), kColumns);
    EXPECT_EQ(out, std::vector<float>(kColumns, 0.0f));
    const float* reordered[] = {big.data(), minusBig.data(), one.data()};
    AddInOrder(reordered, out.data(), kColumns);
    EXPECT_EQ(out, one);
    AddInOrder({}, out.data(), kColumns);
    EXPECT_EQ(out, std::vector<float>(kColumns, 0.0f));
}

// ---- Gaussian table ----

TEST(GaussKernel, WeightsSumToOneAndFallFromTheCorner) {
    const mmx_array2<float> t = MakeGaussKernel6(10.0f);
    ASSERT_EQ(t.width(), 6);
    ASSERT_EQ(t.height(), 6);
    double sum = 0.0;
    for (float w : t)
        sum += w;
    EXPECT_NEAR(sum, 1.0, 1e-6);
    EXPECT_NEAR(t(0, 0), 0.0304, 5e-5);
    EXPECT_NEAR(t(5, 5), 0.0237, 5e-5);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(t(j, i), t(i, j));
    EXPECT_GT(t(0, 0), t(1, 0));
    double narrow = 0.0;
    for (float w : MakeGaussKernel6(0.7f))
        narrow += w;
    EXPECT_NEAR(narrow, 1.0, 1e-6);
}

TEST(GaussKernel, ContrastWindowMovesInsideThePicture) {
    const int w = 10, h = 8;
    const auto picture = RandomPlane(w, h, 3);
    const mmx_array2<float> t = MakeGaussKernel6(10.0f);
    const auto windowSum = [&](int x0, int y0) {
        float s = 0.0f;
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                s += t(j, i) * picture[static_cast<std::size_t>((y0 + i) * w + x0 + j)];
        return s;
    };
    struct Case {
        int x, y, x0, y0;
    };
    for (const Case& c :
         std::vector<Case>{{0, 0, 0, 0}, {w - 1, h - 1, w - 6, h - 6}, {5, 4, 2, 1}, {9, 0, 4, 0}}) {
        float value = -1.0f;
        const float contrast = PixelContrast(picture.data(), w, h, c.x, c.y, t, &value);
        EXPECT_EQ(value, picture[static_cast<std::size_t>(c.y * w + c.x)]);
        EXPECT_NEAR(contrast, value - windowSum(c.x0, c.y0), 1e-3) << c.x << "," << c.y;
    }
    EXPECT_EQ(PixelContrast(picture.data(), w, h, w, 0, t, nullptr), 0.0f);
    EXPECT_EQ(PixelContrast(picture.data(), w, h, 0, -1, t, nullptr), 0.0f);
}

TEST(GaussKernel, FaceAreaMeansAreDividedByTheirColumnsAndRowsAreShared) {
    const int w = 16, h = 16;
    std::vector<float> picture(static_cast<std::size_t>(w * h), 2.0f);
    const mmx_array2<float> t = MakeGaussKernel6(10.0f);
    const mx::RECT face{2, 1, 12, 13}; // 12 rows, middle column 7
    FaceContrastResult whole;
    for (int k = 0; k < 3; ++k) {
        const FaceContrastResult part = FaceAreaContrast(picture.data(), w, h, face, k, 3, t);
        whole.leftMean += part.leftMean;
        whole.rightMean += part.rightMean;
        whole.maxContrast = std::max(whole.maxContrast, part.maxContrast);
    }
    EXPECT_NEAR(whole.leftMean, 12 * 5 * 2.0f / 5, 1e-4);  // 12 rows x 5 columns of 2, over 5 columns
    EXPECT_NEAR(whole.rightMean, 12 * 5 * 2.0f / 5, 1e-4); // columns 7 .. 11
    EXPECT_NEAR(whole.maxContrast, 0.0f, 1e-5);            // a flat picture has no contrast
    const FaceContrastResult small = FaceAreaContrast(picture.data(), w, h, {2, 1, 12, 11}, 0, 1, t);
    EXPECT_EQ(small.leftMean, 0.0f); // under 11 rows
}

} // namespace
