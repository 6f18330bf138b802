/*
 * Resamples a drawn picture by looking up, for each destination pixel, the index of the source
 * pixel to read, so that no destination pixel stays unwritten. Resize and MakeBuffer prepare the
 * drawing targets. Process then has EdgeCentre reduce the statistic lines to a centre and a
 * spread, Factor turn each averaged statistic into a stretch, and WarpIndexes turn both into an
 * index map. The map and its key outlive the call, so later calls with equal inputs only do the
 * lookup. Buffers, size and map are shared by these calls without a lock of their own.
 */
#include "MxEngine/modules/CMXEngineDistortion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <utility>

#include "MxEngine/base/MxMemory.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/MxRounding.h"
#include "MxEngine/modules/MxVector.h"
#include "MxEngine/modules/StatLineSet.h"

namespace {

// The warp starts once the statistics behind its factors have seen a few frames.
constexpr int kFirstWarpedFrame = 5;

// The position in the table is the index into k, so reordering the rows would move a statistic to
// another direction of the warp.
struct FactorSource {
    int id;
    float target;
};
// k1 .. k8.
constexpr FactorSource kFactorSources[8] = {
    {MX_VAR_STAT_RES_P17, 0.7f},  {MX_VAR_STAT_RES_P19, 0.3f},  {MX_VAR_STAT_RES_P6, 0.3f},
    {MX_VAR_STAT_RES_P18, 0.75f}, {MX_VAR_STAT_RES_P16, 0.75f}, {MX_VAR_STAT_RES_F5X, 0.3f},
    {MX_VAR_STAT_RES_P7, 0.4f},   {MX_VAR_STAT_RES_P8, 0.2f},
};

using mxv::VecF;
using mxv::VecI;

// The second turn's cosine and sine.
struct TurnBack {
    // Both belong to -45 degrees: c is about 0.7071 and s about -0.7071. With all factors 1 this
    // turn exactly undoes the first one.
    float c;
    float s;
};

// Nearest pixel, clamped into 0 .. n - 1 as PixelIndex does it lane by lane: halves round up (the values are
// not negative where it matters), what lies below 0.5 or is not a number gives 0.
VecI NearestIndex(VecF v, int n) {
    // The limit is applied while still in float, because converting an out-of-range float to int
    // is undefined. A NaN fails v > 0 and becomes 0.
    const float top = static_cast<float>(n);
    const VecF inside = mxv::Min(v > 0.0f ? v : mxv::Splat(0.0f), mxv::Splat(top));
    const VecI whole = __builtin_convertvector(inside, VecI);
    // A true lane of a vector comparison is -1, so subtracting it adds one: 2.5 gives whole 2,
    // fraction 0.5 and result 3.
    const VecI rounded = whole - ((inside - __builtin_convertvector(whole, VecF)) >= 0.5f);
    return rounded < n - 1 ? rounded : mxv::SplatI(n - 1);
}

// Same name as the vector form, so that one body of Source serves both full lane groups and the
// single pixels at a row's end.
int NearestIndex(float v, int n) {
    return PixelIndex(v, n);
}

// Source row and column of the pixels whose first-turn coordinates are (a, b): stretched along the
// diagonals, turned back, stretched along the axes.
template <class F>
auto Source(F a, F b, const float (&k)[8], const TurnBack& back, const CMXEngineDistortion::Centre& centre,
            int width, int height) {
    // The sign picks the factor for each half of a diagonal. At 0 both choices give 0, so the warp
    // has no jump where the halves meet.
    const F b1 = (b > 0.0f ? mxv::Lift<F>(k[0]) : mxv::Lift<F>(k[2])) * b;
    const F a1 = (a > 0.0f ? mxv::Lift<F>(k[1]) : mxv::Lift<F>(k[3])) * a;
    // With u = 0.2, v = 0 and k[0] = k[1] = 0.8, a and b are 0.1414, shrink to 0.1131 and turn
    // back into p = 0.16, q = 0.
    const F p = back.c * b1 - back.s * a1;
    const F q = back.c * a1 + back.s * b1;
    const F p1 = (p > 0.0f ? mxv::Lift<F>(k[4]) : mxv::Lift<F>(k[6])) * p;
    const F q1 = (q > 0.0f ? mxv::Lift<F>(k[5]) : mxv::Lift<F>(k[7])) * q;
    // Row comes first, column second. Continuing with p = 0.16, k[4] = 0.5, centre.x = 0.5 and
    // width 640: 0.58 * 640 = 371.2, so the pixel at column 448 reads column 371.
    return std::pair{NearestIndex((q1 + centre.y) * static_cast<float>(height), height),
                     NearestIndex((p1 + centre.x) * static_cast<float>(width), width)};
}

// A null cell reads as 0. The relaxed load makes the read of a plain int atomic but orders no
// other memory, so only the flag's own value may be relied on.
int Cell(int* cell) {
    return cell != nullptr ? std::atomic_ref<int>(*cell).load(std::memory_order_relaxed) : 0;
}

} // namespace

