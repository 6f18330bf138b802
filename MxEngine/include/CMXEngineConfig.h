// The engine's variable store interface: 488 variables in 11 banks, their previous records, change counters
// and texts, and the engine settings kept through the host's profile. Its virtual functions are called by
// position from separately built libraries: the declaration order is the slot order and must not change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MxEngine/include/MxEngineVars.h"

// A forward declaration is enough here because GetEngine only hands out a pointer.
class CMXEngineBaseRef;

// The virtual part is reached by slot number, while the helpers at the end are ordinary inline
// members: they take no slot and are compiled into their caller. New helpers of that kind
// therefore leave the slot order alone, but a new virtual function or a changed signature does
// not. Slots 13 and 14 are overloads that differ only in pointer type, so the type of the argument
// decides which slot a call lands in.
class CMXEngineConfig {
public:
    /* 0 */ virtual int* GetMemberBlock() = 0;
    /* 1 */ virtual void Load() = 0;
    /* 2 */ virtual void Save() = 0;
    /* 3 */ virtual CMXEngineBaseRef* GetEngine() = 0;
    /* 4 */ virtual std::vector<std::uint8_t> GetProfileBin(const wchar_t* key) = 0;
    /* 5 */ virtual void WriteProfileBin(const wchar_t* key, const void* data, int size) = 0;
    /* 6 */ virtual void WriteProfileBinVector(const wchar_t* key, std::vector<std::uint8_t>& data) = 0;
    /* 7 */ virtual int GetProfileInt(const wchar_t* key, int defaultValue) = 0;
    /* 8 */ virtual void WriteProfileInt(const wchar_t* key, int value) = 0;
    /* 9 */ virtual std::wstring GetProfileString(const wchar_t* key, const wchar_t* defaultValue) = 0;
    /* 10 */ virtual void WriteProfileString(const wchar_t* key, const wchar_t* value) = 0;
    /* 11 */ virtual float GetProfileFloat(const wchar_t* key, float defaultValue) = 0;
    /* 12 */ virtual void WriteProfileFloat(const wchar_t* key, float value) = 0;
    /* 13 */ virtual void GetI(int id, int* i1, int* i2, int bank) = 0;
    /* 14 */ virtual void GetI(int id, long* i1, long* i2, int bank) = 0;
    /* 15 */ virtual void GetF(int id, float* f1, float* f2, int bank) = 0;
    /* 16 */ virtual std::int64_t* GetPtr(int id, int bank) = 0;
    /* 17 */ virtual int* GetI1(int id, int bank) = 0;
    /* 18 */ virtual int* GetI2(int id, int bank) = 0;
    /* 19 */ virtual float* GetF1(int id, int bank) = 0;
    /* 20 */ virtual float* GetF2(int id, int bank) = 0;
    /* 21 */ virtual tagMX_VAR* GetVar(int id, int bank) = 0;
    /* 22 */ virtual tagMX_VAR* GetPrevVar(int id, int bank) = 0;
    /* 23 */ virtual int GetVersion(int id) = 0;
    /* 24 */ virtual void PutVars(const int* ids, const tagMX_VAR* records, int count, int bank) = 0;
    /* 25 */ virtual void PutVar(int id, const tagMX_VAR* record, int bank) = 0;
    /* 26 */ virtual void PutI1Silent(int id, int value, int bank) = 0;
    /* 27 */ virtual void Touch(int id, int index, int bank, bool notify) = 0;
    /* 28 */ virtual void PutI1(int id, int value, int bank, bool notify) = 0;
    /* 29 */ virtual void PutPtr(int id, std::int64_t value, int bank, bool notify) = 0;
    /* 30 */ virtual void PutI1Raw(int id, int value, int bank) = 0;
    /* 31 */ virtual void PutI2(int id, int value, int bank, bool notify) = 0;
    /* 32 */ virtual void PutI2Raw(int id, int value, int bank) = 0;
    /* 33 */ virtual void PutF1(int id, float value, int bank, bool notify) = 0;
    /* 34 */ virtual void PutF2(int id, float value, int bank, bool notify) = 0;
    /* 35 */ virtual void PutI(int id, int i1, int i2, int bank, bool notify) = 0;
    /* 36 */ virtual void PutF(int id, float f1, float f2, int bank, bool notify) = 0;
    /* 37 */ virtual const wchar_t* GetStr(int id) = 0;
    /* 38 */ virtual void PutStr(int id, const wchar_t* text, bool notify, int index, int bank) = 0;
    /* 39 */ virtual void LoadStr(int id, const wchar_t* key) = 0;
    /* 40 */ virtual void SaveStr(int id, const wchar_t* key) = 0;
    /* 41 */ virtual void LoadI1(int id, const wchar_t* key) = 0;
    /* 42 */ virtual void LoadI2(int id, const wchar_t* key) = 0;
    /* 43 */ virtual void LoadF1(int id, const wchar_t* key) = 0;
    /* 44 */ virtual void LoadF2(int id, const wchar_t* key) = 0;
    /* 45 */ virtual void SaveI1(int id, const wchar_t* key) = 0;
    /* 46 */ virtual void SaveI2(int id, const wchar_t* key) = 0;
    /* 47 */ virtual void SaveF1(int id, const wchar_t* key) = 0;
    /* 48 */ virtual void SaveF2(int id, const wchar_t* key) = 0;
    /* 49 */ virtual void SetDefaultsHook() = 0;
    /* 50 */ virtual void SetDefaults() = 0;
    /* 51 */ virtual void PutResultLevel(int id, int stage, float rate, float cutoff, int highPass,
                                         int extra) = 0;
    /* 52 */ virtual void GetResultLevel(int id, int stage, float* rate, float* cutoff, int* highPass,
                                         int* active) = 0;
    /* 53 */ virtual bool IsStatVar(int id) = 0;
    /* 54 */ virtual int* GetModuleVar62() = 0;
    /* 55 */ virtual float GetStatLevelRaw(int id) = 0;
    /* 56 */ virtual ~CMXEngineConfig() = default;

