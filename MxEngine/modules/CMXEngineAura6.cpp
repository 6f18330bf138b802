/*
 * Works out a left and a right edge for every image row and passes them on as figures of a
 * statistics block. Process stores the image pointer and size for the later steps, refreshes the
 * template and branches on the contour mode. The automatic branch is a chain in fixed order: each
 * step takes what the one before left in zones_, centreZone_ or the distance arrays. The other
 * branches leave the grid alone and set the rows from a shape, a face or the pixels. FillStatBlock
 * reads the finished edges, so it belongs after Process.
 */
#include "MxEngine/modules/CMXEngineAura6.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include <immintrin.h>

#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/MxVector.h"

using mxv::Lift;

namespace {

constexpr int kZoneCount = CMXEngineAura6::kZoneColumns * CMXEngineAura6::kZoneRows;
// Automatic analysis needs frames larger than this in at least one direction.
constexpr int kSmallFrame = 64;

} // namespace

// A distance of -1 means that no boundary zone was found on that side of a zone row; 0 is a real
// distance, a mark on the centre column itself.
CMXEngineAura6::CMXEngineAura6() {
    zones_.SetSize(kZoneColumns, kZoneRows, true);
    std::fill(std::begin(leftDistances_), std::end(leftDistances_), -1);
    std::fill(std::begin(rightDistances_), std::end(rightDistances_), -1);
}

int CMXEngineAura6::ContourMode() const {
    int mode = 0;
    engine_->GetConfig()->GetI(MX_FILTER_CONTOUR, &mode, nullptr, 0);
    return mode;
}

// Group 0 passes even in mode 4 without a face module; FaceCircleEdges then puts both edges of
// each row on the middle column.
bool CMXEngineAura6::IsReady() {
    if (group_ < 0 || engine_ == nullptr)
        return false;
    if (group_ == 0)
        return true;
    return ContourMode() == 4 && faces_ != nullptr && faces_->HasFaceModule();
}

// A call that is turned away leaves the previous outline in place. Only the pointer to the image
// is kept, so the pixels must stay valid for as long as a step may read them.
void CMXEngineAura6::Process(const short* image, int width, int height) {
    if (engine_ == nullptr || !IsReady() || image == nullptr || width <= 0 || height <= 0)
        return;
    image_ = image;
    width_ = width;
    height_ = height;
    // Done in every mode, so that Template() fits the current frame even when the edges come from
    // another shape.
    MakeTemplate();
    switch (ContourMode()) {
    case 2:
        FaceCircleEdges(1);
        return;
    case 4:
        FaceCircleEdges(10);
        return;
    case 5:
        EllipseEdges();
        return;
    case 3:
        ExtentEdges();
        return;
    case 0:
        // One long side is enough. In a 100 x 20 frame some of the 48 zone rows hold no image row,
        // and ZoneMeans gives their zones 0.
        if (width > kSmallFrame || height > kSmallFrame) {
            ZoneMeans();
            ZoneThreshold();
            ZoneBoundary();
            // The centre is taken from the complete boundary marks; ZoneBand comes later because
            // it thins the marks around this very centre.
            centreZone_ = ZoneCentre(&centrePixels_);
            ZoneBand();
            ZoneDistances();
            SmoothEdges();
            return;
        }
        break;
    default:
        break;
    }
    TemplateEdges();
}

namespace {

// sums[x] = the sum of column x over rows [first, end) of the image: a column's running sums stay in
// registers while the rows, at hand in the cache, are read eight columns at a time.
void SumColumns(const std::uint16_t* pixels, int width, int first, int end, std::uint32_t* sums) {
    const auto w = static_cast<std::size_t>(width);
    int x = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; x + 8 <= width; x += 8) {
        __m128i low = zero;
        __m128i high = zero;
        for (int y = first; y < end; ++y) {
            // Interleaving with zero widens the eight pixels to unsigned 32-bit values, four in
            // each half, so a pixel above 32767 is not taken for a negative number. Columns left
            // over after the last group of eight go through the plain loop below.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + y * w + x));
            low = _mm_add_epi32(low, _mm_unpacklo_epi16(v, zero));
            high = _mm_add_epi32(high, _mm_unpackhi_epi16(v, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + x + 4), high);
    }
    for (; x < width; ++x) {
        std::uint32_t sum = 0;
        for (int y = first; y < end; ++y)
            sum += pixels[y * w + static_cast<std::size_t>(x)];
        sums[x] = sum;
    }
}

} // namespace

