// The averaging stage's profile in the hub's settings.
#include "MxEngineEx/core/CBWTFilterAvgMX.h"

#include "MxEngineEx/core/CMxExApp.h"

namespace mxex {

namespace {

// Both sides of the profile use this one section, so a value written through any instance is read
// back by the others on the same settings.
constexpr const wchar_t* kSection = L"BWTFilterAvgMX";
constexpr int kTextChars = 1024;

// Loads the hub's atomic interface pointer afresh for each profile access, so a change of
// interface takes effect at the next call; null without a hub or an interface.
CMxEngineExNS::CMxEngineExRegInterface* Settings(CMxExApp* hub) {
    return hub != nullptr ? hub->reg.load() : nullptr;
}

} // namespace

int CBWTFilterAvgMX::GetProfileInt(const std::wstring& entry, int defaultValue) {
    CMxEngineExNS::CMxEngineExRegInterface* settings = Settings(app);
    return settings != nullptr ? settings->GetProfileIntEx(kSection, entry.c_str(), defaultValue)
                               : defaultValue;
}

void CBWTFilterAvgMX::WriteProfileInt(const std::wstring& entry, int value) {
    if (CMxEngineExNS::CMxEngineExRegInterface* settings = Settings(app))
        settings->WriteProfileIntEx(kSection, entry.c_str(), value);
}

std::wstring CBWTFilterAvgMX::GetProfileString(const std::wstring& entry, const std::wstring& defaultValue) {
    // Starts as 1024 zeros, so when no interface fills it the search below stops at position 0 and
    // the empty text comes back, not defaultValue.
    std::wstring text(kTextChars, L'\0');
    if (CMxEngineExNS::CMxEngineExRegInterface* settings = Settings(app))
        settings->GetProfileStringEx(kSection, entry.c_str(), text.data(), kTextChars, defaultValue.c_str());
    // Drops the unused tail: "abc" in the buffer leaves 3 characters, not 1024. This relies on a
    // terminator within the buffer.
    text.resize(text.find(L'\0'));
    return text;
}

void CBWTFilterAvgMX::WriteProfileString(const std::wstring& entry, const std::wstring& text) {
    if (CMxEngineExNS::CMxEngineExRegInterface* settings = Settings(app))
        settings->WriteProfileStringEx(kSection, entry.c_str(), text.c_str());
}

} // namespace mxex
