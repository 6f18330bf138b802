#include "MxEngine/modules/CBWTFilterBW2O.h"

#include <cmath>
#include <mutex>

#include "MxEngine/base/MxProcessObjects.h"

namespace {

// The stored sections, taken as they are: they are not exact bilinear Butterworth designs (the low-pass gain
// at 0 Hz of the low keys is slightly off 1), and recomputing them would change every filtered value. Per key
// the low-pass section is b0, 2 b0, b0 / 1, a1, a2 and the high-pass one b0, -2 b0, b0 / 1, a1, a2 with the
// same a2.
struct StoredSection {
    int key;
    float lowB0;
    float lowA1;
    float a2;
    float highB0;
    float highA1;
};

constexpr StoredSection kStoredSections[] = {
    {1, 0.000945476524f, -1.91119707f, 0.914975822f, 0.956422925f, -1.91119707f},
    {2, 0.00362453237f, -1.8226949f, 0.837181628f, 0.914735675f, -1.8226949f},
    {3, 0.00766430469f, -1.73472571f, 0.766006589f, 0.87601614f, -1.73472571f},
    {4, 0.0133697828f, -1.64745998f, 0.7008968f, 0.836642742f, -1.64745998f},
    {5, 0.020109389f, -1.56101811f, 0.641351521f, 0.800480187f, -1.56101811f},
    {6, 0.0278602913f, -1.47548044f, 0.586919487f, 0.76563108f, -1.47548044f},
    {7, 0.0365719534f, -1.39089525f, 0.53719461f, 0.732032657f, -1.39089525f},
    {8, 0.0461316779f, -1.30728507f, 0.491812229f, 0.699772179f, -1.30728507f},
    {9, 0.056448739f, -1.22465158f, 0.450445443f, 0.668773532f, -1.22465158f},
    {10, 0.0674552768f, -1.14298046f, 0.412801594f, 0.638945699f, -1.14298046f},
    {15, 0.131106436f, -0.747789204f, 0.272214949f, 0.505001009f, -0.747789204f},
    {20, 0.206572086f, -0.36952737f, 0.195815712f, 0.391335785f, -0.36952737f},
    {25, 0.292893231f, 4.878e-17f, 0.171572879f, 0.292893231f, -6.263e-11f},
    {30, 0.391335785f, 0.36952737f, 0.195815712f, 0.206572086f, 0.36952737f},
    {35, 0.505001009f, 0.747789204f, 0.272214949f, 0.131106436f, 0.747789204f},
    {40, 0.638945699f, 1.14298046f, 0.412801594f, 0.0674552768f, 1.14298046f},
    {45, 0.800480187f, 1.56101811f, 0.641351521f, 0.020109389f, 1.56101811f},
};

void FillTableOnce() {
    CoefficientTable& table = FilterCoefficientTable();
    // Held across the check and the fill, so that two first constructions fill the table once.
    std::lock_guard lock(table.Section());
    if (!table.IsEmpty())
        return;
    for (const StoredSection& s : kStoredSections) {
        const BiquadCoefficients lowPass{s.lowB0, 2.0f * s.lowB0, s.lowB0, 1.0f, s.lowA1, s.a2};
        const BiquadCoefficients highPass{s.highB0, -2.0f * s.highB0, s.highB0, 1.0f, s.highA1, s.a2};
        table.Put(s.key, FilterCoefficients{lowPass, highPass});
    }
}

} // namespace

CBWTFilterBW2O::CBWTFilterBW2O() {
    FillTableOnce();
}

bool CBWTFilterBW2O::SetFreq(int key, bool highPass) {
    if (set_ && key == key_ && highPass == highPass_)
        return true;
    set_ = true;
    key_ = key;
    highPass_ = highPass;
    if (key == 0)
        return true;
    int foundKey = 0;
    FilterCoefficients found{};
    if (FilterCoefficientTable().FindNearest(key, foundKey, found)) {
        key_ = foundKey;
        const BiquadCoefficients& c = highPass ? found.highPass : found.lowPass;
        b0_ = c.b0;
        b1_ = c.b1;
        b2_ = c.b2;
        a1_ = c.a1;
        a2_ = c.a2;
    }
    return true;
}

float CBWTFilterBW2O::BiquadStep(float x) {
    if (key_ == 0)
        return x;
    // An input that is NaN or infinite would stay in the recursion for ever: it is dropped, and the last
    // output stands.
    if (!std::isfinite(x))
        return y1_;
    // a0 is 1 in every stored section.
    const float y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    y2_ = y1_;
    y1_ = y;
    x2_ = x1_;
    x1_ = x;
    return y;
}

void CBWTFilterBW2O::Reset() {
    x1_ = x2_ = 0.0f;
    y1_ = y2_ = 0.0f;
}
