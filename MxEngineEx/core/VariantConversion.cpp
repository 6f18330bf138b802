// The conversions between numbers, texts and variants.
#include "MxEngineEx/include/VariantConversion.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/base/Text.h"

namespace {

// Selects the types that are built through Variant::Int. VT_BOOL stays out because it keeps only
// zero or non-zero and has its own case in each conversion.
bool IsIntegerType(mx::VARTYPE type) {
    switch (type) {
    case mx::VT_I2:
    case mx::VT_I4:
    case mx::VT_I1:
    case mx::VT_UI1:
    case mx::VT_UI2:
    case mx::VT_UI4:
    case mx::VT_I8:
    case mx::VT_UI8:
    case mx::VT_INT:
        return true;
    default:
        return false;
    }
}

// x truncated toward zero; a number beyond the 64-bit range (NaN among them) has no integer and gives 0.
std::int64_t TruncatedInteger(double x) {
    // The bound lies just below 2^63 (about 9.223e18). Casting a double that does not fit is
    // undefined behaviour, so the test has to come before the cast.
    return std::isfinite(x) && std::fabs(x) < 9.2e18 ? static_cast<std::int64_t>(x) : 0;
}

// Without a precision argument to_chars writes the fewest digits that read back to the same
// Number, independent of the locale. The longest double needs far fewer than 64 characters, so the
// error code is not looked at. The digits are plain ASCII and widen one to one.
template <class Number> std::wstring ShortestText(Number x) {
    char text[64];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, x);
    return std::wstring(text, end.ptr);
}

} // namespace

int VariantToInt(const mx::Variant& value) {
    switch (value.vt()) {
    case mx::VT_I1:
        return value.cVal();
    case mx::VT_UI1:
        return value.bVal();
    case mx::VT_I2:
        return value.iVal();
    case mx::VT_UI2:
        return value.uiVal();
    case mx::VT_I4:
    case mx::VT_INT:
    case mx::VT_UI4:
    case mx::VT_UINT:
    case mx::VT_I8:
    case mx::VT_UI8:
        // The wider and unsigned types are read through the signed 32-bit member too: a VT_UI4 of
        // 4294967295 comes out as -1.
        return value.lVal();
    case mx::VT_R4:
    case mx::VT_R8: {
        // A float widens to double without loss, so one test against exactly 2^31 serves both
        // types.
        const double number = value.vt() == mx::VT_R4 ? value.fltVal() : value.dblVal();
        // Out of range (NaN among it) has no integer: 0, where the processor would give garbage.
        return std::isfinite(number) && std::fabs(number) < 2147483648.0 ? static_cast<int>(number) : 0;
    }
    case mx::VT_BSTR:
        return static_cast<int>(mx::ParseLongC(value.bstrVal()));
    case mx::VT_BOOL:
        // A variant's true is stored as -1, hence the test instead of returning the member.
        return value.boolVal() != 0 ? 1 : 0;
    default:
        return 0;
    }
}