// Each zone row's pixels are summed down the columns first, then across each zone's columns. The 32-bit
// sums wrap as a running sum over the zone would.
void AuraZoneBand::Measure(const short* pixels, int w, int h, int first, int end) {
    image = pixels;
    width = std::max(w, 0);
    height = std::max(h, 0);
    firstRow = std::clamp(first, 0, height);
    endRow = std::clamp(end, firstRow, height);
    firstZoneRow = kZoneRows;
    endZoneRow = 0;
    const auto zoneTop = [&](int i) { return i * height / kZoneRows; };
    // Finds the zone rows that share at least one image row with the band. With height 100 and the
    // band [3, 10), zone row 1 covers rows [2, 4) and zone row 4 covers [8, 10), so the range
    // becomes [1, 5) and sums gets 4 * 60 entries.
    for (int i = 0; i < kZoneRows; ++i)
        if (std::max(zoneTop(i), firstRow) < std::min(zoneTop(i + 1), endRow)) {
            firstZoneRow = std::min(firstZoneRow, i);
            endZoneRow = i + 1;
        }
    if (firstZoneRow >= endZoneRow) {
        // The old sums stay in the array, but the empty range keeps AddZoneSums from reading them.
        firstZoneRow = endZoneRow = 0;
        return;
    }
    sums.SetSize(static_cast<std::size_t>(endZoneRow - firstZoneRow) * kZoneColumns);
    columns_.SetSize(static_cast<std::size_t>(width));
    const auto* unsignedPixels = reinterpret_cast<const std::uint16_t*>(pixels);
    std::uint32_t* columns = columns_.data();
    for (int i = firstZoneRow; i < endZoneRow; ++i) {
        SumColumns(unsignedPixels, width, std::max(zoneTop(i), firstRow), std::min(zoneTop(i + 1), endRow),
                   columns);
        std::uint32_t* zoneSums = sums.data() + static_cast<std::size_t>(i - firstZoneRow) * kZoneColumns;
        for (int j = 0; j < kZoneColumns; ++j) {
            std::uint32_t sum = 0;
            // Neighbouring zones share their border expression, so each column falls into exactly
            // one zone: at width 100, zone 0 takes column 0 and zone 1 takes columns 1 and 2.
            for (int x = j * width / kZoneColumns; x < (j + 1) * width / kZoneColumns; ++x)
                sum += columns[x];
            zoneSums[j] = sum;
        }
    }
}

namespace {

// The band's sums start at its own first zone row while total spans the whole grid. Adding instead
// of storing lets a zone row cut by two bands receive both parts.
void AddZoneSums(const AuraZoneBand& band, std::uint32_t* total) {
    const std::uint32_t* sums = band.sums.data();
    for (int k = band.firstZoneRow * AuraZoneBand::kZoneColumns;
         k < band.endZoneRow * AuraZoneBand::kZoneColumns; ++k)
        total[k] += *sums++;
}

} // namespace

bool CMXEngineAura6::AddBandSums(std::uint32_t* total) const {
    int covered = 0;
    // The bands must come in row order without gap or overlap. At height 100, [0, 37) and [37,
    // 100) move covered from 0 to 37 to 100 and are accepted; swapped, the first one already
    // fails. An image is recognised by its address and size, which is why Forget() is enough to
    // rule a band out.
    for (const AuraZoneBand* band : zoneBands_)
        if (band == nullptr || band->image != image_ || band->width != width_ || band->height != height_ ||
            band->firstRow != covered)
            return false;
        else
            covered = band->endRow;
    if (covered != height_)
        return false;
    // Cleared only after all bands have passed, so a refusal leaves total untouched.
    std::fill(total, total + kZoneCount, 0u);
    for (const AuraZoneBand* band : zoneBands_)
        AddZoneSums(*band, total);
    return true;
}

