/*
 * Sums one row's weighted colour differences for a candidate shift, first in whole vectors, then
 * pixel by pixel for the remainder. Both loops apply the same formulas through Quotient and
 * Distance, so the score does not depend on the lane count.
 */
#include "MxEngine/modules/StabScore.h"

#include "MxEngine/modules/MxVector.h"

namespace {

using mxv::VecF;
using mxv::VecI;

// trunc((x + 0.5) * inverse): the integer quotient of x, as explained in the header.
inline VecI Quotient(VecF x, VecF inverse) {
    return __builtin_convertvector((x + 0.5f) * inverse, VecI);
}
inline std::int32_t Quotient(float x, float inverse) {
    return static_cast<std::int32_t>((x + 0.5f) * inverse);
}

template <class F> F Distance(const StabRowInput& row, int q, F (*load)(const float*)) {
    F d = mxv::Abs(load(row.now[0] + q) - load(row.before[0] + q));
    for (int c = 1; c < 3; ++c)
        d = mxv::Max(d, mxv::Abs(load(row.now[c] + q) - load(row.before[c] + q)));
    return d;
}

float LoadOne(const float* p) {
    return *p;
}

} // namespace

std::uint64_t StabRowScore(const StabRowInput& row, int levels, std::uint32_t mean, std::uint32_t peak) {
    // With levels 50 the divisor is 100: 299 becomes 2.995 and truncates to 2, 300 becomes 3.005
    // and gives 3.
    const float byWeight = 1.0f / static_cast<float>(2 * levels);
    const float byPeak = 1.0f / static_cast<float>(peak > 0 ? peak : 1);
    const float above = static_cast<float>(mean);
    VecI sums = mxv::SplatI(0);
    int q = 0;
    for (; q + mxv::kLanes <= row.count; q += mxv::kLanes) {
        const VecI weight =
            Quotient(mxv::Load(row.shifted + q) + mxv::Load(row.edges + q), mxv::Splat(byWeight));
        const VecF w = __builtin_convertvector(weight, VecF);
        const VecI part = Quotient(w * Distance<VecF>(row, q, mxv::Load), mxv::Splat(byPeak));
        // The comparison gives lanes of all ones or 0, so the mask keeps part or adds nothing. A
        // part is at most 255 * 255 = 65025, leaving a lane room for about 33000 vectors.
        sums += (w > above) & part;
    }
    std::uint64_t score = static_cast<std::uint64_t>(mxv::SumLanes(sums));
    for (; q < row.count; ++q) {
        const float w = static_cast<float>(Quotient(row.shifted[q] + row.edges[q], byWeight));
        if (w > above)
            score += static_cast<std::uint64_t>(Quotient(w * Distance<float>(row, q, LoadOne), byPeak));
    }
    return score;
}
