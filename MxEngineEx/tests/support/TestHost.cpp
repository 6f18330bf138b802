// The test host's command line and profile.
#include "MxEngineEx/tests/support/TestHost.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/settings/Registry.h"

namespace {

// Lengths are compared first, so a prefix never matches and the loop can index both strings by the
// same i. The name b must not be null; Find checks that before calling.
bool SameIgnoringCase(const std::wstring& a, const wchar_t* b) {
    const std::size_t length = std::wcslen(b);
    if (a.size() != length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    }
    return true;
}

// size counts the terminator and must be at least 1, as size - 1 would wrap to a huge count at 0;
// both callers check this. With size 4, "Video" becomes "Vid" plus the terminator.
void CopyCut(const std::wstring& text, wchar_t* buffer, int size) {
    const std::size_t kept = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::wmemcpy(buffer, text.data(), kept);
    buffer[kept] = L'\0';
}

} // namespace

FreshSettingsRoots::FreshSettingsRoots() {
    mx::CloseRegistryRootsForTesting();
}

// Locals are destroyed in reverse order, so objects declared after this one have dropped their
// store references before the roots close.
FreshSettingsRoots::~FreshSettingsRoots() {
    mx::CloseRegistryRootsForTesting();
}

// The first match wins, and each argument is compared, so a value that follows another option can
// match too.
int TestHostBase::Find(const wchar_t* name) const {
    if (name == nullptr)
        return -1;
    for (std::size_t i = 0; i < commandLine_.size(); ++i) {
        if (SameIgnoringCase(commandLine_[i], name))
            return static_cast<int>(i);
    }
    return -1;
}

bool TestHostBase::IsOptionSet(const wchar_t* name, int count) {
    const int at = Find(name);
    // The option counts as the first of the count arguments. Found at position 2 of 4 arguments,
    // count 2 passes (4 <= 4) and count 3 fails; a count below 1 is taken as 1.
    return at >= 0 && at + std::max(count, 1) <= static_cast<int>(commandLine_.size());
}

bool TestHostBase::GetOption(const wchar_t* name, int index, wchar_t* buffer, int size) {
    const int at = Find(name);
    if (at < 0)
        return false;
    // Without a usable buffer the call still reports whether the option is present.
    if (buffer != nullptr && size > 0) {
        // Index 0 is the option itself, 1 the argument after it; a negative index is taken as 0.
        const std::size_t wanted =
            static_cast<std::size_t>(at) + static_cast<std::size_t>(std::max(index, 0));
        CopyCut(wanted < commandLine_.size() ? commandLine_[wanted] : L"", buffer, size);
    }
    return true;
}

// Only a reference is kept, so a store passed in must outlive this object.
TestHostReg::TestHostReg(int coreIndex, mx::SettingsStore* store, std::wstring hostText)
    : store_(store != nullptr ? *store : mx::GetRegistryRoot(mx::RegRoot::CurrentUser)), core_(coreIndex),
      hostText_(std::move(hostText)) {}

const wchar_t* TestHostReg::GetRegBase(bool withHostText) {
    // Each form has its own cached string, built on first use and then left unchanged, so both
    // returned pointers stay valid as long as the object does.
    std::wstring& base = base_[withHostText ? 1 : 0];
    if (base.empty()) {
        base = std::wstring(GetRegBase0()) + L"\\";
        if (withHostText)
            base += hostText_ + L"\\";
        base += std::to_wstring(core_);
    }
    return base.c_str();
}

std::wstring TestHostReg::SectionKey(const wchar_t* section) {
    return L"SOFTWARE\\" + std::wstring(GetRegBase0()) + L"\\MurvexEx\\" +
           (section != nullptr ? section : L"");
}

int TestHostReg::GetProfileIntEx(const wchar_t* section, const wchar_t* entry, int defaultValue) {
    const std::optional<mx::DWORD> value =
        store_.GetDword(SectionKey(section), entry != nullptr ? entry : L"");
    // Negative numbers survive the trip through the unsigned type: -1 is written as 0xFFFFFFFF and
    // read back as -1.
    return value ? static_cast<int>(*value) : defaultValue;
}

void TestHostReg::WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value) {
    if (MayWrite() && entry != nullptr)
        store_.SetDword(SectionKey(section), entry, static_cast<mx::DWORD>(value));
}

int TestHostReg::GetProfileStringEx(const wchar_t* section, const wchar_t* entry, wchar_t* buffer, int size,
                                    const wchar_t* defaultValue) {
    if (buffer == nullptr || size <= 0)
        return 0;
    const std::optional<std::wstring> value =
        store_.GetString(SectionKey(section), entry != nullptr ? entry : L"");
    CopyCut(value ? *value : std::wstring(defaultValue != nullptr ? defaultValue : L""), buffer, size);
    // The result is 1 for a stored text and for the default alike, so it doesn't tell the caller
    // which one was copied.
    return 1;
}

void TestHostReg::WriteProfileStringEx(const wchar_t* section, const wchar_t* entry, const wchar_t* value) {
    if (!MayWrite() || entry == nullptr)
        return;
    // Only null deletes; an empty text is passed on to the store as a value.
    if (value == nullptr)
        store_.DeleteValue(SectionKey(section), entry);
    else
        store_.SetString(SectionKey(section), entry, value);
}

int TestHostReg::GetProfileBinEx(const wchar_t* section, const wchar_t* entry, void* buffer, int size) {
    const std::optional<std::vector<std::uint8_t>> value =
        store_.GetBinary(SectionKey(section), entry != nullptr ? entry : L"");
    const std::size_t stored = value ? value->size() : 0;
    if (buffer == nullptr || size <= 0)
        return static_cast<int>(stored);
    // Clearing first leaves zeros behind a short or absent value: 3 stored bytes in a buffer of 8
    // give 3 bytes, 5 zeros and the result 3.
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    const std::size_t copied = std::min(stored, static_cast<std::size_t>(size));
    // A count above 0 also proves that value holds something, so the dereference is valid.
    if (copied > 0)
        std::memcpy(buffer, value->data(), copied);
    return static_cast<int>(copied);
}

void TestHostReg::WriteProfileBinEx(const wchar_t* section, const wchar_t* entry, void* data, int size) {
    if (MayWrite() && entry != nullptr && size >= 0)
        store_.SetBinary(SectionKey(section), entry, data, static_cast<std::size_t>(size));
}

void TestHostReg::OnSettingsLoad(const char*) {
    ++settingsLoads;
}

// One store transaction for the whole save: every write of the store is synced to disk, and a save writes
// hundreds of values.
void TestHostReg::MakeSave() {
    // The transaction is opened on the same store the write methods use and must begin before the
    // base class saves, so that those writes fall inside it.
    mx::SettingsStore::Transaction transaction = store_.Begin();
    CMxEngineExRegInterface::MakeSave();
    transaction.Commit();
    Flush();
}

void TestHostReg::MakeLoad() {
    CMxEngineExRegInterface::MakeLoad();
    Flush();
}
