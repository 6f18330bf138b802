// The hub's variable object: the one place where a variable number becomes a value and back. Numbers above
// 488, taken as unsigned, are framework variables; the others reach the engine.
#pragma once

#include <map>
#include <mutex>

#include "platform/base/WinTypes.h"
#include "platform/variant/Variant.h"

class CMxExApp;

// Whether a number is a framework variable (negative numbers are, as is every number above 488).
constexpr bool IsFrameworkVariable(int number) {
    return static_cast<unsigned>(number) > 488u;
}

class CMxExVar {
public:
    explicit CMxExVar(CMxExApp* hub) : app(hub) {}
    virtual ~CMxExVar() = default;
    CMxExVar(const CMxExVar&) = delete;
    CMxExVar& operator=(const CMxExVar&) = delete;

    mx::Variant GetVar(int number, int index, mx::VARTYPE type, int which);
    bool PutVar(int number, int index, const mx::Variant& value, int which);
    // The value as a VT_INT or VT_R4 variant, into the first field of an engine variable; PutVarFloat always
    // writes index 0.
    bool PutVarInt(int number, int index, int value) {
        return PutVar(number, index, mx::Variant::Int(mx::VT_INT, value), 1);
    }
    bool PutVarFloat(int number, float value) { return PutVar(number, 0, mx::Variant::Float(value), 1); }

    // Placeholder: the engine variables' classes, the framework variable table with its bindings, the kept
    // free variables and the cell colours come with the framework variables. Until then engine values are
    // read and written by the variant's type (integers in the int fields, floats in the float fields, texts
    // as the text), framework values are kept as written and no cell is coloured. The cell colour of a
    // measurement or statistics value; false when the cell keeps its colour.
    bool UpdateColor(int kind, int index, int unused, mx::DWORD* colour);
    virtual mx::Variant GetEngineVar(int number, mx::VARTYPE type, int which);
    virtual bool PutEngineVar(int number, int index, const mx::Variant& value, int which);
    virtual mx::Variant GetInfoVar(int number, int index, mx::VARTYPE type, int which);
    virtual bool PutInfoVar(int number, int index, const mx::Variant& value);

protected:
    CMxExApp* const app;

private:
    std::mutex valuesMutex_;
    std::map<int, mx::Variant> values_;
};
