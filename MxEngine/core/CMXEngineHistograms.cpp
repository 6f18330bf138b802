// Histogram measures and distributions. Sums of counts are kept in 64 bits and weighted sums in double: the
// histograms of summed means hold counts large enough to overflow 32-bit sums.
#include "MxEngine/core/CMXEngineHistograms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/modules/CMXEngineProcDT.h"

namespace {

// The step that slot 73 reports when no histogram replaces it.
constexpr float kSpecialHistStep = 1.0f / 68.0f;
// Height of the fitted model's curve, about 1/(4 pi^2).
constexpr double kGaussModelHeight = 0.025330295910584447;

// First and last bin from 1 on that holds a count; false when there is none.
bool OccupiedSpan(const int* h, int n, int& first, int& last) {
    first = -1;
    for (int i = 1; i < n; ++i) {
        if (h[i] != 0) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    return first >= 0;
}

std::int64_t CountSum(const int* h, int begin, int end) {
    std::int64_t total = 0;
    for (int i = begin; i < end; ++i)
        total += h[i];
    return total;
}

} // namespace

float LineSymmetryOf(std::span<const AuraLineSides> rows) {
    double meanDifference = 0.0;
    double colourDifference = 0.0;
    int counted = 0;
    for (const AuraLineSides& r : rows) {
        const bool left = r.leftMean != 0;
        const bool right = r.rightMean != 0;
        if (left && right) {
            ++counted;
            meanDifference +=
                std::abs(static_cast<double>(r.leftMean) - r.rightMean) / std::max(r.leftMean, r.rightMean);
            if (r.leftColour != r.rightColour)
                colourDifference += std::abs(static_cast<double>(r.leftColour) - r.rightColour) / 255.0;
        } else if (left || right) {
            ++counted;
            meanDifference += 1.0;
            colourDifference += 1.0;
        }
    }
    if (counted == 0)
        return 0.0f;
    return static_cast<float>(1.0 - (meanDifference + colourDifference) / (2.0 * counted));
}

int SpecialHistogram(CMXEngineProcDT& periods, int id, int* out, float* step, int group) {
    if (step != nullptr)
        *step = kSpecialHistStep;
    if (id != MX_VAR_HIST_F6 && id != MX_VAR_HIST_F8)
        return 0;
    if (out == nullptr || group < 0 || group >= CMXEngineProcDT::kGroupCount)
        return 0;
    const ProcDTRingKind ring = id == MX_VAR_HIST_F6 ? ProcDTRingKind::Mean : ProcDTRingKind::Period;
    float range = 0.0f;
    const int pushes = periods.MakeHist(out, range, ring, group);
    if (step != nullptr)
        *step = range;
    return pushes;
}

// Placeholder: the aura statistic sets have no histograms yet; built with them.
int CMXEngineBaseCPU::GetHist1(int, int*, float*, int) {
    return 0;
}
// Placeholder: built with the aura statistic sets.
int CMXEngineBaseCPU::GetHist2(int, int*, float*, int) {
    return 0;
}
// Placeholder: built with the aura statistic sets.
int CMXEngineBaseCPU::GetHist3(int, int*, float*, int) {
    return 0;
}
// Placeholder until the engine owns its CMXEngineProcDT; the slot is then
// SpecialHistogram(<the engine's module>, id, out, step, group).
int CMXEngineBaseCPU::GetHistSpecial(int, int*, float*, int) {
    return 0;
}
// Placeholder: slots 74-77 read the statistic sets' histograms and per-row records; built with them.
void CMXEngineBaseCPU::CalcSpreadValue(bool) {}
void CMXEngineBaseCPU::CalcSpreadValues() {}
void CMXEngineBaseCPU::CalcAsymmetryValue(bool) {}
void CMXEngineBaseCPU::CalcAsymmetryValues() {}

float CMXEngineBaseCPU::HistMeanLow(const int* h, int n) {
    if (h == nullptr || n < 2)
        return 0.0f;
    const double rate = store_->F1(MX_VAR_FPSOUTR);
    const std::int64_t total = CountSum(h, 1, n);
    if (rate == 0.0 || total == 0)
        return 0.0f;
    const double step = rate / n;
    double weighted = 0.0;
    for (int i = 1; i < n; ++i)
        weighted += i * step * h[i];
    const double mean = weighted / static_cast<double>(total);
    double squares = 0.0;
    for (int i = 1; i < n; ++i) {
        const double d = i * step - mean;
        squares += d * d * h[i];
    }
    const double variance = squares / static_cast<double>(total);
    return static_cast<float>((mean - std::sqrt(variance)) / rate);
}

float CMXEngineBaseCPU::HistSpreadRatio(const int* h, int n) {
    if (h == nullptr || n < 2)
        return 0.0f;
    int occupied = 0;
    for (int i = 1; i < n; ++i)
        occupied += h[i] != 0 ? 1 : 0;
    const std::int64_t total = CountSum(h, 1, n);
    if (occupied < 2 || total == 0)
        return 0.0f;
    double weighted = 0.0;
    for (int i = 1; i < n; ++i)
        weighted += static_cast<double>(i) / n * h[i];
    const double mean = weighted / static_cast<double>(total);
    double m2 = 0.0;
    double m4 = 0.0;
    for (int i = 1; i < n; ++i) {
        const double d2 = (static_cast<double>(i) / n - mean) * (static_cast<double>(i) / n - mean);
        m2 += d2 * h[i];
        m4 += d2 * d2 * h[i];
    }
    m2 /= static_cast<double>(total);
    m4 /= static_cast<double>(total);
    return static_cast<float>(m2 / std::sqrt(m4));
}

float CMXEngineBaseCPU::HistEntropyDiff(const int* h, int n) {
    int first = 0;
    int last = 0;
    if (h == nullptr || !OccupiedSpan(h, n, first, last))
        return 0.0f;
    const std::int64_t total = CountSum(h, first, last + 1);
    if (total == 0)
        return 0.0f;
    const double t = static_cast<double>(total);
    double sum = 0.0;
    for (int i = first; i <= last; ++i)
        if (h[i] != 0)
            sum += h[i] / t * std::log(t / (static_cast<double>(n) * h[i]));
    return static_cast<float>(sum);
}

float CMXEngineBaseCPU::HistGeoScale(const int* h, int n) {
    int first = 0;
    int last = 0;
    if (h == nullptr || !OccupiedSpan(h, n, first, last))
        return 0.0f;
    const std::int64_t total = CountSum(h, first, last + 1);
    if (total == 0)
        return 0.0f;
    const double t = static_cast<double>(total);
    double logSum = 0.0;
    for (int i = first; i <= last; ++i)
        if (h[i] != 0)
            logSum += h[i] * std::log10(static_cast<double>(h[i]));
    return static_cast<float>(1.0 / n * t * 0.5 * std::pow(10.0, -logSum / t));
}

float CMXEngineBaseCPU::HistModeSpread(const int* h, int n) {
    if (h == nullptr || n <= 1)
        return 0.0f;
    const double step = static_cast<double>(store_->F1(MX_VAR_FPSOUTR)) / n;
    int mode = 1;
    int occupied = 0;
    for (int i = 1; i < n; ++i) {
        if (h[i] >= h[mode])
            mode = i;
        occupied += h[i] != 0 ? 1 : 0;
    }
    if (occupied == 0)
        return 0.0f;
    const double modeCount = h[mode];
    const double modePosition = mode * step;
    double spread = 0.0;
    for (int i = 1; i < n; ++i)
        if (h[i] != 0)
            spread += std::fabs((modePosition - i * step) * (modeCount - h[i]));
    if (spread == 0.0)
        return 0.0f;
    return static_cast<float>(std::log(spread / occupied));
}

// The model is evaluated twice instead of being kept in a work array, so any number of bins fits.
float CMXEngineBaseCPU::HistGaussFit(const int* h, int n) {
    if (h == nullptr || n < 1)
        return 0.0f;
    int occupied = 0;
    double weighted = 0.0;
    for (int i = 0; i < n; ++i) {
        occupied += h[i] != 0 ? 1 : 0;
        weighted += static_cast<double>(i) * h[i];
    }
    const std::int64_t total = CountSum(h, 0, n);
    if (total <= 0 || occupied == 0)
        return 0.0f;
    const double t = static_cast<double>(total);
    const double mean = weighted / t;
    double squares = 0.0;
    for (int i = 0; i < n; ++i)
        squares += (i - mean) * (i - mean) * h[i];
    const double sigma = std::sqrt(squares / t);
    if (sigma == 0.0)
        return 0.0f;
    const auto model = [&](int i) {
        const double z = (i - mean) / sigma;
        return std::exp(-0.5 * z * z) * kGaussModelHeight;
    };
    double modelSum = 0.0;
    for (int i = 0; i < n; ++i)
        if (h[i] != 0)
            modelSum += model(i);
    const double scale = modelSum / t;
    double energy = 0.0;
    double residual = 0.0;
    for (int i = 0; i < n; ++i) {
        if (h[i] == 0)
            continue;
        const double g = model(i);
        energy += g * g;
        residual += (h[i] * scale - g) * (h[i] * scale - g);
    }
    const double fit = 1.0 - std::sqrt(residual) / std::sqrt(energy);
    return static_cast<float>(std::clamp(fit, 0.0, 1.0));
}

// Placeholder: AuraStatBlock has no per-row records yet. Once it has, this passes fields 24, 25, 18 and 19 of
// each of the half's records to LineSymmetryOf.
float CMXEngineBaseCPU::LineSymmetry(const AuraStatBlock*) {
    return LineSymmetryOf({});
}

// Sorted descending; a plain sort leaves the same array as the selection the slot describes, since equal ints
// cannot be told apart. With nothing to sort there is no median: 0.
int CMXEngineBaseCPU::SortedCopyMedian(const int* src, int* dst, unsigned n) {
    if (n == 0 || src == nullptr || dst == nullptr)
        return 0;
    std::copy(src, src + n, dst);
    std::sort(dst, dst + n, std::greater<>());
    return dst[n / 2];
}
