#include "MxEngine/modules/CMXEngineDistortion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <numbers>

#include "MxEngine/base/MxMemory.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/MxRounding.h"
#include "MxEngine/modules/StatLineSet.h"

namespace {

// The warp starts once the statistics behind its factors have seen a few frames.
constexpr int kFirstWarpedFrame = 5;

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

int Cell(int* cell) {
    return cell != nullptr ? std::atomic_ref<int>(*cell).load(std::memory_order_relaxed) : 0;
}

} // namespace

CMXEngineDistortion::CMXEngineDistortion(CMXEngineBaseRef* engine) : engine_(engine) {}

void CMXEngineDistortion::Resize() {
    CMXEngineConfig& store = *engine_->GetConfig();
    int w = 0;
    int h = 0;
    if (store.I1(MX_FILTER_DISTORTION) != 0 && store.I1(MX_VAR_SIZE) > 0 && store.I2(MX_VAR_SIZE) > 0) {
        w = store.I1(MX_VAR_SIZE);
        h = store.I2(MX_VAR_SIZE);
    }
    if (w != width_ || h != height_) {
        buffers_.clear();
        width_ = w;
        height_ = h;
    }
}

void CMXEngineDistortion::MakeBuffer(int id) {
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
    first = std::clamp(first, 0, height_);
    end = std::clamp(end, first, height_);
    CMXEngineConfig& store = *engine_->GetConfig();
    const auto w = static_cast<std::size_t>(width_);
    if (store.I1(MX_VAR_NFRAME) < kFirstWarpedFrame || Cell(engine_->GetStateCell1()) != 0 ||
        Cell(engine_->GetStateCell2()) != 0) {
        MxMemcpy(destination + first * w, from + first * w, (end - first) * w * sizeof(std::uint32_t));
        return true;
    }
    const std::vector<StatLineSetGroup>* sets = engine_->GetAuraStatSets();
    const AuraStatBlock* block = sets != nullptr && !sets->empty() ? &(*sets)[0][0].b : nullptr;
    const Centre centre = EdgeCentre(block, width_, height_);
    float k[8];
    for (int i = 0; i < 8; ++i)
        k[i] = Factor(engine_->GetAVG(kFactorSources[i].id, nullptr, 0), kFactorSources[i].target, centre);
    Warp(from, destination, width_, height_, first, end, k, centre);
    return true;
}

CMXEngineDistortion::Centre CMXEngineDistortion::EdgeCentre(const AuraStatBlock* block, int width,
                                                            int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    if (block == nullptr)
        return {static_cast<float>(width / 2) / w, static_cast<float>(height / 2) / h, 1.0f};
    const std::size_t rows = std::min(block->lines.size(), static_cast<std::size_t>(height));
    double sumX = 0.0;
    double sumRows = 0.0;
    int n = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        const tagAURA_STAT_LINE& line = block->lines[i];
        if (line.rightEdge == line.leftEdge)
            continue;
        for (const int x : {line.rightEdge, line.leftEdge})
            if (x > 0) {
                sumX += x;
                sumRows += static_cast<double>(i);
                ++n;
            }
    }
    const double bx = sumX / std::max(n, 1);
    const double by = sumRows / std::max(n, 1);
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
    const double spread = distances / (std::max(edges, 1) * static_cast<double>(height));
    return {static_cast<float>(bx / width), static_cast<float>(by / height), static_cast<float>(spread)};
}

float CMXEngineDistortion::Factor(float value, float target, const Centre& centre) {
    if (!(value > 0.0f) || value == target || !std::isfinite(value))
        return 1.0f;
    float reach = 0.0f;
    for (const float cornerX : {0.0f, 1.0f})
        for (const float cornerY : {0.0f, 1.0f})
            reach = std::max(reach, std::hypot(cornerX - centre.x, cornerY - centre.y));
    const float factor = std::max(1.0f - std::fabs(value - target), centre.spread / reach);
    return std::isfinite(factor) ? factor : 1.0f;
}

void CMXEngineDistortion::Warp(const std::uint32_t* from, std::uint32_t* to, int width, int height, int first,
                               int end, const float (&k)[8], const Centre& centre) {
    const float s = std::sin(std::numbers::pi_v<float> / 4.0f);
    const float c = std::cos(std::numbers::pi_v<float> / 4.0f);
    const float sBack = std::sin(-std::numbers::pi_v<float> / 4.0f);
    const float cBack = std::cos(-std::numbers::pi_v<float> / 4.0f);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const auto row = static_cast<std::size_t>(width);
    for (int i = first; i < end; ++i) {
        const float v = static_cast<float>(i) / h - centre.y;
        std::uint32_t* out = to + static_cast<std::size_t>(i) * row;
        for (int j = 0; j < width; ++j) {
            const float u = static_cast<float>(j) / w - centre.x;
            // Turned by 45 degrees, stretched along the diagonals, turned back, stretched along the axes.
            const float a = s * u + c * v;
            const float b = c * u - s * v;
            const float b1 = (b > 0.0f ? k[0] : k[2]) * b;
            const float a1 = (a > 0.0f ? k[1] : k[3]) * a;
            const float p = cBack * b1 - sBack * a1;
            const float q = cBack * a1 + sBack * b1;
            const float p1 = (p > 0.0f ? k[4] : k[6]) * p;
            const float q1 = (q > 0.0f ? k[5] : k[7]) * q;
            const int sourceRow = PixelIndex((q1 + centre.y) * h, height);
            const int sourceColumn = PixelIndex((p1 + centre.x) * w, width);
            out[j] = from[static_cast<std::size_t>(sourceRow) * row + static_cast<std::size_t>(sourceColumn)];
        }
    }
}
