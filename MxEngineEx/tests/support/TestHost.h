// A host of the kind the GUI program is, for the framework's tests: a Base object that answers command-line
// options from a list of arguments, and a Registry object that keeps its values in the platform's settings
// store, under SOFTWARE\<base key>\MurvexEx\<section> of the user's store.
#pragma once

#include <string>
#include <vector>

#include "MxEngineEx/include/CMxEngineEx21.h"
#include "platform/settings/SettingsStore.h"

class TestHostBase : public CMxEngineExNS::CMxEngineExBaseInterface {
public:
    explicit TestHostBase(std::vector<std::wstring> commandLine = {})
        : commandLine_(std::move(commandLine)) {}

    // The option (compared without regard to case) and count - 1 arguments after it are on the command line.
    bool IsOptionSet(const wchar_t* name, int count) override;
    // The argument that stands index places after the option (empty when there is none); false when the
    // option is absent.
    bool GetOption(const wchar_t* name, int index, wchar_t* buffer, int size) override;

private:
    // Position of the option, or -1.
    int Find(const wchar_t* name) const;

    std::vector<std::wstring> commandLine_;
};

// The settings stores opened afresh from the environment for the life of a test (declare it after the
// variables that point the stores at a test folder, and before any object that uses a store).
struct FreshSettingsRoots {
    FreshSettingsRoots();
    ~FreshSettingsRoots();
    FreshSettingsRoots(const FreshSettingsRoots&) = delete;
    FreshSettingsRoots& operator=(const FreshSettingsRoots&) = delete;
};

class TestHostReg : public CMxEngineExNS::CMxEngineExRegInterface {
public:
    // Values live in store (the user's registry root unless a test gives another).
    explicit TestHostReg(int coreIndex, mx::SettingsStore* store = nullptr, std::wstring hostText = L"Video");

    // false: the framework's base key, "\" and the core index; true: the base key, "\", the host text, "\"
    // and the core index.
    const wchar_t* GetRegBase(bool withHostText) override;
    int GetProfileIntEx(const wchar_t* section, const wchar_t* entry, int defaultValue) override;
    void WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value) override;
    // Copies the stored text, or the default, cut to size - 1 characters; 1.
    int GetProfileStringEx(const wchar_t* section, const wchar_t* entry, wchar_t* buffer, int size,
                           const wchar_t* defaultValue) override;
    // A null value removes the entry.
    void WriteProfileStringEx(const wchar_t* section, const wchar_t* entry, const wchar_t* value) override;
    // With no buffer, the stored length; otherwise the buffer is cleared and gets up to size bytes.
    int GetProfileBinEx(const wchar_t* section, const wchar_t* entry, void* buffer, int size) override;
    void WriteProfileBinEx(const wchar_t* section, const wchar_t* entry, void* data, int size) override;
    void OnSettingsLoad(const char* text) override;
    bool IsLocked() override { return locked; }
    // The framework's save in one store transaction, then Flush.
    void MakeSave() override;
    void MakeLoad() override;

    // The store key of a profile section.
    std::wstring SectionKey(const wchar_t* section);
    mx::SettingsStore& Store() { return store_; }

    // Writes are skipped while the host's settings are locked or its writing is disabled.
    bool locked = false;
    bool writingDisabled = false;
    int settingsLoads = 0;

private:
    bool MayWrite() { return !locked && !writingDisabled; }

    mx::SettingsStore& store_;
    const int core_;
    const std::wstring hostText_;
    std::wstring base_[2];
};