// Each zone becomes its mean pixel value times 255, from the bands' sums if they fit and otherwise
// from a pass over the image.
void CMXEngineAura6::ZoneMeans() {
    if (!HasImage())
        return;
    std::uint32_t sums[kZoneCount];
    if (!AddBandSums(sums)) {
        wholeImage_.Measure(image_, width_, height_, 0, height_);
        std::fill(std::begin(sums), std::end(sums), 0u);
        AddZoneSums(wholeImage_, sums);
    }
    std::uint32_t columns[kZoneColumns];
    // The same border expressions as in Measure, so rows * columns is exactly the number of pixels
    // that were summed for the zone.
    for (int j = 0; j < kZoneColumns; ++j)
        columns[j] = static_cast<std::uint32_t>((j + 1) * width_ / kZoneColumns - j * width_ / kZoneColumns);
    std::uint32_t* zones = zones_.data();
    for (int i = 0; i < kZoneRows; ++i) {
        const auto rows = static_cast<std::uint32_t>((i + 1) * height_ / kZoneRows - i * height_ / kZoneRows);
        for (int j = 0; j < kZoneColumns; ++j) {
            const std::uint32_t count = rows * columns[j];
            // The product is exact up to a zone sum of 16843009 and wraps beyond that. A sum of 40
            // over 20 pixels gives 10200 / 20 = 510, so zone values are not limited to 255.
            const std::uint32_t scaled = sums[i * kZoneColumns + j] * 255u;
            // The quotient of two 32-bit integers in double precision, truncated, is the integer quotient:
            // rounding moves it by less than the 1 / count that lies between it and the next integer. The
            // division of doubles costs a fraction of the integer one.
            zones[i * kZoneColumns + j] =
                count == 0 ? 0 : static_cast<std::uint32_t>(static_cast<double>(scaled) / count);
        }
    }
}

// Blanks the six outer zone columns on each side and then drops the dim zones. The mean is taken
// over all 2880 zones, blanked ones included: if the 2304 inner zones all hold 100, the sum is
// 230400 and the threshold 3 * 230400 / 11520 = 60. A zone equal to the threshold stays.
void CMXEngineAura6::ZoneThreshold() {
    // The zones are read and written through a plain pointer and without branches on their values: what
    // they hold changes from frame to frame, and branches on it were mispredicted.
    std::uint32_t* zones = zones_.data();
    std::uint32_t sum = 0;
    for (int i = 0; i < kZoneRows; ++i) {
        std::uint32_t* row = zones + i * kZoneColumns;
        std::fill(row, row + 6, 0u);
        std::fill(row + 54, row + kZoneColumns, 0u);
        for (int j = 6; j < 54; ++j)
            sum += row[j];
    }
    // Three quarters of the mean zone.
    const std::uint32_t threshold = 3u * sum / (4u * kZoneCount);
    for (int k = 0; k < kZoneCount; ++k)
        zones[k] = zones[k] < threshold ? 0u : zones[k];
}

// Replaces the zone values by marks of 0 or 1. A non-zero zone is marked when it has a non-zero
// neighbour but not both a left and a right one, so 0 5 7 9 0 becomes 0 1 0 1 0 and a lone zone
// vanishes. The marks go to a second grid because the tests need the neighbours' original values.
// The outermost ring is skipped, since its zones lack a neighbour.
void CMXEngineAura6::ZoneBoundary() {
    if (!HasImage())
        return;
    scratch_.SetSize(kZoneColumns, kZoneRows, true);
    const std::uint32_t* zones = zones_.data();
    std::uint32_t* marks = scratch_.data();
    for (int i = 1; i < kZoneRows - 1; ++i) {
        const std::uint32_t* row = zones + i * kZoneColumns;
        const std::uint32_t* above = row - kZoneColumns;
        const std::uint32_t* below = row + kZoneColumns;
        std::uint32_t* mark = marks + i * kZoneColumns;
        for (int j = 1; j < kZoneColumns - 1; ++j) {
            const unsigned left = row[j - 1] != 0;
            const unsigned right = row[j + 1] != 0;
            const unsigned up = above[j] != 0;
            const unsigned down = below[j] != 0;
            mark[j] = (row[j] != 0) & ((left & right) ^ 1u) & (left | right | up | down);
        }
    }
    zones_ = scratch_;
}

