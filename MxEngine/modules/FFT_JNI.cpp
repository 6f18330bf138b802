#include "MxEngine/modules/FFT_JNI.h"

#include <cmath>

#include "MxEngine/modules/FFTOrder.h"

namespace {

constexpr double kMinusTwoPi = -6.283185307179586;

} // namespace

void FFT_JNI::Init(int n) {
    if (n == n_)
        return;
    Clear();
    if (!fft::IsTransformSize(n))
        return;
    n_ = n;
    log2n_ = std::bit_width(static_cast<unsigned>(n)) - 1;
    const int half = n / 2;
    cosTable_.resize(half);
    sinTable_.resize(half);
    for (int i = 0; i < half; ++i) {
        const double angle = i * kMinusTwoPi / n;
        cosTable_[i] = std::cos(angle);
        sinTable_[i] = std::sin(angle);
    }
    re_.assign(n, 0.0);
    im_.assign(n, 0.0);
    magnitude_.assign(half, 0.0);
}

void FFT_JNI::Clear() {
    n_ = 0;
    log2n_ = 0;
    cosTable_ = {};
    sinTable_ = {};
    re_ = {};
    im_ = {};
    magnitude_ = {};
}

const double* FFT_JNI::Magnitudes(const float* in, int len) {
    if (len > 0)
        Init(len);
    if (re_.empty() || magnitude_.empty())
        return nullptr;
    const int n = n_;
    if (in != nullptr) {
        for (int i = 0; i < n; ++i) {
            re_[i] = in[i];
            im_[i] = 0.0;
        }
    }

    fft::BitReverseOrder(re_.data(), im_.data(), n);

    for (int s = 0; s < log2n_; ++s) {
        const int half = 1 << s;
        const int stride = 1 << (log2n_ - s - 1);
        for (int k = 0; k < half; ++k) {
            const double c = cosTable_[k * stride];
            const double d = sinTable_[k * stride];
            for (int l = k; l < n; l += 2 * half) {
                const int p = l + half;
                const double tr = c * re_[p] - d * im_[p];
                const double ti = d * re_[p] + c * im_[p];
                re_[p] = re_[l] - tr;
                im_[p] = im_[l] - ti;
                re_[l] += tr;
                im_[l] += ti;
            }
        }
    }

    for (int i = 0; i < n / 2; ++i)
        magnitude_[i] = std::sqrt(re_[i] * re_[i] + im_[i] * im_[i]);
    return magnitude_.data();
}
