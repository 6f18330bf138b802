// The module object and the capture library's profile in the user's settings store.
#include "mxamcap/CMXAMCapApp.h"

#include <atomic>

#include "mxamcap/FilterRegistration.h"
#include "platform/base/System.h"
#include "platform/settings/Registry.h"

namespace {

// Reads and writes the library's settings as named values in the current user's store and finds
// the folder its companion files lie in. Both directions go through Locate, which turns a section
// and an entry into a key and a value name, so SetRegistryKey has to come first: while the key is
// empty, writes return false and reads return the caller's default. The key is shared between
// threads and is read as a copy taken under its lock.
std::atomic<int> g_instances{0};

// Bytes of a text as the registry held it: UTF-16 units, two bytes each.
std::size_t Utf16Bytes(const std::wstring& text) {
    std::size_t units = 0;
    // A character above 0xFFFF takes two UTF-16 units but one element here: "A" plus one such
    // character is 3 units, so 6 bytes.
    for (wchar_t c : text)
        units += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    return units * 2;
}

} // namespace

bool CMXAMCapApp::InitInstance() {
    ++g_instances;
    return EnsureGStreamer();
}

void CMXAMCapApp::ExitInstance() {
    --g_instances;
}

void CMXAMCapApp::SetRegistryKey(std::wstring_view key) {
    std::lock_guard lock(lock_);
    if (registryKey_ != key)
        registryKey_ = key;
}

std::wstring CMXAMCapApp::RegistryKey() const {
    std::lock_guard lock(lock_);
    return registryKey_;
}

std::wstring CMXAMCapApp::SafeSectionName(std::wstring_view section) {
    std::wstring safe(section);
    for (wchar_t& c : safe) {
        const bool keep = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                          c == L'-' || c == L'_';
        if (!keep)
            c = L'_';
    }
    return safe;
}

std::size_t CMXAMCapApp::ReadBufferBytesFor(std::size_t valueBytes) {
    // The value must be smaller than the buffer by at least two bytes: 1022 bytes fit in 1024, but
    // 1024 bytes need 2048.
    for (std::size_t bytes = 1024; bytes <= 4194304; bytes *= 2)
        if (valueBytes < bytes - 1)
            return bytes;
    return 0;
}

bool CMXAMCapApp::Locate(std::wstring_view section, std::wstring_view entry, std::wstring& key,
                         std::wstring& name) const {
    const std::wstring registryKey = RegistryKey();
    if (registryKey.empty())
        return false;
    std::wstring fullSection(section);
    name = entry;
    // The entry splits at its last backslash, and SafeSectionName then flattens the joined section
    // into one subkey. Section "Video" with entry "Cam\Size" gives the subkey "Video_Cam" and the
    // value name "Size", the same place as section "Video_Cam" with entry "Size".
    if (const std::size_t slash = entry.rfind(L'\\'); slash != std::wstring_view::npos) {
        fullSection += L"\\";
        fullSection += entry.substr(0, slash);
        name = entry.substr(slash + 1);
    }
    key = L"SOFTWARE\\" + registryKey + L"\\" + SafeSectionName(fullSection);
    return true;
}

bool CMXAMCapApp::WriteProfileString(std::wstring_view section, std::wstring_view entry,
                                     std::wstring_view value) {
    std::wstring key, name;
    if (!Locate(section, entry, key, name))
        return false;
    mx::SettingsStore& store = mx::GetRegistryRoot(mx::RegRoot::CurrentUser);
    if (!store.CreateKey(key))
        return false;
    // Stored as a list of one text: the value's characters with no terminator, as the library always has.
    store.SetMultiString(key, name, {std::wstring(value)});
    return true;
}

std::wstring CMXAMCapApp::GetProfileString(std::wstring_view section, std::wstring_view entry,
                                           std::wstring_view defaultValue) const {
    std::wstring key, name;
    if (!Locate(section, entry, key, name))
        return std::wstring(defaultValue);
    const std::optional<mx::RegValue> value =
        mx::GetRegistryRoot(mx::RegRoot::CurrentUser).GetValue(key, name);
    if (!value)
        return std::wstring(defaultValue);
    // An empty list leaves the text empty and counts as a stored value, so the default is not used
    // for it.
    std::wstring text;
    if (value->type == mx::REG_SZ)
        text = value->text;
    else if (value->type == mx::REG_MULTI_SZ && !value->texts.empty())
        text = value->texts.front();
    else if (value->type != mx::REG_MULTI_SZ)
        return std::wstring(defaultValue);
    return ReadBufferBytesFor(Utf16Bytes(text)) != 0 ? text : std::wstring(defaultValue);
}

CMXAMCapApp& GetCaptureApp() {
    static CMXAMCapApp app;
    return app;
}

std::wstring GetAppModuleFolder() {
    // The function's own address lies inside the module that holds this code, which is how the
    // module is told apart from the program.
    return mx::GetModuleFolder(reinterpret_cast<const void*>(&GetAppModuleFolder));
}

std::wstring GetCaptureModuleFolder() {
    const std::wstring own = GetAppModuleFolder();
    if (!own.empty())
        return own;
    const std::wstring program = mx::GetExecutablePath();
    const std::size_t separator = program.rfind(L'/');
    return separator == std::wstring::npos ? program : program.substr(0, separator + 1);
}
