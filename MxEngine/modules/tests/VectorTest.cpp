// The vector helpers that stand for per-lane selects: Min and Max give, to the bit, what a < b ? a : b and
// a > b ? a : b give in each lane, NaNs and signed zeros included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "MxEngine/modules/MxVector.h"

namespace {

std::uint32_t Bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

TEST(Vector, MinAndMaxAreTheSelectsInEveryLane) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float a, b;
    };
    const Case cases[] = {{1.0f, 2.0f},  {2.0f, 1.0f},  {-3.0f, 3.0f},    {5.0f, 5.0f},
                          {0.0f, -0.0f}, {-0.0f, 0.0f}, {nan, 1.0f},      {1.0f, nan},
                          {nan, -nan},   {inf, -inf},   {255.0f, 300.0f}, {-inf, 0.0f}};
    for (const Case& c : cases) {
        mxv::VecF a = mxv::Splat(c.a);
        mxv::VecF b = mxv::Splat(c.b);
        a[0] = c.b; // one lane the other way round
        b[0] = c.a;
        const mxv::VecF min = mxv::Min(a, b);
        const mxv::VecF max = mxv::Max(a, b);
        for (int i = 0; i < mxv::kLanes; ++i) {
            EXPECT_EQ(Bits(min[i]), Bits(a[i] < b[i] ? a[i] : b[i])) << c.a << " " << c.b << " lane " << i;
            EXPECT_EQ(Bits(max[i]), Bits(a[i] > b[i] ? a[i] : b[i])) << c.a << " " << c.b << " lane " << i;
        }
    }
}

} // namespace
