// Camera entries of the test's own machine-wide store, written the way an administrator prepares them.
#pragma once

#include <string>

#include "mxamcap/tests/support/IsolatedSettings.h"
#include "platform/base/Text.h"

// Writes camera entries into an isolated settings store that this object holds for its lifetime.
// An entry is one numbered key: Camera fills in a complete one, and the other writers then change
// or delete single values in it. They open the machine store for each call and share Key, so they
// agree on where an entry lies.
class CameraEntries {
public:
    explicit CameraEntries(const std::string& name) : settings_(name) {}

    static std::wstring Key(unsigned index) {
        // The precision pads to two digits: index 3 ends in 03, index 12 in 12.
        return mx::FormatCW(L"SOFTWARE\\OBRIX\\IpCamSource\\%0.2u", index);
    }
    // An enabled entry with an address, a name and a size and rate.
    void Camera(unsigned index, const std::wstring& url, const std::wstring& name, int w = 320, int h = 240,
                const std::wstring& fps = L"25") {
        auto store = settings_.OpenMachineStore();
        store->SetDword(Key(index), L"enable", 1);
        store->SetString(Key(index), L"url", url);
        store->SetString(Key(index), L"name", name);
        store->SetDword(Key(index), L"w", static_cast<mx::DWORD>(w));
        store->SetDword(Key(index), L"h", static_cast<mx::DWORD>(h));
        // The rate is text, unlike the size, so a test can also write a fraction or a malformed
        // rate.
        store->SetString(Key(index), L"fps", fps);
    }
    void Number(unsigned index, const wchar_t* name, int value) {
        settings_.OpenMachineStore()->SetDword(Key(index), name, static_cast<mx::DWORD>(value));
    }
    void Text(unsigned index, const wchar_t* name, const std::wstring& value) {
        settings_.OpenMachineStore()->SetString(Key(index), name, value);
    }
    void Remove(unsigned index, const wchar_t* name) {
        settings_.OpenMachineStore()->DeleteValue(Key(index), name);
    }
    const std::filesystem::path& Folder() const { return settings_.Folder(); }

private:
    IsolatedSettings settings_;
};
