/*
 * Runs eight radix-2 transforms side by side, with the same twiddles for every lane. Init builds
 * the tables and work arrays; Power loads the input, reorders it, runs the butterfly stages in
 * place and turns the lower half into powers. The work arrays then hold the spectrum, so a
 * following call with null input transforms that spectrum.
 */
#include "MxEngine/modules/FloatFFT8.h"

#include <cmath>

#include "MxEngine/base/MxMemory.h"
#include "MxEngine/modules/FFTOrder.h"

namespace {

constexpr float kMinusTwoPi = -6.2831855f;
constexpr int kLanes = 8;

tagFLOAT8 Splat(float v) {
    tagFLOAT8 r;
    for (float& lane : r.lane)
        lane = v;
    return r;
}

} // namespace

void FloatFFT8::Init(int n) {
    if (n == n_)
        return;
    // Emptied before the size is tested, so a refused size leaves empty arrays, which Power
    // answers with null.
    re_.SetSize(0);
    im_.SetSize(0);
    power_.SetSize(0);
    cosTable_.SetSize(0);
    sinTable_.SetSize(0);
    n_ = 0;
    log2n_ = 0;
    if (!fft::IsTransformSize(n))
        return;
    n_ = n;
    log2n_ = std::bit_width(static_cast<unsigned>(n)) - 1;
    const std::size_t half = static_cast<std::size_t>(n) / 2;
    cosTable_.SetSize(half);
    sinTable_.SetSize(half);
    // Half a turn is enough for every stage: n = 8 stores 0, -45, -90 and -135 degrees.
    for (std::size_t i = 0; i < half; ++i) {
        const float c = static_cast<float>(i) * kMinusTwoPi;
        cosTable_[i] = Splat(std::cos(c / static_cast<float>(n)));
        sinTable_[i] = Splat(std::sin(c / static_cast<float>(n)));
    }
    re_.SetSize(static_cast<std::size_t>(n), true);
    im_.SetSize(static_cast<std::size_t>(n), true);
    power_.SetSize(half, true);
}

const tagFLOAT8* FloatFFT8::Power(const tagFLOAT8* in, int len, float threshold) {
    if (len > 0)
        Init(len);
    if (re_.size() == 0 || power_.size() == 0)
        return nullptr;
    const int n = n_;
    if (in != nullptr) {
        MxMemcpy(re_.data(), in, static_cast<std::size_t>(n) * sizeof(tagFLOAT8));
        MxMemset(im_.data(), 0, static_cast<std::size_t>(n) * sizeof(tagFLOAT8));
    }
    tagFLOAT8* re = re_.data();
    tagFLOAT8* im = im_.data();

    fft::BitReverseOrder(re, im, n);

    for (int s = 0; s < log2n_; ++s) {
        const int half = 1 << s;
        const int stride = 1 << (log2n_ - s - 1);
        // For n = 8, stage s = 1 has half 2 and stride 2, so k = 1 takes table entry 2 (-90
        // degrees) for the pairs (1, 3) and (5, 7).
        for (int k = 0; k < half; ++k) {
            const tagFLOAT8& c = cosTable_[static_cast<std::size_t>(k * stride)];
            const tagFLOAT8& d = sinTable_[static_cast<std::size_t>(k * stride)];
            for (int l = k; l < n; l += 2 * half) {
                const int p = l + half;
                for (int v = 0; v < kLanes; ++v) {
                    // Both products are needed before re[p] and im[p] are overwritten, and entry p
                    // is written while entry l still holds its old value.
                    const float tr = c.lane[v] * re[p].lane[v] - d.lane[v] * im[p].lane[v];
                    const float ti = d.lane[v] * re[p].lane[v] + c.lane[v] * im[p].lane[v];
                    re[p].lane[v] = re[l].lane[v] - tr;
                    im[p].lane[v] = im[l].lane[v] - ti;
                    re[l].lane[v] += tr;
                    im[l].lane[v] += ti;
                }
            }
        }
    }

    const float scale = 1.0f / static_cast<float>(n);
    const float floor = threshold * threshold;
    tagFLOAT8* power = power_.data();
    for (int i = 0; i < n / 2; ++i) {
        for (int v = 0; v < kLanes; ++v) {
            const float p = (re[i].lane[v] * re[i].lane[v] + im[i].lane[v] * im[i].lane[v]) * scale;
            // With threshold 0.5 the floor is 0.25, and a power of exactly 0.25 reads 0. The
            // negated test also turns NaN into 0.
            power[i].lane[v] = threshold != 0.0f && !(p > floor) ? 0.0f : p;
        }
    }
    return power;
}
