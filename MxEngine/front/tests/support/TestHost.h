// A host for the engine's tests: a CMxEngine21 whose profile is an in-memory map, and which can create an
// engine object of the build the test is linked with.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngine/include/CMXEngineBaseRef.h"

extern "C" CMXEngineBaseRef* engineCreateBase(void* host, int threadHint);

class TestHost : public CMxEngine21 {
public:
    struct Value {
        enum class Kind { Int, Text, Bin } kind = Kind::Int;
        int number = 0;
        std::wstring text;
        std::vector<std::uint8_t> bytes;
    };
    using Key = std::pair<std::wstring, std::wstring>; // (section, entry)

    TestHost() : CMxEngine21(HostOnly{}) {}
    ~TestHost() override { DestroyEngine(); }

    // Creates the engine over this host as the front does: engineCreateBase, then Init once.
    CMXEngineBase* CreateEngine(int threadHint = -1) {
        DestroyEngine();
        engine = engineCreateBase(this, threadHint);
        if (engine != nullptr)
            engine->Init(0);
        return Engine();
    }
    CMXEngineBase* Engine() const { return static_cast<CMXEngineBase*>(engine); }
    // Full stop, then the deleting destructor, as the front's owner and the front do.
    void DestroyEngine() {
        if (engine == nullptr)
            return;
        engine->Stop(false);
        delete static_cast<CMXEngineBase*>(engine);
        engine = nullptr;
    }

    // When false, text reads of missing entries leave the buffer untouched instead of copying the default.
    bool textReadsEchoDefault = true;

    std::map<Key, Value> profile;
    // Every (section, entry) read, in order.
    std::vector<Key> reads;
    int binaryReads = 0;
    int writes = 0;

    bool WasRead(const std::wstring& section, const std::wstring& entry) const;

    bool Has(const std::wstring& section, const std::wstring& entry) const {
        return profile.count({section, entry}) != 0;
    }
    const Value* Find(const std::wstring& section, const std::wstring& entry) const;

    int GetProfileIntEx(const wchar_t* section, const wchar_t* entry, int defaultValue) override;
    void WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value) override;
    int GetProfileStringEx(const wchar_t* section, const wchar_t* entry, wchar_t* buffer, int size,
                           const wchar_t* defaultValue) override;
    void WriteProfileStringEx(const wchar_t* section, const wchar_t* entry, const wchar_t* value) override;
    int GetProfileBinEx(const wchar_t* section, const wchar_t* entry, void* buffer, int size) override;
    void WriteProfileBinEx(const wchar_t* section, const wchar_t* entry, void* data, int size) override;
};
