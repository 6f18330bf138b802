// A host Registry object that keeps the profile's integers and texts in memory, for tests that write many
// settings (a store on disk makes each save slow); what it does not keep reads as missing.
#pragma once

#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/settings/SettingsStore.h"

// Answers the profile calls from two maps, one for integers and one for texts, under a single
// mutex, so calls may come from several threads. Both maps use the same joined key, yet an integer
// and a text of the same entry do not see each other. While the inherited locked flag is set,
// writes are dropped silently. Integer and Text let a test tell an entry that was not written from
// one that holds a default.
class MemoryReg : public TestHostReg {
public:
    MemoryReg() : TestHostReg(0, EmptyStore()) {}
    int GetProfileIntEx(const wchar_t* section, const wchar_t* entry, int defaultValue) override {
        std::lock_guard lock(mutex_);
        const auto found = integers_.find(Key(section, entry));
        return found != integers_.end() ? found->second : defaultValue;
    }
    void WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value) override {
        std::lock_guard lock(mutex_);
        if (!locked)
            integers_[Key(section, entry)] = value;
    }
    // The buffer must hold size characters, and size must be at least 1. Longer texts are cut:
    // with size 4, "Farbe" arrives as "Far" and the terminator. The result is 1 whether or not the
    // entry was found.
    int GetProfileStringEx(const wchar_t* section, const wchar_t* entry, wchar_t* buffer, int size,
                           const wchar_t* defaultValue) override {
        std::lock_guard lock(mutex_);
        const auto found = texts_.find(Key(section, entry));
        const std::wstring text =
            found != texts_.end() ? found->second : (defaultValue != nullptr ? defaultValue : L"");
        std::wcsncpy(buffer, text.c_str(), static_cast<std::size_t>(size) - 1);
        buffer[size - 1] = L'\0';
        return 1;
    }
    // A null value is kept as an empty text, so Text then returns an empty string, not nullopt.
    void WriteProfileStringEx(const wchar_t* section, const wchar_t* entry, const wchar_t* value) override {
        std::lock_guard lock(mutex_);
        if (!locked)
            texts_[Key(section, entry)] = value != nullptr ? value : L"";
    }
    void MakeSave() override {}
    // The integer or text kept for a profile entry, if any.
    std::optional<int> Integer(const std::wstring& section, const std::wstring& entry) {
        std::lock_guard lock(mutex_);
        const auto found = integers_.find(Key(section.c_str(), entry.c_str()));
        return found != integers_.end() ? std::optional<int>(found->second) : std::nullopt;
    }
    std::optional<std::wstring> Text(const std::wstring& section, const std::wstring& entry) {
        std::lock_guard lock(mutex_);
        const auto found = texts_.find(Key(section.c_str(), entry.c_str()));
        return found != texts_.end() ? std::optional<std::wstring>(found->second) : std::nullopt;
    }

private:
    // Null parts count as empty. The bar keeps "AB" with "C" apart from "A" with "BC": "AB|C" and
    // "A|BC".
    static std::wstring Key(const wchar_t* section, const wchar_t* entry) {
        return std::wstring(section != nullptr ? section : L"") + L"|" + (entry != nullptr ? entry : L"");
    }
    // One store, made at the first call, serves every MemoryReg of the process and keeps
    // ownership; the base receives a plain pointer.
    static mx::SettingsStore* EmptyStore() {
        static const std::unique_ptr<mx::SettingsStore> store = mx::SettingsStore::OpenEmpty();
        return store.get();
    }
    std::mutex mutex_;
    std::map<std::wstring, int> integers_;
    std::map<std::wstring, std::wstring> texts_;
};
