// A value as it crosses the system's variable interfaces: a type code, numbered as the COM variant types are,
// with an 8-byte value field that every numeric type reads in its own width, or a text.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <utility>

namespace mx {

using VARTYPE = unsigned short;
using VARIANT_BOOL = short;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
};

class Variant {
public:
    // VT_EMPTY.
    Variant() = default;
    // A cleared variant of the type: the value field zero, the text empty.
    explicit Variant(VARTYPE type) : vt_(type) {}

    // An integer of any integer type, stored sign-extended over the whole value field, so that each width
    // reads its low bytes.
    static Variant Int(VARTYPE type, std::int64_t value) {
        return Variant(type, static_cast<std::uint64_t>(value));
    }
    static Variant Float(float value) { return Variant(VT_R4, std::bit_cast<std::uint32_t>(value)); }
    static Variant Double(double value) { return Variant(VT_R8, std::bit_cast<std::uint64_t>(value)); }
    static Variant Bool(bool value) {
        return Variant(VT_BOOL, static_cast<std::uint16_t>(value ? VARIANT_TRUE : VARIANT_FALSE));
    }
    static Variant Text(std::wstring text) {
        Variant v(VT_BSTR);
        v.text_ = std::move(text);
        return v;
    }

    VARTYPE vt() const { return vt_; }
    void Clear() { *this = Variant(); }

    // The value field as raw bits, and as each numeric member of a variant reads it.
    std::uint64_t Bits() const { return bits_; }
    void SetBits(std::uint64_t bits) { bits_ = bits; }
    std::int8_t cVal() const { return static_cast<std::int8_t>(bits_); }
    std::uint8_t bVal() const { return static_cast<std::uint8_t>(bits_); }
    std::int16_t iVal() const { return static_cast<std::int16_t>(bits_); }
    std::uint16_t uiVal() const { return static_cast<std::uint16_t>(bits_); }
    std::int32_t lVal() const { return static_cast<std::int32_t>(bits_); }
    std::uint32_t ulVal() const { return static_cast<std::uint32_t>(bits_); }
    std::int64_t llVal() const { return static_cast<std::int64_t>(bits_); }
    std::uint64_t ullVal() const { return bits_; }
    std::int32_t intVal() const { return lVal(); }
    std::uint32_t uintVal() const { return ulVal(); }
    float fltVal() const { return std::bit_cast<float>(ulVal()); }
    double dblVal() const { return std::bit_cast<double>(bits_); }
    VARIANT_BOOL boolVal() const { return iVal(); }
    // The text of a VT_BSTR; empty for every other type.
    const std::wstring& bstrVal() const { return text_; }

    // Same type, and the same text for VT_BSTR or the same value field for the others.
    bool operator==(const Variant& other) const {
        return vt_ == other.vt_ && (vt_ == VT_BSTR ? text_ == other.text_ : bits_ == other.bits_);
    }

private:
    Variant(VARTYPE type, std::uint64_t bits) : vt_(type), bits_(bits) {}

    VARTYPE vt_ = VT_EMPTY;
    std::uint64_t bits_ = 0;
    std::wstring text_;
};

} // namespace mx