// The centre is the rounded mean column of the marked zones. Marks in columns 20 and 41 give count
// 2 and sum 61, hence zone (61 + 1) / 2 = 31. In pixels the unrounded mean is scaled, and width /
// 120 adds half a zone to get from a zone's left border to its middle: at width 640 that is 5 +
// 325 = 330. Without marks both results are 0, which also avoids the division by zero.
int CMXEngineAura6::ZoneCentre(int* centrePixels) {
    long long count = 0;
    long long columnSum = 0;
    const std::uint32_t* zones = zones_.data();
    for (int i = 0; i < kZoneRows; ++i) {
        const std::uint32_t* row = zones + i * kZoneColumns;
        int rowCount = 0;
        int rowSum = 0;
        for (int j = 3; j <= 56; ++j) {
            const int marked = row[j] != 0;
            rowCount += marked;
            rowSum += marked * j;
        }
        count += rowCount;
        columnSum += rowSum;
    }
    if (count == 0) {
        if (centrePixels != nullptr)
            *centrePixels = 0;
        return 0;
    }
    if (centrePixels != nullptr)
        *centrePixels = static_cast<int>(width_ / 120 +
                                         static_cast<long long>(width_) * columnSum / (kZoneColumns * count));
    return static_cast<int>((columnSum + count / 2) / count);
}

void CMXEngineAura6::ZoneBand() {
    const int c = centreZone_;
    // The widest reach that is equal on both sides and stays within columns 1 to 58: centre 20
    // gives 19 and keeps 1 to 39, centre 40 gives 18 and keeps 22 to 58. Centre 0, the result when
    // nothing was marked, gives -1 and clears every row.
    const int halfWidth = c <= kZoneColumns - 1 - c ? c - 1 : kZoneColumns - 2 - c;
    std::uint32_t* zones = zones_.data();
    for (int i = 0; i < kZoneRows; ++i) {
        std::uint32_t* row = zones + i * kZoneColumns;
        for (int j = 0; j < kZoneColumns; ++j)
            row[j] = j < c - halfWidth || j > c + halfWidth ? 0u : row[j];
        // Left of the centre a zone goes when the zone before it (as already updated) is marked; right of it
        // only the right ends of runs stay.
        for (int j = 1; j <= c && j < kZoneColumns; ++j)
            row[j] = row[j - 1] != 0 ? 0u : row[j];
        // Here row[j + 1] is read before its own update, so a run 1 1 1 becomes 0 0 1, whereas the
        // pass on the left turns it into 1 0 1.
        for (int j = std::max(c, 0); j <= kZoneColumns - 2; ++j)
            row[j] = row[j + 1] != 0 ? 0u : row[j];
    }
}

// Scans each zone row from the outside towards the centre and keeps the distance, in zones, of the
// first mark on either side. With centre 31, marks in columns 20 and 41 give 11 and 10. A mark on
// the centre column counts for both sides.
void CMXEngineAura6::ZoneDistances() {
    const int c = centreZone_;
    for (int i = 0; i < kZoneRows; ++i) {
        leftDistances_[i] = -1;
        rightDistances_[i] = -1;
        for (int j = 1; j <= c && j < kZoneColumns; ++j) {
            if (zones_(j, i) != 0) {
                leftDistances_[i] = c - j;
                break;
            }
        }
        for (int k = kZoneColumns - 2; k >= std::max(c, 0); --k) {
            if (zones_(k, i) != 0) {
                rightDistances_[i] = k - c;
                break;
            }
        }
    }
}

namespace {

// The weighted distances of the zone rows for row y (float, or a vector of consecutive rows), summed in zone
// row order: a vector's lanes each add up exactly what the plain loop adds up for their rows.
template <class T> struct ZoneWeighing {
    T weights = Lift<T>(0.0f);
    T left = Lift<T>(0.0f);
    T right = Lift<T>(0.0f);
};

// weights[y - zoneTop + height - 1] is the weight of a zone row starting at zoneTop for row y.
template <class T>
ZoneWeighing<T> WeighZoneRows(int y, const int* zoneTops, const float* weights, const float* leftDistances,
                              const float* rightDistances) {
    ZoneWeighing<T> sum;
    for (int z = 0; z < CMXEngineAura6::kZoneRows; ++z) {
        // The pointer passed in stands on the entry for distance 0, so the offset runs from 1 -
        // height to height - 1. The vector form also reads the entries of the following rows,
        // hence the caller's check that a whole group of rows is left.
        const float* at = weights + (y - zoneTops[z]);
        T w;
        if constexpr (std::is_same_v<T, float>)
            w = *at;
        else
            w = mxv::Load(at);
        sum.weights += w;
        sum.left += w * Lift<T>(leftDistances[z]);
        sum.right += w * Lift<T>(rightDistances[z]);
    }
    return sum;
}

} // namespace