    // One field or one record as a copy, for the engine's own code: 0 for an id or bank out of range. They
    // read through the slots above, which never meet a write half-way through one field.
    int I1(int id, int bank = 0) {
        // The start value is what the caller gets if GetI writes nothing, which is how an id or
        // bank out of range ends up as 0.
        int v = 0;
        // Null stands for the half that is not wanted. It would fit both GetI overloads; the int
        // pointer is what selects slot 13. Declaring v as long would silently move the call to
        // slot 14.
        GetI(id, &v, nullptr, bank);
        return v;
    }
    int I2(int id, int bank = 0) {
        int v = 0;
        // The mirror of I1, with null in the first place: I2(5) becomes GetI(5, nullptr, &v, 0),
        // bank 0 being the default.
        GetI(id, nullptr, &v, bank);
        return v;
    }
    float F1(int id, int bank = 0) {
        float v = 0.0f;
        // GetF has a single overload, so both float helpers go through slot 15.
        GetF(id, &v, nullptr, bank);
        return v;
    }
    float F2(int id, int bank = 0) {
        float v = 0.0f;
        // The argument position picks the field: swapping the two pointers would return f1 under
        // the name of F2.
        GetF(id, nullptr, &v, bank);
        return v;
    }
    tagMX_VAR Var(int id, int bank = 0) {
        // Value-initialised, so a rejected id or bank gives a record of zeros rather than stack
        // contents.
        tagMX_VAR v{};
        // The record is gathered in two calls, first the float pair and then the integer pair.
        // What holds for one field does not extend to all four: a write that lands between the
        // calls can pair older floats with newer integers. Code that needs the four values to
        // belong together must keep writers out itself.
        GetF(id, &v.f1, &v.f2, bank);
        GetI(id, &v.i1, &v.i2, bank);
        // Returned by value, so changing the result does not touch the store; a change has to go
        // through the Put functions.
        return v;
    }
};