CMXEngineDistortion::CMXEngineDistortion(CMXEngineBaseRef* engine) : engine_(engine) {}

// A distortion that is off or a size not above 0 gives 0 x 0, which also drops the buffers of
// earlier frames.
void CMXEngineDistortion::Resize() {
    CMXEngineConfig& store = *engine_->GetConfig();
    int w = 0;
    int h = 0;
    if (store.I1(MX_FILTER_DISTORTION) != 0 && store.I1(MX_VAR_SIZE) > 0 && store.I2(MX_VAR_SIZE) > 0) {
        w = store.I1(MX_VAR_SIZE);
        h = store.I2(MX_VAR_SIZE);
    }
    // Any change of size frees every buffer, so pointers from Buffer must not be kept across
    // Setup. At an unchanged size the buffers stay, including those of ids not asked for this
    // time.
    if (w != width_ || h != height_) {
        buffers_.clear();
        width_ = w;
        height_ = h;
    }
}

void CMXEngineDistortion::MakeBuffer(int id) {
    // The lookup inserts an empty entry for a new id; that is why a failed allocation has to erase
    // it again.
    mmx_array2<std::uint32_t>& buffer = buffers_[id];
    if (buffer.width() == width_ && buffer.height() == height_)
        return;
    try {
        buffer.SetSize(width_, height_);
    } catch (const std::bad_alloc&) {
        // Without its buffer the id is drawn straight into its destination, unwarped.
        buffers_.erase(id);
    }
}

std::uint32_t* CMXEngineDistortion::Buffer(int id) {
    const auto it = buffers_.find(id);
    return it != buffers_.end() ? it->second.data() : nullptr;
}

bool CMXEngineDistortion::Process(int id, std::uint32_t* destination, int first, int end) {
    const std::uint32_t* from = Buffer(id);
    if (from == nullptr || destination == nullptr)
        return false;
    // After this 0 <= first <= end <= height_, so a reversed range becomes empty and end - first
    // cannot wrap in the unsigned size below.
    first = std::clamp(first, 0, height_);
    end = std::clamp(end, first, height_);
    CMXEngineConfig& store = *engine_->GetConfig();
    const auto w = static_cast<std::size_t>(width_);
    if (store.I1(MX_VAR_NFRAME) < kFirstWarpedFrame || Cell(engine_->GetStateCell1()) != 0 ||
        Cell(engine_->GetStateCell2()) != 0) {
        MxMemcpy(destination + first * w, from + first * w, (end - first) * w * sizeof(std::uint32_t));
        return true;
    }
    // Without sets the block stays null, and EdgeCentre falls back to the picture's middle.
    const std::vector<StatLineSetGroup>* sets = engine_->GetAuraStatSets();
    const AuraStatBlock* block = sets != nullptr && !sets->empty() ? &(*sets)[0][0].b : nullptr;
    // The centre must be in the key before the factors are computed, since Factor measures from
    // it. The comparison leaves out the spread, which reaches the map only through k.
    WarpKey key{width_, height_, {}, EdgeCentre(block, width_, height_)};
    for (int i = 0; i < 8; ++i)
        key.k[i] =
            Factor(engine_->GetAVG(kFactorSources[i].id, nullptr, 0), kFactorSources[i].target, key.centre);
    // Every picture of a frame is warped alike: the map of source pixels is made once for all of them.
    if (!(key == mapKey_) || map_.size() != w * static_cast<std::size_t>(height_)) {
        // All rows are mapped even if this call wants a few, because a later call with the same
        // key may ask for any others.
        map_.resize(w * static_cast<std::size_t>(height_));
        WarpIndexes(map_.data(), width_, height_, 0, height_, key.k, key.centre);
        mapKey_ = key;
    }
    for (std::size_t p = first * w, last = end * w; p < last; ++p)
        destination[p] = from[map_[p]];
    return true;
}

