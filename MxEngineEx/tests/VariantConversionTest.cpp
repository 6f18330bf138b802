// Numbers out of variants of every type, variants of a requested type out of numbers, and the texts framework
// variables are kept as.
#include "MxEngineEx/include/VariantConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Fractions are cut towards zero, so -2.9 gives -2. Wide integers keep their low 32 bits:
// 0xFFFFFFFF becomes -1 and 0x100000002 becomes 2. A double beyond the range of int, such as 1e20,
// gives 0 instead. A text gives its leading number, so "12abc" is 12 and "none" is 0.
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
        // Large integers are rounded when they become floats: 4294967295 turns into 4294967296.
        // The comparison therefore allows the small tolerance of EXPECT_FLOAT_EQ.
        EXPECT_FLOAT_EQ(VariantToFloat(c.value), c.asFloat) << c.value.vt();
    }
    // NaN has no integer value and is turned into 0. It stands apart from the table because its
    // float result would not compare equal to itself.
    EXPECT_EQ(VariantToInt(mx::Variant::Float(NAN)), 0);
}

// NaN becomes true as a bool, because it is not equal to zero, but 0 as an integer. A negative
// number keeps its sign bits in an unsigned type, so -2.9 as VT_UI8 holds -2. VT_UINT gets no
// number at all, only a variant of that type.
TEST(VariantConversion, NumbersBecomeVariantsOfTheTypeAskedFor) {
    const struct {
        mx::Variant made;
        mx::Variant expected;
    } cases[] = {
        {VariantFromFloat(2.9f, mx::VT_I4), mx::Variant::Int(mx::VT_I4, 2)},
        {VariantFromFloat(-2.9f, mx::VT_I4), mx::Variant::Int(mx::VT_I4, -2)},
        {VariantFromFloat(-2.9f, mx::VT_UI8), mx::Variant::Int(mx::VT_UI8, -2)},
        {VariantFromFloat(0.5f, mx::VT_BSTR), mx::Variant::Text(L"0.5")},
        {VariantFromFloat(0.5f, mx::VT_R8), mx::Variant::Double(0.5)},
        {VariantFromFloat(0.25f, mx::VT_R4), mx::Variant::Float(0.25f)},
        {VariantFromFloat(NAN, mx::VT_BOOL), mx::Variant::Bool(true)},
        {VariantFromFloat(0.0f, mx::VT_BOOL), mx::Variant::Bool(false)},
        {VariantFromFloat(NAN, mx::VT_I4), mx::Variant::Int(mx::VT_I4, 0)},
        {VariantFromFloat(1.5f, mx::VT_UINT), mx::Variant(mx::VT_UINT)},
        {VariantFromInt(-1, mx::VT_BSTR), mx::Variant::Text(L"-1")},
        {VariantFromInt(5, mx::VT_BOOL), mx::Variant::Bool(true)},
        {VariantFromInt(-7, mx::VT_I8), mx::Variant::Int(mx::VT_I8, -7)},
        {VariantFromInt(3, mx::VT_R4), mx::Variant::Float(3.0f)},
        {VariantFromInt(3, mx::VT_R8), mx::Variant::Double(3.0)},
        {VariantFromInt(3, mx::VT_EMPTY), mx::Variant()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.made, c.expected) << c.expected.vt() << " " << VariantToText(c.expected).c_str();
    EXPECT_EQ(VariantToInt(VariantFromFloat(-2.9f, mx::VT_I2)), -2);
}

// VT_UINT is written as a signed number, so 0xFFFFFFFF becomes "-1", while the same bits as VT_UI4
// give "4294967295". Floats use their shortest exact text, "1.9" for 1.9f. Empty and null variants
// both become the empty text.
TEST(VariantConversion, KeptTextsOfEveryType) {
    const struct {
        mx::Variant value;
        const wchar_t* text;
    } cases[] = {
        {mx::Variant::Text(L"a b"), L"a b"},
        {mx::Variant::Int(mx::VT_I1, -3), L"-3"},
        {mx::Variant::Int(mx::VT_I2, -300), L"-300"},
        {mx::Variant::Int(mx::VT_I4, -70000), L"-70000"},
        {mx::Variant::Int(mx::VT_UINT, 0xFFFFFFFFll), L"-1"},
        {mx::Variant::Int(mx::VT_UI1, 255), L"255"},
        {mx::Variant::Int(mx::VT_UI4, 0xFFFFFFFFll), L"4294967295"},
        {mx::Variant::Int(mx::VT_I8, -5000000000ll), L"-5000000000"},
        {mx::Variant::Int(mx::VT_UI8, -1), L"18446744073709551615"},
        {mx::Variant::Float(1.9f), L"1.9"},
        {mx::Variant::Double(0.123456789), L"0.123456789"},
        {mx::Variant::Double(1e20), L"1e+20"},
        {mx::Variant::Bool(true), L"1"},
        {mx::Variant(), L""},
        {mx::Variant(mx::VT_NULL), L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VariantToText(c.value), c.text) << c.value.vt();
}

// The way back from the kept text. Integers stop at the first character that does not belong to
// them, so "-12abc" gives -12 and "1.9" gives 1.
TEST(VariantConversion, KeptTextsReadBackAsTheTypeAskedFor) {
    EXPECT_EQ(TextToVariant(L"1.9", mx::VT_I4), mx::Variant::Int(mx::VT_I4, 1));
    EXPECT_EQ(TextToVariant(L"-12abc", mx::VT_INT), mx::Variant::Int(mx::VT_INT, -12));
    EXPECT_EQ(TextToVariant(L"5000000000", mx::VT_I8), mx::Variant::Int(mx::VT_I8, 5000000000ll));
    EXPECT_EQ(TextToVariant(L"1.9", mx::VT_R4), mx::Variant::Float(1.9f));
    EXPECT_EQ(TextToVariant(L"0.123456789", mx::VT_R8), mx::Variant::Double(0.123456789));
    EXPECT_EQ(TextToVariant(L"x", mx::VT_BSTR), mx::Variant::Text(L"x"));
    EXPECT_EQ(TextToVariant(L"2", mx::VT_BOOL), mx::Variant::Bool(true));
    // A bool is decided by the whole number in the text: "0.5" counts as 0 and is false, although
    // VariantFromFloat treats any number other than zero as true.
    EXPECT_EQ(TextToVariant(L"0.5", mx::VT_BOOL), mx::Variant::Bool(false));
    EXPECT_EQ(TextToVariant(L"7", mx::VT_UINT), mx::Variant(mx::VT_UINT));
    // The empty text reads as zero, which is also how a variable missing from the settings comes
    // to read as a number.
    EXPECT_EQ(TextToVariant(L"", mx::VT_R4), mx::Variant::Float(0.0f));
    // The texts of older settings, written with six digits, read as ever.
    EXPECT_EQ(TextToVariant(L"0.123457", mx::VT_R8), mx::Variant::Double(0.123457));
    // Every float and double comes back exactly.
    for (float f : {0.1f, 1.0f / 3.0f, -7.25e-12f, std::numeric_limits<float>::max()})
        EXPECT_EQ(TextToVariant(NumberText(f), mx::VT_R4), mx::Variant::Float(f)) << f;
    // The thirds need the most digits, and the largest values would overflow if their text were
    // rounded up. NumberText has to write enough digits for an exact match in each case.
    for (double d : {0.1, 1.0 / 3.0, -7.25e-300, std::numeric_limits<double>::max()})
        EXPECT_EQ(TextToVariant(NumberText(d), mx::VT_R8), mx::Variant::Double(d)) << d;
}

} // namespace
