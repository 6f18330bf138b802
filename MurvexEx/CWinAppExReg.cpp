/*
 * Reads and writes typed profile values through one settings store, in one of two forms chosen by
 * whether a registry key is set: native numbers and bytes, or plain text as in a profile file.
 * Writes get their section through GetSectionKey, which creates and remembers it; reads go through
 * ReadKey, which creates nothing. Both share the map of remembered keys under one lock, and
 * setting another registry key empties that map.
 */
#include "MurvexEx/CWinAppExReg.h"

#include <cwctype>

#include "platform/base/Text.h"
#include "platform/settings/Registry.h"
#include "platform/settings/SettingsStore.h"

namespace {

// A profile file's texts are read into a buffer of this many characters, the last one the terminating zero.
constexpr std::size_t kProfileTextChars = 4096;

} // namespace

// Only a reference is kept, so a store passed in must outlive this object.
CWinAppExReg::CWinAppExReg(mx::SettingsStore* store)
    : store_(store != nullptr ? *store : mx::GetRegistryRoot(mx::RegRoot::CurrentUser)) {}

CWinAppExReg::~CWinAppExReg() = default;

// The remembered paths were built from the previous registry key, so they are dropped together
// with it; otherwise writes would go on landing in the old place.
void CWinAppExReg::SetRegistryKey(std::wstring key) {
    std::lock_guard guard(lock_);
    registryKey_ = std::move(key);
    sectionKeys_.clear();
}

bool CWinAppExReg::HasRegistryKey() const {
    std::lock_guard guard(lock_);
    return !registryKey_.empty();
}

std::wstring CWinAppExReg::AppKeyPath() const {
    // The lock has to be recursive: GetSectionKey and ReadKey hold it already when they come here
    // through SectionPath.
    std::lock_guard guard(lock_);
    return registryKey_.empty() ? appName_ + L".ini" : L"Software\\" + registryKey_ + L"\\" + appName_;
}

std::wstring CWinAppExReg::SectionPath(const wchar_t* section) const {
    return AppKeyPath() + L"\\" + (section != nullptr ? section : L"");
}

// A failure is remembered as an empty optional, so later reads and writes of that section fail at
// once, without asking the store again, until the map is cleared. A null or empty section name
// never gives a key.
std::optional<std::wstring> CWinAppExReg::GetSectionKey(const wchar_t* section) {
    std::lock_guard guard(lock_);
    const std::wstring name = section != nullptr ? section : L"";
    if (const auto cached = sectionKeys_.find(name); cached != sectionKeys_.end())
        return cached->second;
    std::optional<std::wstring> key = SectionPath(section);
    if (name.empty() || !store_.CreateKey(*key))
        key.reset();
    sectionKeys_.emplace(name, key);
    return key;
}

// A section not yet remembered gives its bare path, whether or not it exists; a missing one then
// shows as a missing value in the store. The result is not put in the map, since an entry there
// means that creation was tried.
std::optional<std::wstring> CWinAppExReg::ReadKey(const wchar_t* section) {
    std::lock_guard guard(lock_);
    const std::wstring name = section != nullptr ? section : L"";
    if (const auto cached = sectionKeys_.find(name); cached != sectionKeys_.end())
        return cached->second;
    if (name.empty())
        return std::nullopt;
    return SectionPath(section);
}

void CWinAppExReg::CloseSectionKeys() {
    std::lock_guard guard(lock_);
    sectionKeys_.clear();
}

std::size_t CWinAppExReg::CachedSectionCount() {
    std::lock_guard guard(lock_);
    return sectionKeys_.size();
}

int CWinAppExReg::GetProfileInt(const wchar_t* section, const wchar_t* entry, int defaultValue) {
    const std::optional<std::wstring> key = ReadKey(section);
    if (!key || entry == nullptr)
        return defaultValue;
    if (HasRegistryKey()) {
        // The stored number is unsigned, so a negative one comes back through the cast: 0xFFFFFFFF
        // reads as -1.
        const std::optional<mx::DWORD> value = store_.GetDword(*key, entry);
        return value ? static_cast<int>(*value) : defaultValue;
    }
    // A profile file's number: the digits at the start of the text, as the file functions read it.
    const std::optional<std::wstring> text = store_.GetString(*key, entry);
    if (!text)
        return defaultValue;
    std::size_t consumed = 0;
    const long number = mx::ParseLongC(*text, &consumed);
    // The default is only for a missing entry. A text that is there but does not start with a
    // number gives 0, while "12abc" gives 12.
    return consumed > 0 ? static_cast<int>(number) : 0;
}

