// The value field of a variant: every width reads the low bytes of the same 8 bytes, as the conversion rules
// of the variable interfaces expect.
#include "platform/variant/Variant.h"

#include <gtest/gtest.h>

namespace mx {
namespace {

// Builds variants through the typed makers and reads them back through accessors of other widths,
// which shows that the accessors only reinterpret the stored bits and do not look at the type
// code. The later tests cover clearing and equality, where the type code does count.
TEST(VariantTest, IntegersFillTheWholeFieldAndEachWidthReadsItsLowBytes) {
    const Variant minusTwo = Variant::Int(VT_I8, -2);
    EXPECT_EQ(minusTwo.vt(), VT_I8);
    EXPECT_EQ(minusTwo.Bits(), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(minusTwo.cVal(), -2);
    EXPECT_EQ(minusTwo.bVal(), 0xFE);
    EXPECT_EQ(minusTwo.iVal(), -2);
    EXPECT_EQ(minusTwo.uiVal(), 0xFFFE);
    EXPECT_EQ(minusTwo.lVal(), -2);
    EXPECT_EQ(minusTwo.intVal(), -2);
    EXPECT_EQ(minusTwo.ulVal(), 0xFFFFFFFEu);
    EXPECT_EQ(minusTwo.uintVal(), 0xFFFFFFFEu);
    EXPECT_EQ(minusTwo.llVal(), -2);

    // The type code does not narrow the value: bit 32 stays in the field although VT_I4 is 32 bits
    // wide. lVal drops it and reads 5, while llVal still sees it.
    const Variant wide = Variant::Int(VT_I4, 0x100000005ll);
    EXPECT_EQ(wide.lVal(), 5);
    EXPECT_EQ(wide.llVal(), 0x100000005ll);
}

TEST(VariantTest, FloatsDoublesAndBooleansKeepTheirOwnBits) {
    const Variant f = Variant::Float(1.5f);
    EXPECT_EQ(f.vt(), VT_R4);
    EXPECT_EQ(f.fltVal(), 1.5f);
    // A float fills the low four bytes only, and the upper half stays zero.
    EXPECT_EQ(f.Bits() >> 32, 0u);

    const Variant d = Variant::Double(-0.1);
    EXPECT_EQ(d.vt(), VT_R8);
    EXPECT_EQ(d.dblVal(), -0.1);

    EXPECT_EQ(Variant::Bool(true).boolVal(), VARIANT_TRUE);
    // True is -1 in 16 bits and is widened without its sign, so a 32-bit read gives 65535 and not
    // -1. Int would have filled the upper bytes with ones.
    EXPECT_EQ(Variant::Bool(true).lVal(), 0xFFFF);
    EXPECT_EQ(Variant::Bool(false).boolVal(), VARIANT_FALSE);
    EXPECT_EQ(Variant::Bool(false).vt(), VT_BOOL);
}

TEST(VariantTest, AClearedVariantHasItsTypeAndNothingElse) {
    const Variant empty;
    EXPECT_EQ(empty.vt(), VT_EMPTY);
    const Variant r4(VT_R4);
    EXPECT_EQ(r4.vt(), VT_R4);
    EXPECT_EQ(r4.Bits(), 0u);
    EXPECT_EQ(r4.bstrVal(), L"");

    Variant text = Variant::Text(L"\u00E9t\u00E9");
    EXPECT_EQ(text.vt(), VT_BSTR);
    EXPECT_EQ(text.bstrVal(), L"\u00E9t\u00E9");
    // Clear resets the type as well as the text.
    text.Clear();
    EXPECT_EQ(text.vt(), VT_EMPTY);
    EXPECT_EQ(text.bstrVal(), L"");
}

TEST(VariantTest, EqualMeansTheSameTypeAndTheSameValue) {
    EXPECT_EQ(Variant::Int(VT_I4, 1), Variant::Int(VT_I4, 1));
    // Both codes stand for a 32-bit integer and the bits are the same, but the codes 3 and 22
    // differ, and that alone makes the variants unequal.
    EXPECT_NE(Variant::Int(VT_I4, 1), Variant::Int(VT_INT, 1));
    EXPECT_NE(Variant::Int(VT_I4, 1), Variant::Int(VT_I4, 2));
    EXPECT_EQ(Variant::Text(L"a"), Variant::Text(L"a"));
    EXPECT_NE(Variant::Text(L"a"), Variant::Text(L"b"));
    EXPECT_EQ(Variant::Float(2.0f), Variant::Float(2.0f));
}

} // namespace
} // namespace mx
