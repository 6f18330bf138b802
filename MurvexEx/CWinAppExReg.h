// The program's profile: values in named sections. Once a registry key is set they live in the user's
// settings store below "Software\<registry key>\<application name>\<section>" as typed values; before that in
// the store's stand-in for the program's profile file, "<application name>.ini\<section>", as the texts such
// a file holds. The key of every section in use is remembered, so that a section that could not be made stays
// missing until the remembered keys are closed. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/EventLog.h"
#include "platform/base/WinTypes.h"

namespace mx {
class SettingsStore;
}

class CWinAppExReg {
public:
    // Values live in store (the user's settings store when null).
    explicit CWinAppExReg(mx::SettingsStore* store = nullptr);
    virtual ~CWinAppExReg();
    CWinAppExReg(const CWinAppExReg&) = delete;
    CWinAppExReg& operator=(const CWinAppExReg&) = delete;

    // From here on the profile lives below the registry key (an empty key: in the profile file again).
    void SetRegistryKey(std::wstring key);
    bool HasRegistryKey() const;
    // "MurvexEx": the last part of every key path of the profile.
    const std::wstring& AppName() const { return appName_; }
    // "Software\<registry key>\<application name>", or "<application name>.ini" without a registry key.
    std::wstring AppKeyPath() const;

    // A missing or unreadable value gives the default. The text default may be null (empty).
    virtual int GetProfileInt(const wchar_t* section, const wchar_t* entry, int defaultValue);
    virtual bool WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value);
    virtual std::wstring GetProfileString(const wchar_t* section, const wchar_t* entry,
                                          const wchar_t* defaultValue = nullptr);
    // A null entry deletes the whole section, a null value the entry.
    virtual bool WriteProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* value);
    virtual bool GetProfileBinary(const wchar_t* section, const wchar_t* entry,
                                  std::vector<std::uint8_t>& data);
    virtual bool WriteProfileBinary(const wchar_t* section, const wchar_t* entry, const void* data,
                                    mx::UINT size);

    // The store key of the section, made when it is missing; nothing when it cannot be made, which is
    // remembered like a made one.
    std::optional<std::wstring> GetSectionKey(const wchar_t* section);
    // Forgets every remembered section key.
    void CloseSectionKeys();
    std::size_t CachedSectionCount();

    // The event log needs no entry of its own here: registering a source always succeeds.
    bool RegisterEventSource(const std::wstring& source);
    // One entry under the source's name; false when it could not be written.
    bool ReportEvent(const std::wstring& text, mx::EventType type, const std::wstring& source);

    mx::SettingsStore& Store() { return store_; }

    // The texts of binary values in a profile file: two letters per byte, 'A' + the low four bits first.
    static std::wstring EncodeBinaryText(const std::uint8_t* data, std::size_t size);
    // Nothing for a text of odd length or with letters outside 'A'-'P'.
    static std::optional<std::vector<std::uint8_t>> DecodeBinaryText(const std::wstring& text);

private:
    std::wstring SectionPath(const wchar_t* section) const;
    // The key a read looks in: the remembered one, or the section's path; reads never make a key.
    std::optional<std::wstring> ReadKey(const wchar_t* section);

    mx::SettingsStore& store_;
    const std::wstring appName_ = L"MurvexEx";
    mutable std::recursive_mutex lock_; // the registry key and the remembered section keys
    std::wstring registryKey_;
    std::map<std::wstring, std::optional<std::wstring>> sectionKeys_;
};