// Gives each image row the weighted mean of all 48 left and all 48 right distances, with near zone
// rows counting most. A distance of -1 takes part like the others and pulls the edge towards the
// centre. Each weight is above zero, so the division by their sum is always defined.
void CMXEngineAura6::SmoothEdges() {
    SizeEdges();
    if (height_ <= 0)
        return;
    const float c = static_cast<float>(centreZone_);
    const float width = static_cast<float>(width_);
    // A zone row at distance d from a row weighs 1 / (d * d + 1), the same at -d. The weights depend only on
    // the height, so they are worked out once for it: the divisions made this the outline's second largest
    // cost. Whole numbers below 2^24: d, and so the weights, are those the rows and zone tops give.
    const std::size_t distances = 2 * static_cast<std::size_t>(height_) - 1;
    // The table's length stands for the height it was built for, as 2 * height - 1 differs for
    // each height. Height 3 gives five entries: 0.2, 0.5, 1, 0.5, 0.2.
    if (rowWeights_.size() != distances) {
        rowWeights_.resize(distances);
        for (std::size_t t = 0; t < distances; ++t) {
            const float d = static_cast<float>(static_cast<int>(t) - (height_ - 1));
            rowWeights_[t] = 1.0f / (d * d + 1.0f);
        }
    }
    const float* weights = rowWeights_.data() + (height_ - 1);
    int zoneTops[kZoneRows];
    float left[kZoneRows];
    float right[kZoneRows];
    for (int z = 0; z < kZoneRows; ++z) {
        // Must round like the zone borders in Measure, or the distances would be weighed from the
        // wrong rows.
        zoneTops[z] = z * height_ / kZoneRows;
        left[z] = static_cast<float>(leftDistances_[z]);
        right[z] = static_cast<float>(rightDistances_[z]);
    }
    const auto setRow = [&](int y, float weightSum, float l, float r) {
        // Converts zones to pixels. At width 640 with centre 31 and mean distances 11 and 10, the
        // left edge is 19 * 640 / 60 = 202 and the right one 42.5 * 640 / 60 = 453. The clamp
        // keeps both within the row.
        const int leftColumn = static_cast<int>((c - l / weightSum - 1.0f) * width / kZoneColumns);
        const int rightColumn = static_cast<int>((r / weightSum + c + 1.5f) * width / kZoneColumns);
        SetRow(y, std::clamp(leftColumn, 0, width_ - 1), std::clamp(rightColumn, 0, width_ - 1));
    };
    int y = 0;
    for (; y + mxv::kLanes <= height_; y += mxv::kLanes) {
        const auto sum = WeighZoneRows<mxv::VecF>(y, zoneTops, weights, left, right);
        for (int k = 0; k < mxv::kLanes; ++k)
            setRow(y + k, sum.weights[k], sum.left[k], sum.right[k]);
    }
    for (; y < height_; ++y) {
        const auto sum = WeighZoneRows<float>(y, zoneTops, weights, left, right);
        setRow(y, sum.weights, sum.left, sum.right);
    }
}

// The template holds one record per row, so its size serves as the stored height. A repeated call
// for the same frame size returns at once, which lets TemplateEdges call it again after Process.
void CMXEngineAura6::MakeTemplate() {
    if (template_.size() == static_cast<std::size_t>(height_) && templateWidth_ == width_)
        return;
    BuildTemplate(width_, height_, template_);
    templateWidth_ = width_;
}