bool CWinAppExReg::WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value) {
    const std::optional<std::wstring> key = GetSectionKey(section);
    if (!key || entry == nullptr)
        return false;
    if (HasRegistryKey())
        return store_.SetDword(*key, entry, static_cast<mx::DWORD>(value));
    return store_.SetString(*key, entry, mx::FormatCW(L"%d", value));
}

std::wstring CWinAppExReg::GetProfileString(const wchar_t* section, const wchar_t* entry,
                                            const wchar_t* defaultValue) {
    const std::wstring fallback = defaultValue != nullptr ? defaultValue : L"";
    const std::optional<std::wstring> key = ReadKey(section);
    if (!key || entry == nullptr)
        return fallback;
    std::optional<std::wstring> text = store_.GetString(*key, entry);
    if (!text)
        return fallback;
    // Only the file form has this limit: a text of 4096 or more characters is cut to 4095, leaving
    // room for the terminating zero.
    if (!HasRegistryKey() && text->size() >= kProfileTextChars)
        text->resize(kProfileTextChars - 1);
    return *text;
}

bool CWinAppExReg::WriteProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* value) {
    if (entry == nullptr) {
        // The whole section goes; its remembered key stays, and the next write makes the section again.
        if (section == nullptr || *section == L'\0')
            return false;
        const std::wstring path = SectionPath(section);
        // What counts is that the section is gone afterwards, so deleting one that never existed
        // succeeds as well.
        return store_.DeleteKey(path) || !store_.KeyExists(path);
    }
    const std::optional<std::wstring> key = GetSectionKey(section);
    if (!key)
        return false;
    // As with a section, an entry that was not there counts as deleted. The section itself has
    // been created by this point, even though nothing is written to it.
    if (value == nullptr)
        return store_.DeleteValue(*key, entry) || !store_.GetValue(*key, entry).has_value();
    return store_.SetString(*key, entry, value);
}

// The output is cleared first, so a caller never finds old bytes in it after a failure.
bool CWinAppExReg::GetProfileBinary(const wchar_t* section, const wchar_t* entry,
                                    std::vector<std::uint8_t>& data) {
    data.clear();
    const std::optional<std::wstring> key = ReadKey(section);
    if (!key || entry == nullptr)
        return false;
    if (HasRegistryKey()) {
        std::optional<std::vector<std::uint8_t>> bytes = store_.GetBinary(*key, entry);
        if (!bytes)
            return false;
        data = std::move(*bytes);
        return true;
    }
    const std::optional<std::wstring> text = store_.GetString(*key, entry);
    std::optional<std::vector<std::uint8_t>> bytes = text ? DecodeBinaryText(*text) : std::nullopt;
    // In the file form an empty value counts as missing, whereas the registry form returns empty
    // data with success.
    if (!bytes || bytes->empty())
        return false;
    data = std::move(*bytes);
    return true;
}

bool CWinAppExReg::WriteProfileBinary(const wchar_t* section, const wchar_t* entry, const void* data,
                                      mx::UINT size) {
    const std::optional<std::wstring> key = GetSectionKey(section);
    // Null data is accepted only together with size 0, which writes an empty value.
    if (!key || entry == nullptr || (data == nullptr && size != 0))
        return false;
    if (HasRegistryKey())
        return store_.SetBinary(*key, entry, data, size);
    return store_.SetString(*key, entry, EncodeBinaryText(static_cast<const std::uint8_t*>(data), size));
}

// The low half of the byte comes first: 0x3C gives 'A' + 12 and 'A' + 3, so "MD". DecodeBinaryText
// relies on this order.
std::wstring CWinAppExReg::EncodeBinaryText(const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(static_cast<wchar_t>(L'A' + (data[i] & 0x0F)));
        text.push_back(static_cast<wchar_t>(L'A' + (data[i] >> 4)));
    }
    return text;
}

// One bad letter rejects the whole text, so no partly decoded value gets out. "MD" gives 12 | (3
// << 4), which is 0x3C again.
std::optional<std::vector<std::uint8_t>> CWinAppExReg::DecodeBinaryText(const std::wstring& text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const wchar_t low = text[i], high = text[i + 1];
        if (low < L'A' || low > L'P' || high < L'A' || high > L'P')
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>((low - L'A') | ((high - L'A') << 4)));
    }
    return bytes;
}

bool CWinAppExReg::RegisterEventSource(const std::wstring&) {
    return true;
}

bool CWinAppExReg::ReportEvent(const std::wstring& text, mx::EventType type, const std::wstring& source) {
    mx::ReportEvent(mx::WideToUtf8(source), type, mx::WideToUtf8(text));
    return true;
}
