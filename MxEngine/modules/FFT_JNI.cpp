#include "MxEngine/modules/FFT_JNI.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "MxEngine/modules/FFTOrder.h"

namespace {

constexpr double kMinusTwoPi = -6.283185307179586;

// Doubles of the build's vector width (MX_VECTOR_BITS).
constexpr int kLanes = MX_VECTOR_BITS / 64;
using VecD = double __attribute__((vector_size(kLanes * 8)));

VecD Load(const double* p) {
    VecD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> T Read(const double* p) {
    if constexpr (std::is_same_v<T, double>)
        return *p;
    else
        return Load(p);
}

template <class T> void Write(double* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// One butterfly (or a vector of them, lane by lane the same) on the pair (l, p) with twiddle c + i d.
template <class T> void Butterfly(T c, T d, double* reL, double* imL, double* reP, double* imP) {
    const T rp = Read<T>(reP);
    const T ip = Read<T>(imP);
    const T rl = Read<T>(reL);
    const T il = Read<T>(imL);
    const T tr = c * rp - d * ip;
    const T ti = d * rp + c * ip;
    Write(reP, rl - tr);
    Write(imP, il - ti);
    Write(reL, rl + tr);
    Write(imL, il + ti);
}

} // namespace

void FFT_JNI::Init(int n) {
    if (n == n_)
        return;
    Clear();
    if (!fft::IsTransformSize(n))
        return;
    n_ = n;
    log2n_ = std::bit_width(static_cast<unsigned>(n)) - 1;
    // Stage s (half = 2^s) takes the twiddles of the angles k * stride * -2 pi / n, k < half, from
    // [half - 1, 2 * half - 1): in a row, so that a stage's butterflies go a vector at a time.
    cosTable_.resize(n - 1);
    sinTable_.resize(n - 1);
    for (int s = 0; s < log2n_; ++s) {
        const int half = 1 << s;
        const int stride = 1 << (log2n_ - s - 1);
        for (int k = 0; k < half; ++k) {
            const double angle = k * stride * kMinusTwoPi / n;
            cosTable_[half - 1 + k] = std::cos(angle);
            sinTable_[half - 1 + k] = std::sin(angle);
        }
    }
    re_.assign(n, 0.0);
    im_.assign(n, 0.0);
    magnitude_.assign(n / 2, 0.0);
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

    // Each butterfly of a stage touches its own pair, so the stage may take them in any order: group by
    // group, k after k, a vector of k at a time once a group is a vector wide. Every butterfly computes what
    // it computed alone.
    for (int s = 0; s < log2n_; ++s) {
        const int half = 1 << s;
        const double* c = cosTable_.data() + (half - 1);
        const double* d = sinTable_.data() + (half - 1);
        for (int group = 0; group < n; group += 2 * half) {
            double* re = re_.data() + group;
            double* im = im_.data() + group;
            int k = 0;
            if (half >= kLanes)
                for (; k < half; k += kLanes)
                    Butterfly<VecD>(Load(c + k), Load(d + k), re + k, im + k, re + half + k, im + half + k);
            for (; k < half; ++k)
                Butterfly<double>(c[k], d[k], re + k, im + k, re + half + k, im + half + k);
        }
    }

    for (int i = 0; i < n / 2; ++i)
        magnitude_[i] = std::sqrt(re_[i] * re_[i] + im_[i] * im_[i]);
    return magnitude_.data();
}
