// Numbers out of variants of every type.
#include "MxEngineEx/core/VariantConversion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(VariantConversion, EveryTypeGivesItsNumber) {
    const struct {
        mx::Variant value;
        int asInt;
        float asFloat;
    } cases[] = {
        {mx::Variant::Int(mx::VT_I1, -5), -5, -5.0f},
        {mx::Variant::Int(mx::VT_UI1, 250), 250, 250.0f},
        {mx::Variant::Int(mx::VT_I2, -300), -300, -300.0f},
        {mx::Variant::Int(mx::VT_UI2, 65000), 65000, 65000.0f},
        {mx::Variant::Int(mx::VT_I4, -70000), -70000, -70000.0f},
        {mx::Variant::Int(mx::VT_INT, 12), 12, 12.0f},
        {mx::Variant::Int(mx::VT_UI4, 0xFFFFFFFFll), -1, 4294967296.0f},
        {mx::Variant::Int(mx::VT_I8, 0x100000002ll), 2, 4294967298.0f},
        {mx::Variant::Float(2.9f), 2, 2.9f},
        {mx::Variant::Float(-2.9f), -2, -2.9f},
        {mx::Variant::Double(1e20), 0, 1e20f},
        {mx::Variant::Double(-3.75), -3, -3.75f},
        {mx::Variant::Text(L"12abc"), 12, 12.0f},
        {mx::Variant::Text(L"2.5"), 2, 2.5f},
        {mx::Variant::Text(L"none"), 0, 0.0f},
        {mx::Variant::Bool(true), 1, 1.0f},
        {mx::Variant::Bool(false), 0, 0.0f},
        {mx::Variant(), 0, 0.0f},
        {mx::Variant(mx::VT_NULL), 0, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VariantToInt(c.value), c.asInt) << c.value.vt();
        EXPECT_FLOAT_EQ(VariantToFloat(c.value), c.asFloat) << c.value.vt();
    }
    EXPECT_EQ(VariantToInt(mx::Variant::Float(NAN)), 0);
}

} // namespace
