// Routing of variable reads and writes between the engine and the framework.
#include "MxEngineEx/core/CMxExVar.h"

#include "MxEngineEx/core/CMxExApp.h"

mx::Variant CMxExVar::GetVar(int number, int index, mx::VARTYPE type, int which) {
    if (IsFrameworkVariable(number))
        return GetInfoVar(number, index, type, which);
    return GetEngineVar(number, type, which);
}

bool CMxExVar::PutVar(int number, int index, const mx::Variant& value, int which) {
    if (IsFrameworkVariable(number))
        return PutInfoVar(number, index, value);
    return PutEngineVar(number, index, value, which);
}

bool CMxExVar::UpdateColor(int, int, int, mx::DWORD*) {
    return false;
}

mx::Variant CMxExVar::GetEngineVar(int number, mx::VARTYPE type, int which) {
    if (number < 0 || number > 487)
        return {};
    CMxEngine21& engine = app->engine;
    const tagMX_VAR record = engine.GetVar(number);
    switch (type) {
    case mx::VT_R4:
        return mx::Variant::Float(which == 1 ? record.f1 : record.f2);
    case mx::VT_R8:
        return mx::Variant::Double(which == 1 ? record.f1 : record.f2);
    case mx::VT_BSTR: {
        const wchar_t* text = engine.GetStr(number);
        return mx::Variant::Text(text != nullptr ? text : L"");
    }
    case mx::VT_BOOL:
        return mx::Variant::Bool((which == 1 ? record.i1 : record.i2) != 0);
    case mx::VT_EMPTY:
        return {};
    default:
        return mx::Variant::Int(type, which == 1 ? record.i1 : record.i2);
    }
}

bool CMxExVar::PutEngineVar(int number, int index, const mx::Variant& value, int which) {
    if (number < 0 || number > 487)
        return false;
    CMxEngine21& engine = app->engine;
    switch (value.vt()) {
    case mx::VT_R4:
    case mx::VT_R8: {
        const float f = value.vt() == mx::VT_R4 ? value.fltVal() : static_cast<float>(value.dblVal());
        which == 1 ? engine.PutF1(number, f) : engine.PutF2(number, f);
        return true;
    }
    case mx::VT_BSTR:
        engine.PutStr(number, value.bstrVal().c_str(), index);
        return true;
    case mx::VT_EMPTY:
    case mx::VT_NULL:
        return false;
    default: {
        const int i = value.vt() == mx::VT_BOOL ? (value.boolVal() != 0 ? 1 : 0) : value.lVal();
        which == 1 ? engine.PutI1(number, i) : engine.PutI2(number, i);
        return true;
    }
    }
}

mx::Variant CMxExVar::GetInfoVar(int number, int, mx::VARTYPE, int) {
    std::lock_guard lock(valuesMutex_);
    auto found = values_.find(number);
    return found != values_.end() ? found->second : mx::Variant();
}

bool CMxExVar::PutInfoVar(int number, int, const mx::Variant& value) {
    std::lock_guard lock(valuesMutex_);
    values_[number] = value;
    return true;
}