float VariantToFloat(const mx::Variant& value) {
    switch (value.vt()) {
    case mx::VT_I1:
        return value.cVal();
    case mx::VT_UI1:
        return value.bVal();
    case mx::VT_I2:
        return value.iVal();
    case mx::VT_UI2:
        return value.uiVal();
    case mx::VT_I4:
    case mx::VT_INT:
        return static_cast<float>(value.lVal());
    case mx::VT_UI4:
    case mx::VT_UINT:
        // Unsigned values are read through their own members here, so 4294967295 becomes about
        // 4.29e9 and not -1 as in VariantToInt. Above 2^24 a float cannot hold every integer:
        // 16777217 becomes 16777216.
        return static_cast<float>(value.ulVal());
    case mx::VT_I8:
        return static_cast<float>(value.llVal());
    case mx::VT_UI8:
        return static_cast<float>(value.ullVal());
    case mx::VT_R4:
        return value.fltVal();
    case mx::VT_R8:
        return static_cast<float>(value.dblVal());
    case mx::VT_BSTR:
        return static_cast<float>(mx::ParseDoubleC(value.bstrVal()));
    case mx::VT_BOOL:
        return value.boolVal() != 0 ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

mx::Variant VariantFromFloat(float x, mx::VARTYPE type) {
    if (IsIntegerType(type))
        return mx::Variant::Int(type, TruncatedInteger(x));
    switch (type) {
    case mx::VT_R4:
        return mx::Variant::Float(x);
    case mx::VT_R8:
        // Widening keeps the float's exact value, not its short decimal form: 0.1f stored this way
        // later reads as "0.10000000149011612" in VariantToText, while the VT_R4 and VT_BSTR cases
        // give "0.1".
        return mx::Variant::Double(x);
    case mx::VT_BSTR:
        return mx::Variant::Text(NumberText(x));
    case mx::VT_BOOL:
        // Nothing is truncated first, so 0.5 is true here although it gives 0 for an integer type.
        // NaN is unequal to zero and is true as well.
        return mx::Variant::Bool(x != 0.0f);
    default:
        return mx::Variant(type);
    }
}

// Kept apart from VariantFromFloat so that integers above 2^24 do not lose digits on the way
// through a float.
mx::Variant VariantFromInt(int v, mx::VARTYPE type) {
    if (IsIntegerType(type))
        return mx::Variant::Int(type, v);
    switch (type) {
    case mx::VT_R4:
        return mx::Variant::Float(static_cast<float>(v));
    case mx::VT_R8:
        return mx::Variant::Double(v);
    case mx::VT_BSTR:
        return mx::Variant::Text(std::to_wstring(v));
    case mx::VT_BOOL:
        return mx::Variant::Bool(v != 0);
    default:
        return mx::Variant(type);
    }
}

// The overload decides the number of digits, so a float must not be widened before the call.
std::wstring NumberText(float x) {
    return ShortestText(x);
}

std::wstring NumberText(double x) {
    return ShortestText(x);
}

std::wstring VariantToText(const mx::Variant& value) {
    switch (value.vt()) {
    case mx::VT_BSTR:
        return value.bstrVal();
    case mx::VT_I1:
        // The character type is promoted to int, so 65 gives "65" and not "A".
        return std::to_wstring(value.cVal());
    case mx::VT_I2:
        return std::to_wstring(value.iVal());
    case mx::VT_I4:
    case mx::VT_INT:
    case mx::VT_UINT:
        return std::to_wstring(value.lVal());
    case mx::VT_UI1:
        return std::to_wstring(value.bVal());
    case mx::VT_UI2:
        return std::to_wstring(value.uiVal());
    case mx::VT_UI4:
        return std::to_wstring(value.ulVal());
    case mx::VT_I8:
        return std::to_wstring(value.llVal());
    case mx::VT_UI8:
        return std::to_wstring(value.ullVal());
    case mx::VT_R4:
        return NumberText(value.fltVal());
    case mx::VT_R8:
        return NumberText(value.dblVal());
    case mx::VT_BOOL:
        return value.boolVal() != 0 ? L"1" : L"0";
    default:
        return {};
    }
}

mx::Variant TextToVariant(std::wstring_view text, mx::VARTYPE type) {
    if (IsIntegerType(type))
        return mx::Variant::Int(type, mx::ParseLongC(text));
    switch (type) {
    case mx::VT_R4:
        return mx::Variant::Float(static_cast<float>(mx::ParseDoubleC(text)));
    case mx::VT_R8:
        return mx::Variant::Double(mx::ParseDoubleC(text));
    case mx::VT_BSTR:
        return mx::Variant::Text(std::wstring(text));
    case mx::VT_BOOL:
        // The text is read as an integer, so "0.5" gives false, unlike the number 0.5 in
        // VariantFromFloat. The "1" and "0" that VariantToText writes for booleans come back
        // unchanged.
        return mx::Variant::Bool(mx::ParseLongC(text) != 0);
    default:
        return mx::Variant(type);
    }
}