// Fills rows from the top down. In a 640 x 480 frame neck is 120 and top is 300: at row 120 the
// power term is 0 and left is the middle column 320, at row 300 it is about 0.863 and left is 320
// - 138 = 182. The right edge mirrors the left, here 640 - 182 - 1 = 457.
void CMXEngineAura6::BuildTemplate(int width, int height, mmx_array<tagAURA_ZONE_POINT>& rows) {
    rows.SetSize(static_cast<std::size_t>(std::max(height, 0)));
    if (height <= 0)
        return;
    if (width > 63 && height > 63) {
        const float h = static_cast<float>(height);
        const float neck = h / 4.0f;
        const int top = static_cast<int>((h + neck) / 2.0f);
        const float half = static_cast<float>(width) / 2.0f;
        for (int i = 0; i < height; ++i) {
            int left;
            // Rows below top repeat the rows above it in reverse, so row 301 takes the edge of row
            // 299. The source row always has the smaller index and is therefore already filled.
            if (i > top) {
                left = rows[std::clamp(2 * top - i, 0, height - 1)].left;
            } else {
                const float a = std::pow(std::fabs((static_cast<float>(i) - neck) / h), 0.15f);
                const float spread = i < neck ? 2.5f : 1.0f;
                left = static_cast<int>(half - a * (h / 3.0f) * spread + 0.5f);
            }
            // Below the shoulders of a narrow frame the formula leaves the row; the statistics measure up to
            // the edges, so they must lie in it.
            left = std::clamp(left, 0, width - 1);
            rows[i] = {left, width - left - 1};
        }
        return;
    }
    // Too small for the curve: the row is used from column 1 to its end, or from column 0 when it
    // is one pixel wide.
    for (tagAURA_ZONE_POINT& row : rows)
        row = {std::min(1, width - 1), width - 1};
}

void CMXEngineAura6::TemplateEdges() {
    MakeTemplate();
    SizeEdges();
    SetCentre(width_ / 2);
    for (int y = 0; y < height_; ++y)
        SetRow(y, template_[y].left, template_[y].right);
}

// One radius serves both directions, so the shape is a circle. A 640 x 480 frame gives radius 192
// and, at row 240, edges 128 and 512. Rows beyond the radius get the centre column on both sides,
// and the test e <= 1 keeps the square root's argument from going negative.
void CMXEngineAura6::EllipseEdges() {
    SizeEdges();
    const int centre = width_ / 2;
    SetCentre(centre);
    const float radius = static_cast<float>(std::min(width_, height_)) * 0.4f;
    for (int y = 0; y < height_; ++y) {
        const float e = static_cast<float>(std::abs(y - height_ / 2)) / radius;
        const int f = e <= 1.0f ? static_cast<int>(std::sqrt(1.0f - e * e) * radius + 0.5f) : 0;
        if (f != 0)
            SetRow(y, centre - f, centre + f);
        else
            SetRow(y, centre, centre);
    }
}

// Mode 1 asks for the largest face and only for group 0; modes from 2 up, such as the 10 that
// Process passes, ask for the face slot numbered like the group. Without a face the edges meet in
// the middle column. An empty slot's all-zero rectangle has radius 0 and puts centre and edges on
// column 0.
void CMXEngineAura6::FaceCircleEdges(int mode) {
    SizeEdges();
    std::optional<mx::RECT> face;
    if (faces_ != nullptr && !(mode == 1 && group_ != 0))
        face = faces_->FaceRect(mode < 2 ? -1 : group_);
    if (!face) {
        SetCentre(width_ / 2);
        for (int y = 0; y < height_; ++y)
            SetRow(y, width_ / 2, width_ / 2);
        return;
    }
    const long long centre = (static_cast<long long>(face->left) + face->right) / 2;
    // The radius comes from the face's width alone. A face from 100 to 200 across and 50 to 170
    // down has centre 150, radius 50 and middle row 110; at row 140 the half width is sqrt(2500 -
    // 900) = 40, so the edges are 110 and 190. The 64-bit type keeps the squares from overflowing.
    const long long radius = (static_cast<long long>(face->right) - face->left) / 2;
    const long long middle = (static_cast<long long>(face->top) + face->bottom) / 2;
    SetCentre(static_cast<int>(centre));
    for (int y = 0; y < height_; ++y) {
        const long long dy = y - middle;
        if (std::llabs(dy) < radius) {
            const auto v =
                static_cast<long long>(std::sqrt(static_cast<double>(radius * radius - dy * dy)) + 0.5);
            const long long left = centre - v < 1 ? 0 : centre - v;
            const long long right = std::min<long long>(centre + v, width_ - 1);
            SetRow(y, static_cast<int>(left), static_cast<int>(right));
        } else {
            SetRow(y, static_cast<int>(centre), static_cast<int>(centre));
        }
    }
}

