// Reading the IP camera entries, one value at a time, each falling back to its default on its own.
#include "mxamcap/IpCamSourceEntry.h"

#include <optional>

#include "platform/base/Text.h"
#include "platform/settings/Registry.h"

// Gives each camera slot a fixed class identifier and loads the slot's settings from the machine's
// registry. The slot's index selects both the identifier in this table and the registry key, so
// reordering the table would give slots other identifiers. Loading reports no error: it fills in
// defaults, and IsValid then decides whether the entry can be used. Nothing is cached, so each
// load reads the registry again.
const char* const kIpCamSourceClsids[kIpCamSourceTemplates] = {
    "{3456B19D-B478-4F4A-B869-3A3C9C10EB46}", "{3FB77DC6-2FC0-4BE0-8B26-C4830A9C647F}",
    "{4DC2A111-F6EE-4F7A-B2F7-79E6ACEECAE7}", "{5B999BBB-D1F4-43FF-8D75-C11F7B8D280D}",
    "{606BCC82-9B4B-4439-A375-CF656D9E7868}", "{6168903E-626A-429B-991E-2CF9C3332930}",
    "{6A2CB869-4D0E-490D-9CFF-29AA60962C6C}", "{7744982A-3C77-4C03-9F1E-087A4FCA70EF}",
    "{077E3B87-88BE-449F-808B-E6B3308F7B44}", "{7FE0D4AA-6974-4A08-9074-A3BBEA08A72A}",
    "{A673EF1D-189B-44C6-9BAA-AEE167B36366}", "{A79F18FB-979F-43E7-A317-BC92DC1AE36F}",
    "{A9DB901B-7173-4C4A-97BE-1667A3E3C891}", "{C3A21440-DBD1-478D-B853-76689A9DCC61}",
    "{C3D4C1C7-18CE-4C2F-9FDB-DDB2960FF210}", "{CD4344C5-A463-43C7-9BE7-D61562B41BA7}",
    "{0D17080B-9DDD-4C6D-978F-2CDF4DC3C9E2}", "{D22AA22E-970B-494D-834F-620E7F137A2F}",
    "{D2A278CE-E16B-43D5-A5E2-AECAFD64DF77}", "{E1F076D0-102A-486D-8C91-C5EF22A71724}",
};

namespace {

// A text value that fits the bytes its reader allows (UTF-16 units with the terminator).
std::optional<std::wstring> BoundedText(mx::SettingsStore& store, const std::wstring& key,
                                        const wchar_t* name, std::size_t maxBytes) {
    std::optional<std::wstring> text = store.GetString(key, name);
    // With 64 bytes, 31 characters need 2 * 32 = 64 and pass, while 32 need 66 and fail. A text
    // too long is dropped whole, not shortened.
    if (text && 2 * (text->size() + 1) > maxBytes)
        return std::nullopt;
    return text;
}

} // namespace

bool IpCamSourceEntry::IsValid() const {
    // A rate that is not a number fails the comparison too. Crop and time shift are not checked
    // here.
    return enable != 0 && url.size() >= 6 && !name.empty() && w > 0 && h > 0 && fps > 0.0f;
}

IpCamSourceEntry LoadIpCamSourceEntry(unsigned index) {
    mx::SettingsStore& store = mx::GetRegistryRoot(mx::RegRoot::LocalMachine);
    const std::wstring key = mx::FormatCW(L"SOFTWARE\\OBRIX\\IpCamSource\\%0.2u", index);
    IpCamSourceEntry entry;
    entry.index = index;
    // An index beyond the table leaves clsid null, though the other values are still read.
    entry.clsid = index < kIpCamSourceTemplates ? kIpCamSourceClsids[index] : nullptr;
    // The rate is text so that it can hold a fraction; read into 64 bytes, so at most 31 characters.
    if (const std::optional<std::wstring> fps = BoundedText(store, key, L"fps", 64))
        entry.fps = static_cast<float>(mx::ParseDoubleC(*fps));
    auto number = [&](const wchar_t* name, int defaultValue) {
        const std::optional<mx::DWORD> value = store.GetDword(key, name);
        // The cast lets a stored 0xFFFFFFFF come back as -1; as a width or height it then fails
        // IsValid.
        return value ? static_cast<int>(*value) : defaultValue;
    };
    entry.w = number(L"w", entry.w);
    entry.h = number(L"h", entry.h);
    // Defaults to 0, so a slot without a registry key is never valid.
    entry.enable = number(L"enable", 0);
    entry.crop.left = number(L"crop_l", 0);
    entry.crop.right = number(L"crop_r", 0);
    entry.crop.top = number(L"crop_t", 0);
    entry.crop.bottom = number(L"crop_b", 0);
    entry.tShift = number(L"tShift", 0);
    entry.url = BoundedText(store, key, L"url", 4096).value_or(L"");
    entry.url_opt = BoundedText(store, key, L"url_opt", 4096).value_or(L"");
    entry.name = BoundedText(store, key, L"name", 4096).value_or(L"");
    // The key counts from 0 but this name from 1: index 3 reads key "03" and is called
    // "IpCamSource 04".
    if (entry.name.empty())
        entry.name = mx::FormatCW(L"IpCamSource %0.2u", index + 1);
    return entry;
}

bool IsIpCamSourceEntryValid(unsigned index) {
    return LoadIpCamSourceEntry(index).IsValid();
}