CMXEngineDistortion::Centre CMXEngineDistortion::EdgeCentre(const AuraStatBlock* block, int width,
                                                            int height) {
    // Keeps the divisions below away from zero for an empty picture.
    width = std::max(width, 1);
    height = std::max(height, 1);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    if (block == nullptr)
        return {static_cast<float>(width / 2) / w, static_cast<float>(height / 2) / h, 1.0f};
    // Lines beyond the picture's height are ignored, and a shorter block is read only to its end.
    const std::size_t rows = std::min(block->lines.size(), static_cast<std::size_t>(height));
    double sumX = 0.0;
    double sumRows = 0.0;
    int n = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        const tagAURA_STAT_LINE& line = block->lines[i];
        if (line.rightEdge == line.leftEdge)
            continue;
        // Each edge counts as a point of its own: a line with edges 0 and 200 adds only column
        // 200.
        for (const int x : {line.rightEdge, line.leftEdge})
            if (x > 0) {
                sumX += x;
                sumRows += static_cast<double>(i);
                ++n;
            }
    }
    // With no edge found the sums are 0 and the divisor 1, so the centre becomes (0, 0), not the
    // middle.
    const double bx = sumX / std::max(n, 1);
    const double by = sumRows / std::max(n, 1);
    // A second pass is needed because the distances are measured from the finished mean.
    double distances = 0.0;
    int edges = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        const tagAURA_STAT_LINE& line = block->lines[i];
        for (const int x : {line.rightEdge, line.leftEdge})
            if (x > 0) {
                const double dy = static_cast<double>(i) - by;
                distances += std::sqrt((x - bx) * (x - bx) + dy * dy);
                ++edges;
            }
    }
    // Both directions are divided by the height: a mean distance of 120 pixels in a 480-row
    // picture gives 0.25.
    const double spread = distances / (std::max(edges, 1) * static_cast<double>(height));
    return {static_cast<float>(bx / width), static_cast<float>(by / height), static_cast<float>(spread)};
}

float CMXEngineDistortion::Factor(float value, float target, const Centre& centre) {
    // Written as a negated comparison so that NaN is caught here too.
    if (!(value > 0.0f) || value == target || !std::isfinite(value))
        return 1.0f;
    // Some corner is at least 0.7071 away from any finite centre, so the division by reach cannot
    // meet zero.
    float reach = 0.0f;
    for (const float cornerX : {0.0f, 1.0f})
        for (const float cornerY : {0.0f, 1.0f})
            reach = std::max(reach, std::hypot(cornerX - centre.x, cornerY - centre.y));
    // For value 0.9, target 0.7, spread 0.3 and a centred reach of 0.7071, the candidates are 0.8
    // and 0.424, and 0.8 wins.
    const float factor = std::max(1.0f - std::fabs(value - target), centre.spread / reach);
    return std::isfinite(factor) ? factor : 1.0f;
}

// Rows are not clamped here: the caller must keep first and end within the height. Rows outside
// the range are left untouched in out.
void CMXEngineDistortion::WarpIndexes(std::uint32_t* out, int width, int height, int first, int end,
                                      const float (&k)[8], const Centre& centre) {
    const float s = std::sin(std::numbers::pi_v<float> / 4.0f);
    const float c = std::cos(std::numbers::pi_v<float> / 4.0f);
    const TurnBack back{std::cos(-std::numbers::pi_v<float> / 4.0f),
                        std::sin(-std::numbers::pi_v<float> / 4.0f)};
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const auto row = static_cast<std::size_t>(width);
    // The column's parts of the first turn, made once for every row.
    std::vector<float> su(row), cu(row);
    for (int j = 0; j < width; ++j) {
        const float u = static_cast<float>(j) / w - centre.x;
        su[static_cast<std::size_t>(j)] = s * u;
        cu[static_cast<std::size_t>(j)] = c * u;
    }
    for (int i = first; i < end; ++i) {
        const float v = static_cast<float>(i) / h - centre.y;
        const float cv = c * v;
        const float sv = s * v;
        // The row is placed by its number in the whole picture, not relative to first.
        std::uint32_t* indexes = out + static_cast<std::size_t>(i) * row;
        std::size_t j = 0;
        for (; j + mxv::kLanes <= row; j += mxv::kLanes) {
            const auto [sourceRow, sourceColumn] = Source(
                mxv::Load(su.data() + j) + cv, mxv::Load(cu.data() + j) - sv, k, back, centre, width, height);
            const VecI index = sourceRow * width + sourceColumn;
            // memcpy because indexes + j need not be aligned for a vector. The clamped indexes are
            // not negative, so their int bits read the same as unsigned.
            std::memcpy(indexes + j, &index, sizeof index);
        }
        // The columns left over when the width is no multiple of the lane count go through the
        // same formula one at a time.
        for (; j < row; ++j) {
            const auto [sourceRow, sourceColumn] =
                Source(su[j] + cv, cu[j] - sv, k, back, centre, width, height);
            indexes[j] = static_cast<std::uint32_t>(sourceRow * width + sourceColumn);
        }
    }
}

// Builds a new map on each call and keeps nothing. The pictures must not overlap, since a row may
// read pixels from rows already written.
void CMXEngineDistortion::Warp(const std::uint32_t* from, std::uint32_t* to, int width, int height, int first,
                               int end, const float (&k)[8], const Centre& centre) {
    const auto row = static_cast<std::size_t>(width);
    std::vector<std::uint32_t> indexes(row * static_cast<std::size_t>(height));
    WarpIndexes(indexes.data(), width, height, first, end, k, centre);
    for (std::size_t p = static_cast<std::size_t>(first) * row, last = static_cast<std::size_t>(end) * row;
         p < last; ++p)
        to[p] = from[indexes[p]];
}
