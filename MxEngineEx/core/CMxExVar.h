// The hub's variable object: the one place where a variable number becomes a value and back. Numbers above
// 488, taken as unsigned, are framework variables; the others reach the engine. Engine variables are read and
// written in the class each number has (integer, float, text); framework variables are views onto the hub's
// parts, or free variables kept as text and persisted by tag in the settings group "VAR". Every framework
// variable write is announced as a new-variable event while the hub is started.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/WinTypes.h"
#include "platform/variant/Variant.h"

class CMxExApp;

// Whether a number is a framework variable (negative numbers are, as is every number above 488).
constexpr bool IsFrameworkVariable(int number) {
    return static_cast<unsigned>(number) > 488u;
}

class CMxExVar {
public:
    // How an engine variable is read and written.
    enum EngineClass : std::uint8_t {
        kInteger = 2,
        kFloat = 3,
        kText = 4,
        kFirstWrite = 5,   // decided by the type of the first value written
        kFloatOrText = 6,  // text when text is asked for or written, else float
        kUnsupported = 255 // empty on reads; the first write decides as for kFirstWrite
    };
    // The class engine variable number (0 to 487) starts with.
    static EngineClass InitialEngineClass(int number);

    explicit CMxExVar(CMxExApp* hub);
    virtual ~CMxExVar() = default;
    CMxExVar(const CMxExVar&) = delete;
    CMxExVar& operator=(const CMxExVar&) = delete;

    mx::Variant GetVar(int number, int index, mx::VARTYPE type, int which);
    bool PutVar(int number, int index, const mx::Variant& value, int which);
    bool PutVarInt(int number, int index, int value);
    bool PutVarFloat(int number, float value);

    // which = 1 selects the first field of the engine's record, any other value the second. A number that has
    // no class, or a value that fits none, reads empty or is refused (false).
    virtual mx::Variant GetEngineVar(int number, mx::VARTYPE type, int which);
    virtual bool PutEngineVar(int number, int index, const mx::Variant& value, int which);
    virtual mx::Variant GetInfoVar(int number, int index, mx::VARTYPE type, int which);
    // False, with no event, for a value a checked variable refuses; true otherwise.
    virtual bool PutInfoVar(int number, int index, const mx::Variant& value);

    // Writes the free variables written in this run into the settings group "VAR", by tag.
    void SaveVarList();
    // Forgets the free variables written in this run, so that reads show the settings again (after the
    // group "VAR" was loaded from a bundle).
    void ForgetWrittenValues();
    // The cell colour of a measurement or statistics value; false when the cell keeps its colour.
    bool UpdateColor(int kind, int index, int unused, mx::DWORD* colour);

protected:
    CMxExApp* const app;

private:
    // What a framework variable's write binding did.
    enum class Written {
        Keep,    // keep the value as a free variable
        Done,    // the binding took the value
        Refused, // the value was refused (logged): no event
    };
    // The value of a bound number; nothing for a free one.
    std::optional<mx::Variant> ReadBound(int number, int index, mx::VARTYPE type, int which);
    Written WriteBound(int number, int index, const mx::Variant& value);

    mx::Variant ReadFree(int number, mx::VARTYPE type);
    EngineClass ClassOf(int number);

    std::mutex mutex_; // guards classes_ and written_
    std::array<EngineClass, 488> classes_;
    // Free variables written in this run, as text, by number.
    std::map<int, std::wstring> written_;

    // State the bindings keep for the hub.
    std::atomic<int> coreNumber_{0};
    std::atomic<int> deviceIndication_{0};
    std::atomic<int> liveAI_{0};
};
