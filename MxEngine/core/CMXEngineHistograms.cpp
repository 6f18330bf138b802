// Histogram measures and distributions. Sums of counts are kept in 64 bits and weighted sums in double: the
// histograms of summed means hold counts large enough to overflow 32-bit sums.
#include "MxEngine/core/CMXEngineHistograms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/include/MxEngineResults.h"
#include "MxEngine/modules/CMXEngineProcDT.h"

namespace {

// The step that slot 73 reports when no histogram replaces it.
constexpr float kSpecialHistStep = 1.0f / 68.0f;
// Height of the fitted model's curve, about 1/(4 pi^2).
constexpr double kGaussModelHeight = 0.025330295910584447;

// The range is half open: callers pass 1 and n to leave bin 0 out, and an empty range gives 0.
std::int64_t CountSum(const int* h, int begin, int end) {
    std::int64_t total = 0;
    for (int i = begin; i < end; ++i)
        total += h[i];
    return total;
}

// First and last bin from 1 on that holds a count, and the total from the one to the other; 0 when no bin
// holds one.
std::int64_t OccupiedTotal(const int* h, int n, int& first, int& last) {
    first = -1;
    for (int i = 1; i < n; ++i) {
        if (h[i] != 0) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // CountSum excludes its end, hence last + 1. The test on first has to come before it: with no
    // occupied bin both indexes are -1 and the sum would read h[-1].
    return first < 0 ? 0 : CountSum(h, first, last + 1);
}

} // namespace

// Each counted row adds up to 1 for its means and up to 1 for its colours, hence the division by
// twice the row count. A row with means 100 and 50 and equal colours gives 1 - 0.5 / 2 = 0.75;
// adding a row with one side only gives 1 - 2.5 / 4 = 0.375.
float LineSymmetryOf(std::span<const tagAURA_STAT_LINE> rows) {
    double meanDifference = 0.0;
    double colourDifference = 0.0;
    int counted = 0;
    for (const tagAURA_STAT_LINE& r : rows) {
        const bool left = r.leftMean != 0;
        const bool right = r.rightMean != 0;
        if (left && right) {
            ++counted;
            // The mean difference is relative to the larger side, while the colour difference
            // below is relative to the full index range of 255.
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
    // Without a counted row the division below would be 0 / 0.
    if (counted == 0)
        return 0.0f;
    return static_cast<float>(1.0 - (meanDifference + colourDifference) / (2.0 * counted));
}

int SpecialHistogram(CMXEngineProcDT& periods, int id, int* out, float* step, int group) {
    // Written before the checks, so a refused call still leaves a defined step.
    if (step != nullptr)
        *step = kSpecialHistStep;
    if (id != MX_VAR_HIST_F6 && id != MX_VAR_HIST_F8)
        return 0;
    if (out == nullptr || group < 0 || group >= CMXEngineProcDT::kGroupCount)
        return 0;
    const ProcDTRingKind ring = id == MX_VAR_HIST_F6 ? ProcDTRingKind::Mean : ProcDTRingKind::Period;
    // MakeHist returns the range through a reference, so a local takes it and step may be null.
    float range = 0.0f;
    const int pushes = periods.MakeHist(out, range, ring, group);
    if (step != nullptr)
        *step = range;
    return pushes;
}

namespace {

// The source slot a result type names: MX1 and MX2 by their A and B flags, every other type slot 0.
int SourceSlotOf(int type) {
    switch (type) {
    case MX_RESULT_MX1_A:
    case MX_RESULT_MX1_B:
        return 1;
    case MX_RESULT_MX2_A:
    case MX_RESULT_MX2_B:
        return 2;
    default:
        return 0;
    }
}

// Any type not listed reads the A half. Together with SourceSlotOf this means that an unknown type
// is not refused but served from slot 0, half A.
bool IsBHalf(int type) {
    switch (type) {
    case MX_RESULT_SRC_B:
    case MX_RESULT_MX0_B:
    case MX_RESULT_MX1_B:
    case MX_RESULT_MX2_B:
    case MX_RESULT_DELTA_B:
    case MX_RESULT_DELTA_FB:
        return true;
    default:
        return false;
    }
}

} // namespace

int CMXEngineBaseCPU::CopyAuraHistogram(int type, int* out, float* fps, int group,
                                        mmx_array<int> AuraStatBlock::*histogram) {
    // The member pointer chooses the histogram, the type chooses slot and half. out must hold as
    // many ints as the chosen histogram has bins, since its size is not checked here.
    const int slot = SourceSlotOf(type);
    // Held to the end, so that bins, rate and frame number are read under one lock.
    CritSecGuard snapshot(snapshotLock_);
    if (slot >= static_cast<int>(auraStatSets_.size()) || group < 0 || group >= groupCount_.load())
        return 0;
    const StatLineSet& set = auraStatSets_[static_cast<std::size_t>(slot)][static_cast<std::size_t>(group)];
    const mmx_array<int>& bins = (IsBHalf(type) ? set.b : set.a).*histogram;
    // Returns before anything is written: on every 0 from here or above, out and *fps keep their
    // old contents.
    if (bins.size() == 0)
        return 0;
    if (out != nullptr)
        MxMemcpy(out, bins.data(), bins.size() * sizeof(int));
    if (fps != nullptr)
        *fps = store_->F1(MX_VAR_FPSOUTR);
    // The result is the frame number, not the number of bins copied.
    return store_->I1(MX_VAR_NFRAME);
}

int CMXEngineBaseCPU::GetHist1(int type, int* out, float* fps, int group) {
    return CopyAuraHistogram(type, out, fps, group,
                             store_->I1(MX_FILTER_HISTNW) != 0 ? &AuraStatBlock::meansByColour
                                                               : &AuraStatBlock::rowsByColour);
}

int CMXEngineBaseCPU::GetHist2(int type, int* out, float* fps, int group) {
    return CopyAuraHistogram(type, out, fps, group, &AuraStatBlock::values);
}

int CMXEngineBaseCPU::GetHist3(int type, int* out, float* fps, int group) {
    return CopyAuraHistogram(type, out, fps, group, &AuraStatBlock::segmentValues);
}

int CMXEngineBaseCPU::GetHistSpecial(int id, int* out, float* step, int group) {
    return SpecialHistogram(*periods_, id, out, step, group);
}

// A group whose set has no histogram gets 0 and the pass goes on with the next group, so that no group keeps
// the value of an earlier frame.
void CMXEngineBaseCPU::CalcSpreadValue(bool half) {
    const int id = half ? MX_VAR_STAT_RES_P7F : MX_VAR_STAT_RES_P7A;
    const int groups = groupCount_.load();
    const bool macro = store_->I1(MX_MACRO_ENABLE) != 0;
    // ShouldSkipFrame is asked at most once per pass, and only when some group has a usable
    // histogram; the answer then holds for all groups.
    std::optional<bool> skip;
    // With several groups, group 0 is left out and its stored value is not touched; a single group
    // is group 0 itself.
    for (int g = groups > 1 ? 1 : 0; g < groups; ++g) {
        float value = 0.0f;
        const AuraStatBlock* block = MainStatBlock(g, half);
        if (!macro && block != nullptr && block->meansByColour.size() != 0) {
            const mmx_array<int>& h = block->meansByColour;
            const int bins = std::min<int>(static_cast<int>(h.size()), 256);
            std::int64_t total = 0;
            std::int64_t weighted = 0;
            int occupied = 0;
            int mode = 0;
            int largest = 0;
            for (int k = 1; k < bins; ++k) {
                const int count = h[static_cast<std::size_t>(k)];
                total += count;
                weighted += static_cast<std::int64_t>(k) * count;
                occupied += count != 0;
                // The strict comparison keeps the lowest bin when several share the largest count.
                if (count > largest) {
                    largest = count;
                    mode = k;
                }
            }
            if (occupied > 0 && total > 0) {
                // Adding half the total rounds the mean to the nearest bin: 60 / 4 becomes (60 +
                // 2) / 4 = 15. A whole mean lets the squares be summed in integers.
                const std::int64_t mean = (weighted + total / 2) / total;
                std::int64_t squares = 0;
                for (int k = 1; k < bins; ++k)
                    squares += (mean - k) * (mean - k) * h[static_cast<std::size_t>(k)];
                if (!skip)
                    skip = ShouldSkipFrame();
                // The value is (4 * deviation + mode) / 512. Counts of 2 in bins 10 and 20 give
                // mean 15, squares 100, deviation 5 and mode 10, so (20 + 10) / 512 = 0.0586.
                if (!*skip)
                    value = static_cast<float>(
                        (4.0 * std::sqrt(static_cast<double>(squares) / static_cast<double>(total)) + mode) *
                        0.001953125);
            }
        }
        store_->PutF1(id, value, g, true);
    }
}

void CMXEngineBaseCPU::CalcSpreadValues() {
    CalcSpreadValue(true);
    CalcSpreadValue(false);
}

// Rows with a side, a mean or a colour of 0 do not count.
void CMXEngineBaseCPU::CalcAsymmetryValue(bool half) {
    const int id = half ? MX_VAR_STAT_RES_P6F : MX_VAR_STAT_RES_P6A;
    const int groups = groupCount_.load();
    const bool macro = store_->I1(MX_MACRO_ENABLE) != 0;
    // A negative height is raised to 0 first; cast directly to size_t it would become a huge row
    // limit.
    const std::size_t height = static_cast<std::size_t>(std::max(store_->I2(MX_VAR_SIZE), 0));
    std::optional<bool> skip;
    for (int g = groups > 1 ? 1 : 0; g < groups; ++g) {
        float value = 0.0f;
        const AuraStatBlock* block = MainStatBlock(g, half);
        if (!macro && block != nullptr && block->lines.size() != 0) {
            double sum = 0.0;
            int counted = 0;
            const std::size_t rows = std::min(height, block->lines.size());
            for (std::size_t r = 0; r < rows; ++r) {
                const tagAURA_STAT_LINE& line = block->lines[r];
                const int a = line.leftMean;
                const int b = line.rightMean;
                const int c = line.leftColour;
                const int d = line.rightColour;
                // Besides dropping incomplete rows, this keeps both divisors below above 0.
                // LineSymmetryOf differs here: it counts rows with one side as fully asymmetric.
                if (a <= 0 || b <= 0 || c <= 0 || d <= 0)
                    continue;
                ++counted;
                // Both differences are relative to the larger side. Means 100 and 50 with colours
                // 40 and 30 add 0.5 + 0.25, so that row alone gives 0.75 / 2 = 0.375.
                sum += std::abs(static_cast<double>(a - b) / std::max(a, b)) +
                       std::abs(static_cast<double>(c - d) / std::max(c, d));
            }
            if (counted > 0) {
                if (!skip)
                    skip = ShouldSkipFrame();
                if (!*skip)
                    value = static_cast<float>(std::min(1.0, sum / (2.0 * counted)));
            }
        }
        store_->PutF1(id, value, g, true);
    }
}

void CMXEngineBaseCPU::CalcAsymmetryValues() {
    CalcAsymmetryValue(true);
    CalcAsymmetryValue(false);
}

// Returns a pointer into mainStatSets_, which keeps ownership, so it must not outlive a rebuild of
// the sets. No lock is taken here, and null stands for a missing set or a group out of range.
const AuraStatBlock* CMXEngineBaseCPU::MainStatBlock(int group, bool half) const {
    if (mainStatSets_.empty() || group < 0 || group >= MX_BANK_CNT)
        return nullptr;
    const StatLineSet& set = mainStatSets_[0][static_cast<std::size_t>(group)];
    return half ? &set.b : &set.a;
}

// Mean minus one standard deviation, as a fraction of the output rate, without bin 0. With n = 4
// and one count each in bins 1 and 3 the mean is 0.5 and the deviation 0.25 of the rate, giving
// 0.25. A long upper tail can make the result negative.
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

// Second central moment over the root of the fourth, at most 1. Two equally filled bins give 1;
// counts 1, 2, 1 in bins 1 to 3 with n = 4 give 0.03125 / 0.0442 = 0.707.
float CMXEngineBaseCPU::HistSpreadRatio(const int* h, int n) {
    if (h == nullptr || n < 2)
        return 0.0f;
    int occupied = 0;
    for (int i = 1; i < n; ++i)
        occupied += h[i] != 0 ? 1 : 0;
    const std::int64_t total = CountSum(h, 1, n);
    // One occupied bin has no spread: both moments would be 0 and the ratio undefined.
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

// Entropy of bins 1 and up, in natural logarithms, minus log(n). All counts in one of 256 bins
// give -log(256) = -5.545; an even spread comes close to 0 from below.
float CMXEngineBaseCPU::HistEntropyDiff(const int* h, int n) {
    int first = 0;
    int last = 0;
    const std::int64_t total = h != nullptr ? OccupiedTotal(h, n, first, last) : 0;
    if (total == 0)
        return 0.0f;
    const double t = static_cast<double>(total);
    double sum = 0.0;
    // Empty bins are skipped because their logarithm would divide by zero.
    for (int i = first; i <= last; ++i)
        if (h[i] != 0)
            sum += h[i] / t * std::log(t / (static_cast<double>(n) * h[i]));
    return static_cast<float>(sum);
}

// This equals total / (2 * n * G), where G is the geometric mean of the counts, each weighted by
// itself. Two bins of 10 with n = 4 give 20 / (8 * 10) = 0.25.
float CMXEngineBaseCPU::HistGeoScale(const int* h, int n) {
    int first = 0;
    int last = 0;
    const std::int64_t total = h != nullptr ? OccupiedTotal(h, n, first, last) : 0;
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
        // On equal counts the later bin wins, unlike in CalcSpreadValue, where the first one does.
        if (h[i] >= h[mode])
            mode = i;
        occupied += h[i] != 0 ? 1 : 0;
    }
    if (occupied == 0)
        return 0.0f;
    const double modeCount = h[mode];
    const double modePosition = mode * step;
    double spread = 0.0;
    // Each occupied bin adds its distance from the mode times its shortfall in count. With a step
    // of 1, counts 5 in bin 1 and 2 in bin 3 give 2 * 3 = 6, and log(6 / 2) = 1.099.
    for (int i = 1; i < n; ++i)
        if (h[i] != 0)
            spread += std::fabs((modePosition - i * step) * (modeCount - h[i]));
    // Happens when all occupied bins hold the same count or the rate is 0; the logarithm of 0 must
    // not be taken.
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
    // Bin 0 takes part here, unlike in the measures above.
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
    // With all counts in one bin the model would divide by a zero sigma.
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
    // Scales the counts so that their sum equals the model's sum over the occupied bins. The
    // curve's height therefore cancels out of the final ratio.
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
    // 1 is a perfect match, as for two equally filled bins, where both model values are equal. The
    // residual can outgrow the model's own norm, so negative results are clamped to 0.
    const double fit = 1.0 - std::sqrt(residual) / std::sqrt(energy);
    return static_cast<float>(std::clamp(fit, 0.0, 1.0));
}

float CMXEngineBaseCPU::LineSymmetry(const AuraStatBlock* half) {
    // A missing half gives the same 0 as a half in which no row counts.
    if (half == nullptr)
        return 0.0f;
    return LineSymmetryOf({half->lines.data(), half->lines.size()});
}

// Sorted descending; a plain sort leaves the same array as the selection the slot describes, since equal ints
// cannot be told apart. With nothing to sort there is no median: 0.
int CMXEngineBaseCPU::SortedCopyMedian(const int* src, int* dst, unsigned n) {
    // src keeps its order; dst needs room for n ints and must not overlap src.
    if (n == 0 || src == nullptr || dst == nullptr)
        return 0;
    std::copy(src, src + n, dst);
    std::sort(dst, dst + n, std::greater<>());
    // For an even n this is the smaller of the two middle values, as the order is descending: 4,
    // 3, 2, 1 gives dst[2] = 2.
    return dst[n / 2];
}