// Sets the edges three columns outside the first and last non-zero pixels found. At width 640,
// pixels 200 to 400 give 197 and 403. An edge may not cross the centre: pixels 400 to 500 give
// 397, which is replaced by 320, and 503. An empty row gets the centre twice.
void CMXEngineAura6::ExtentEdges() {
    if (!IsReady() || !HasImage())
        return;
    SizeEdges();
    const int centre = width_ / 2;
    SetCentre(centre);
    for (int y = 0; y < height_; ++y) {
        const short* row = image_ + static_cast<std::size_t>(y) * width_;
        int left = -1;
        for (int x = 2; x < width_; ++x) {
            if (row[x] != 0) {
                left = x - 3;
                break;
            }
        }
        int right = -1;
        for (int x = width_ - 3; x >= 2; --x) {
            if (row[x] != 0) {
                right = x + 3;
                break;
            }
        }
        if (left == -1 || left > centre)
            left = centre;
        if (right == -1 || right < centre)
            right = centre;
        SetRow(y, left, right);
    }
}

// Copies the outline into the block with -1 for an edge too close to the centre. The minimum
// follows the frame width in the store, not the width Process was given: 640 gives 20, so with
// centre 330 a left edge at 320 becomes -1. Rows of the block beyond the common count keep their
// old contents.
void CMXEngineAura6::FillStatBlock(AuraStatBlock& block) {
    if (!IsReady() || block.leftEdges.data() == nullptr || block.rightEdges.data() == nullptr)
        return;
    int frameWidth = 0;
    int frameHeight = 0;
    engine_->GetConfig()->GetI(MX_VAR_SIZE, &frameWidth, &frameHeight, 0);
    const int minimum = 2 * frameWidth / 64;
    block.centre = centrePixels_;
    // A frame size that has moved on from the outline's or the block's keeps the rows both of them have.
    const std::size_t rows = std::min({static_cast<std::size_t>(std::max(frameHeight, 0)), leftEdges_.size(),
                                       block.leftEdges.size(), block.rightEdges.size()});
    int first = 0;
    int last = 0;
    for (std::size_t y = 0; y < rows; ++y) {
        const int left = centrePixels_ - leftEdges_[y].x < minimum ? -1 : leftEdges_[y].x;
        const int right = rightEdges_[y].x - centrePixels_ < minimum ? -1 : rightEdges_[y].x;
        block.leftEdges[y] = left;
        block.rightEdges[y] = right;
        // Only rows with both edges present count towards the first and last row. Rows between
        // those two may still hold -1, and both numbers stay 0 when no row qualifies.
        if (left > 0 && right > 0 && right - left > minimum) {
            last = static_cast<int>(y);
            if (first == 0)
                first = static_cast<int>(y);
        }
    }
    block.lastRow = last;
    block.firstRow = first;
}

// A negative origin draws nothing at all, while zones past the right or lower border are clipped.
// Zone values can exceed the palette, hence the cap at 255; after a full automatic analysis they
// are marks of 0 or 1 and pick the first two colours.
int CMXEngineAura6::DrawZones(std::uint32_t* out, const std::uint32_t* palette, int outWidth, int outHeight,
                              int x0, int y0) {
    if (!IsReady() || out == nullptr || palette == nullptr || x0 < 0 || y0 < 0)
        return 0;
    int drawn = 0;
    for (int i = 0; i < kZoneRows && y0 + i < outHeight; ++i) {
        for (int j = 0; j < kZoneColumns && x0 + j < outWidth; ++j) {
            out[static_cast<std::size_t>(y0 + i) * outWidth + x0 + j] =
                palette[std::min<std::uint32_t>(zones_(j, i), 255)];
            ++drawn;
        }
    }
    return drawn;
}

// Must run before the first SetRow of an outline, because SetRow writes by index and does not grow
// the vectors.
void CMXEngineAura6::SizeEdges() {
    leftEdges_.resize(static_cast<std::size_t>(height_));
    rightEdges_.resize(static_cast<std::size_t>(height_));
}

// The fixed shapes, face circles and pixel extents have no zone centre, so centreZone_ receives
// the pixel column too. Only the automatic analysis makes it a column of the grid.
void CMXEngineAura6::SetCentre(int column) {
    centreZone_ = column;
    centrePixels_ = column;
}

void CMXEngineAura6::SetRow(int y, int left, int right) {
    leftEdges_[y] = {left, y};
    rightEdges_[y] = {right, y};
}
