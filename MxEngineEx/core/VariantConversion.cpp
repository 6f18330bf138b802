#include "MxEngineEx/core/VariantConversion.h"

#include <cmath>

#include "platform/base/Text.h"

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
        return value.lVal();
    case mx::VT_R4:
    case mx::VT_R8: {
        const double number = value.vt() == mx::VT_R4 ? value.fltVal() : value.dblVal();
        // Out of range (NaN among it) has no integer: 0, where the processor would give garbage.
        return std::isfinite(number) && std::fabs(number) < 2147483648.0 ? static_cast<int>(number) : 0;
    }
    case mx::VT_BSTR:
        return static_cast<int>(mx::ParseLongC(value.bstrVal()));
    case mx::VT_BOOL:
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
