// The Registry interface's own bodies: the base key, the per-core groups, the typed helpers, settings bundles
// of one or all groups, and the saving and loading of every setting of the hub. The storage itself is the
// host's; bundles go to the user's settings store directly, where the host keeps its profile.
#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExToolsReg.h"
#include "MxEngineEx/core/InterfaceConnection.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/include/SettingsTransfer.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/settings/SettingsStore.h"

namespace CMxEngineExNS {

namespace {

// Moves settings between the host's profile storage, the hub's parts and a text bundle that holds
// one or more groups. A load imports a group's section through CMxExToolsReg and then lets the
// part that owns it read the new values; a save runs the other way, part first and export second.
// Loading or saving all groups walks a list of names and calls the same method again for each one.
// The typed RegLoad and RegSave helpers rest on the profile calls, whose bodies here store
// nothing, so values keep their defaults until a host overrides them. The base key is worked out
// once per object.
constexpr const wchar_t* kBuiltInBaseKey = L"OBRIX\\Murvex10_ZAR_ZQ";
// The program's own key: every base key lies below it.
constexpr std::wstring_view kVendorKey = L"OBRIX";
// Milliseconds to wait before all groups are transferred, ahead of the engine's sync.
constexpr unsigned kSettleMs = 250;
// The buffer hosts hand to SaveSettings.
constexpr std::size_t kBundleBytes = 8 * 1024 * 1024;
// SaveSettings and LoadSettings compare key paths with these constants by address, not by text.
// The group table must therefore use the constants themselves; an equal literal written out there
// could fail the comparison.
constexpr const wchar_t* kDockingKey = L"MurvexEx\\Docking";
constexpr const wchar_t* kWorkspaceKey = L"MurvexEx\\Workspace";
constexpr const wchar_t* kPanesKey = L"MurvexEx\\Panes";

// One row per group. A row that is not shared has "{CORE}" in its path, and the path goes to
// CMxExToolsReg together with the core id; a shared row has one path for all cores.
struct SettingsGroup {
    const wchar_t* name; // as callers name it; null: the core's own settings group
    const wchar_t* keyPath;
    bool shared;
};

// In the order groups are compared: the core's own settings group before the shared "Settings".
constexpr SettingsGroup kGroups[] = {
    {L"Capture", L"MurvexEx\\{CORE}\\Capture", false},
    {L"DB", L"MurvexEx\\{CORE}\\DB", false},
    {L"engine", L"MurvexEx\\{CORE}\\engine", false},
    {L"Frame", L"MurvexEx\\{CORE}\\Frame", false},
    {L"FTP", L"MurvexEx\\{CORE}\\FTP", false},
    {L"Graph", L"MurvexEx\\{CORE}\\Graph", false},
    {L"NetStatus", L"MurvexEx\\{CORE}\\NetStatus", false},
    {L"QualityTest", L"MurvexEx\\{CORE}\\QualityTest", false},
    {nullptr, L"MurvexEx\\{CORE}\\Settings", false},
    {L"SndAlert", L"MurvexEx\\{CORE}\\SndAlert", false},
    {L"VAR", L"MurvexEx\\{CORE}\\VAR", false},
    {L"Video0", L"MurvexEx\\{CORE}\\Video0", false},
    {L"Docking", kDockingKey, true},
    {L"Panes", kPanesKey, true},
    {L"Settings", L"MurvexEx\\Settings", true},
};

// "CoreSettings" stands for the core's own settings group; its exclusion word is "Settings".
constexpr const wchar_t* kAllGroupsLoad[] = {L"Capture",   L"engine",       L"DB",          L"Graph",
                                             L"NetStatus", L"CoreSettings", L"QualityTest", L"Docking",
                                             L"Panes",     L"Settings"};
// Frame and FTP are saved here but are not in the load list, so they come back only when a caller
// loads them by name. SndAlert, VAR and Video0 are in neither list and are likewise reached only
// by name.
constexpr const wchar_t* kAllGroupsSave[] = {L"Capture",  L"DB",           L"engine",    L"Frame",
                                             L"FTP",      L"Graph",        L"NetStatus", L"QualityTest",
                                             L"Settings", L"CoreSettings", L"Docking",   L"Panes"};

// The name depends on the host's base key and the core, so it is built on demand and cannot stand
// in the table.
std::wstring CoreSettingsName(CMxEngineExRegInterface& reg) {
    wchar_t name[1024];
    reg.RegCoreGroup(L"Settings", name, std::size(name));
    return name;
}

// Matching is exact and case-sensitive, and name must not be null. Plain "Settings" finds the
// shared row, because the core's own name has a "\" before that word, as in "0\Settings".
const SettingsGroup* FindGroup(CMxEngineExRegInterface& reg, const wchar_t* name) {
    const std::wstring coreSettings = CoreSettingsName(reg);
    for (const SettingsGroup& group : kGroups) {
        if (group.name != nullptr ? std::wcscmp(group.name, name) == 0 : coreSettings == name)
            return &group;
    }
    // An unknown name is no error here; both callers turn the null into their result 0.
    return nullptr;
}

// Splits at "|": "DB|Graph" gives "DB" and "Graph". A null list excludes nothing, and an empty
// piece, as in "DB||Graph", gives an empty name that matches no group. Repeated names collapse in
// the set.
std::set<std::wstring> SplitNames(const wchar_t* list) {
    std::set<std::wstring> names;
    if (list == nullptr)
        return names;
    std::wstring_view rest = list;
    while (true) {
        const std::size_t bar = rest.find(L'|');
        // Without a further bar the count is npos, which takes the whole rest as the last name.
        names.emplace(rest.substr(0, bar));
        if (bar == std::wstring_view::npos)
            break;
        rest.remove_prefix(bar + 1);
    }
    // The core's own settings group is excluded by the word "Settings".
    if (names.count(L"Settings") != 0)
        names.insert(L"CoreSettings");
    return names;
}

// The parts that keep settings in a group read them after its import (load) and write them before its export.
void SyncParts(CMxExApp& hub, std::wstring_view keyPath, bool load) {
    // The last part of the path selects the owner: "MurvexEx\{CORE}\Graph" gives "Graph". The
    // "{CORE}" mark is still in the path at this point and does not matter.
    const std::wstring_view group = keyPath.substr(keyPath.find_last_of(L'\\') + 1);
    if (group == L"Capture") {
        // The network status part is synchronised with the Capture group as well as with its own,
        // so importing either one refreshes it.
        load ? hub.netStatus.LoadSettings() : hub.netStatus.SaveSettings();
        if (CMxEngineExAutoCaptureInterface* capture = hub.autoCapture.load())
            load ? capture->RegLoad() : capture->RegSave();
    } else if (group == L"engine") {
        load ? hub.engine.RegLoad() : hub.engine.RegSave();
    } else if (group == L"NetStatus") {
        load ? hub.netStatus.LoadSettings() : hub.netStatus.SaveSettings();
    } else if (group == L"QualityTest") {
        load ? hub.qualityTest.LoadSettings() : hub.qualityTest.SaveSettings();
    } else if (group == L"Settings" && keyPath != L"MurvexEx\\Settings") {
        // The shared settings path ends in the same word, hence the test of the full path; the
        // video part belongs to the core's own group only.
        load ? hub.video.LoadSettings() : hub.video.SaveSettings();
    } else if (group == L"VAR" && load) {
        // Only an import needs this step. On a save the VAR group has no part to write first and
        // is exported as stored.
        hub.Var().ForgetWrittenValues();
    } else if (group == L"Graph" && hub.frame) {
        // The graph belongs to the frame, so without a frame the group's stored values are
        // transferred and no part is told.
        load ? hub.frame->graph.LoadSettings(-1) : hub.frame->graph.SaveSettings(0);
    }
}

// The bundle and its terminator into the host's buffer, which holds kBundleBytes; the old text's tail is
// cleared. False, the buffer unchanged, when the bundle does not fit.
bool PutBundle(char* out, const std::string& bundle) {
    // The terminator needs a byte too: a bundle of 8388607 bytes just fits, one of 8388608 is
    // refused.
    if (bundle.size() + 1 > kBundleBytes) {
        mx::ReportEvent("MxEngineEx", mx::EventType::Error,
                        "a settings bundle of " + std::to_string(bundle.size()) +
                            " bytes does not fit the 8 MiB buffer; it is not saved");
        return false;
    }
    // The old length has to be taken before the copy, which puts a new terminator into the old
    // text.
    const std::size_t old = strnlen(out, kBundleBytes);
    std::memcpy(out, bundle.c_str(), bundle.size() + 1);
    // With 100 old bytes and 60 new ones, bytes 60 to 99 are cleared; byte 100 already was the old
    // terminator or the end of the buffer.
    if (old > bundle.size())
        std::memset(out + bundle.size(), 0, old - bundle.size());
    return true;
}

// The base key the settings file in the configuration folder names, when it names one below the program's
// own key; "/" separates like "\\".
std::optional<std::wstring> SettingsFileBaseKey(const wchar_t* configBase) {
    // A null or empty configuration base means "config", and a relative folder is taken from the
    // module's folder, not from the current directory.
    const std::wstring folder = configBase != nullptr && *configBase != L'\0' ? configBase : L"config";
    const std::filesystem::path configFolder = mx::ToFsPath(folder);
    const std::filesystem::path file =
        (configFolder.is_absolute() ? configFolder : mx::ToFsPath(GetModuleFolder()) / configFolder) /
        "settings.xml";
    pugi::xml_document document;
    if (!document.load_file(file.c_str()))
        return std::nullopt;
    // A missing element reads as empty text in pugixml, so a file without the entry ends at the
    // empty test below, without a warning.
    std::wstring key = mx::Utf8ToWide(document.child("settings").child("reg").text().get());
    std::replace(key.begin(), key.end(), L'/', L'\\');
    if (key.empty())
        return std::nullopt;
    // The length test comes first, so that the character after the prefix exists when it is read.
    // The vendor key alone fails for having nothing below it, and a longer word that merely starts
    // with it fails for lacking the "\".
    const bool ownKey = key.size() > kVendorKey.size() &&
                        key.compare(0, kVendorKey.size(), kVendorKey) == 0 && key[kVendorKey.size()] == L'\\';
    // The validity check sees the path with "SOFTWARE\" in front, while the key is returned
    // without it.
    if (!ownKey || !mx::SettingsStore::IsValidKeyPath(L"SOFTWARE\\" + key)) {
        mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                        "settings.xml names the base key \"" + mx::WideToUtf8(key) +
                            "\", which is not a key below OBRIX; the built-in key is used");
        return std::nullopt;
    }
    return key;
}

} // namespace

CMxEngineExRegInterface::CMxEngineExRegInterface(CMxEngineEx21* facade) {
    Connect(facade);
}

CMxEngineExRegInterface::~CMxEngineExRegInterface() {
    DetachInterface(this, app, &CMxExApp::reg);
}

void CMxEngineExRegInterface::Connect(CMxEngineEx21* facade) {
    ConnectInterface(this, app, &CMxExApp::reg, facade);
}

// Builds the group's path relative to the framework's base key. With own base "A\B", host base
// "A\B\Core2" and group "Capture" the result is "Core2\Capture"; with both bases equal it is
// "\Capture". A null group counts as empty text, and a result that is too long is cut to size - 1
// characters.
void CMxEngineExRegInterface::RegCoreGroup(const wchar_t* group, wchar_t* out, unsigned long long size) {
    if (out == nullptr || size == 0)
        return;
    // The whole buffer is zeroed first, and this supplies the terminator: the copy at the end
    // writes none.
    std::wmemset(out, L'\0', static_cast<std::size_t>(size));
    const std::wstring name = group != nullptr ? group : L"";
    const wchar_t* hostBase = GetRegBase(false);
    const wchar_t* ownBase = GetRegBase0();
    const std::wstring host = hostBase != nullptr ? hostBase : L"";
    const std::wstring own = ownBase != nullptr ? ownBase : L"";
    std::wstring result;
    if (host.compare(0, own.size(), own) == 0) {
        // The host's base key, "\" and its per-core part: the group goes below that part. A host base that is
        // the framework's own gives "\" and the group.
        result = host.substr(std::min(own.size() + 1, host.size())) + L"\\" + name;
    } else {
        // A host base that does not begin with the framework's own has no per-core part to take,
        // so the core id stands in: core 3 and "Capture" give "3\Capture".
        result = mx::FormatCW(L"%d\\%ls", app != nullptr ? app->GetCoreId() : 0, name.c_str());
    }
    const std::size_t kept = std::min<std::size_t>(result.size(), static_cast<std::size_t>(size - 1));
    std::wmemcpy(out, result.data(), kept);
}

// A base key named by the settings file in the configuration folder wins; else the built-in key, with the
// "/copy" suffix of an instance copy.
const wchar_t* CMxEngineExRegInterface::GetRegBase0() {
    // The first call fixes the key for the object's lifetime, which keeps the returned pointer
    // valid that long. If that call comes while no hub is connected, the default configuration
    // folder is used and the built-in key gets no instance suffix, even after a later connect.
    std::call_once(base0Once_, [this] {
        const wchar_t* configBase = app != nullptr ? app->facade->GetConfigBase() : nullptr;
        if (std::optional<std::wstring> named = SettingsFileBaseKey(configBase)) {
            base0_ = *named;
            return;
        }
        base0_ = kBuiltInBaseKey;
        if (app != nullptr)
            base0_ += app->GetInstanceSuffix();
    });
    return base0_.c_str();
}

// The flag has no effect here. With this default, host base and own base are equal, so
// RegCoreGroup returns "\" and the group.
const wchar_t* CMxEngineExRegInterface::GetRegBase(bool) {
    return GetRegBase0();
}

// Handing the default back makes the RegLoad overloads for bool and int leave their values as they
// were.
int CMxEngineExRegInterface::GetProfileIntEx(const wchar_t*, const wchar_t*, int defaultValue) {
    return defaultValue;
}

void CMxEngineExRegInterface::WriteProfileIntEx(const wchar_t*, const wchar_t*, int) {}

// The result 0 means that nothing was found, and the buffer is not touched; UsableText relies on
// both.
int CMxEngineExRegInterface::GetProfileStringEx(const wchar_t*, const wchar_t*, wchar_t*, int,
                                                const wchar_t*) {
    return 0;
}

void CMxEngineExRegInterface::WriteProfileStringEx(const wchar_t*, const wchar_t*, const wchar_t*) {}

int CMxEngineExRegInterface::GetProfileBinEx(const wchar_t*, const wchar_t*, void*, int) {
    return 0;
}

void CMxEngineExRegInterface::WriteProfileBinEx(const wchar_t*, const wchar_t*, void*, int) {}

// With a group, imports just that one and ignores exclude; an unknown name gives 0. With a null
// group, it calls itself for each listed name that is not excluded, ignores the single results and
// returns 1.
int CMxEngineExRegInterface::LoadSettings(const char* text, const wchar_t* group, const wchar_t* exclude) {
    SettingsTransferScope transfer(app);
    if (app != nullptr)
        app->engine.Sync(0);
    const int core = app != nullptr ? app->GetCoreId() : 0;
    if (group != nullptr) {
        const SettingsGroup* known = FindGroup(*this, group);
        if (known == nullptr)
            return 0;
        CMxExToolsReg tools(GetRegBase0(), core);
        // The import must come before SyncParts, which makes the owning part read what was just
        // stored.
        tools.LoadSettings(text, known->keyPath, L"");
        // The workspace of the docking panes is made from the same section.
        if (known->keyPath == kDockingKey)
            tools.LoadSettings(text, kWorkspaceKey, kDockingKey);
        if (app != nullptr)
            SyncParts(*app, known->keyPath, true);
        return 1;
    }
    mx::Sleep(kSettleMs);
    if (app != nullptr)
        app->engine.Sync(0);
    // Exclusions are compared with the names in the list, before "CoreSettings" is turned into the
    // core's real group name.
    const std::set<std::wstring> excluded = SplitNames(exclude);
    for (const wchar_t* name : kAllGroupsLoad) {
        if (excluded.count(name) != 0)
            continue;
        const std::wstring actual = std::wstring(name) == L"CoreSettings" ? CoreSettingsName(*this) : name;
        LoadSettings(text, actual.c_str(), nullptr);
    }
    // Called once, after the last group is in place, and not for the load of a single group.
    OnSettingsLoad(text);
    return 1;
}

// Returns 0 for a null path, for anything but an existing file and for a file that cannot be
// opened; otherwise it loads all groups that exclude does not name.
int CMxEngineExRegInterface::LoadSettings(const wchar_t* file, const wchar_t* exclude) {
    if (file == nullptr || GetPathType(file) != 1)
        return 0;
    std::ifstream in(mx::ToFsPath(file), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof())
        return 0;
    // The text goes on as a C string, so a zero byte in the file would end it early.
    return LoadSettings(text.c_str(), nullptr, exclude);
}

// The buffer is input as well as output: a group is merged into the bundle already there, so it
// must hold terminated text on entry, unless all groups are saved with reset. The reset flag
// counts only when group is null.
int CMxEngineExRegInterface::SaveSettings(char* out, const wchar_t* group, bool reset) {
    if (out == nullptr)
        return 0;
    SettingsTransferScope transfer(app);
    const int core = app != nullptr ? app->GetCoreId() : 0;
    if (group == nullptr) {
        mx::Sleep(kSettleMs);
        if (app != nullptr)
            app->engine.SyncGlobal(0);
        // Starting from an empty bundle drops sections of earlier saves; without reset they stay
        // unless a group replaces them.
        if (reset && !PutBundle(out, CMxExToolsReg::EmptyBundle()))
            return 0;
        bool whole = true;
        for (const wchar_t* name : kAllGroupsSave) {
            const std::wstring actual =
                std::wstring(name) == L"CoreSettings" ? CoreSettingsName(*this) : name;
            // The call stands left of "&&" so that it runs even after a failure: one group that
            // cannot be saved does not keep the later ones out, but the final result is 0.
            whole = SaveSettings(out, actual.c_str(), true) != 0 && whole;
        }
        return whole ? 1 : 0;
    }
    const SettingsGroup* known = FindGroup(*this, group);
    if (known == nullptr) {
        mx::Sleep(kSettleMs);
        if (app != nullptr)
            app->engine.SyncGlobal(0);
        return 0;
    }
    // Docking and Panes are written by core 0 alone. Other cores report success, since a 0 here
    // would make their save of all groups count as failed.
    if (known->shared && (known->keyPath == kDockingKey || known->keyPath == kPanesKey) && core != 0)
        return 1;
    // The owning part has to write its current values first, because the export reads the stored
    // ones.
    if (app != nullptr)
        SyncParts(*app, known->keyPath, false);
    // The work is done on a copy, so a failed export leaves the host's buffer as it was.
    std::string bundle(out, strnlen(out, kBundleBytes));
    CMxExToolsReg tools(GetRegBase0(), core);
    if (!tools.SaveSettings(bundle, known->keyPath))
        return 0;
    return PutBundle(out, bundle) ? 1 : 0;
}

// A hook for derived classes, which receives the complete bundle text.
void CMxEngineExRegInterface::OnSettingsLoad(const char*) {}

// Entries read as text hold a value when the host found one and it is not the "*" the reader put in as the
// default.
namespace {

constexpr int kTypedTextChars = 256;

// Text that starts with "*" counts as no value, even if more follows, so a stored setting of that
// form is not read.
std::optional<std::wstring> UsableText(CMxEngineExRegInterface& reg, const wchar_t* section,
                                       const wchar_t* entry) {
    wchar_t text[kTypedTextChars] = {};
    if (reg.GetProfileStringEx(section, entry, text, kTypedTextChars, L"*") == 0 || text[0] == L'*')
        return std::nullopt;
    return std::wstring(text);
}

// The text's number when it is one (the whole text, blanks aside); nothing otherwise, logged.
template <class Number, class Parse>
std::optional<Number> NumberOf(const std::wstring& text, const wchar_t* entry, Parse parse) {
    std::size_t used = 0;
    const Number number = static_cast<Number>(parse(text, &used));
    // "12.5 " is accepted and "12.5mm" is refused, because only blanks and tabs may follow the
    // number. A parser that consumes nothing leaves used at 0, which refuses the text as well.
    if (used == 0 || text.find_first_not_of(L" \t", used) != std::wstring::npos) {
        mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                        "setting " + mx::WideToUtf8(entry != nullptr ? entry : L"") + ": \"" +
                            mx::WideToUtf8(text) + "\" is no number; the current value is kept");
        return std::nullopt;
    }
    return number;
}

double ParseDouble(const std::wstring& text, std::size_t* used) {
    return mx::ParseDoubleC(text, used);
}

long long ParseLongLong(const std::wstring& text, std::size_t* used) {
    return mx::ParseLongC(text, used);
}

} // namespace

// The current value serves as the default, and any stored number other than 0 reads as true.
void CMxEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, bool& value) {
    value = GetProfileIntEx(section, entry, value ? 1 : 0) != 0;
}

// Both numbers must be read, or the point stays as it was: "10,20" sets it, "10" does not.
void CMxEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, mx::POINT& value) {
    const std::optional<std::wstring> text = UsableText(*this, section, entry);
    int x = 0;
    int y = 0;
    if (text && mx::ScanCW(text->c_str(), L"%i,%i", &x, &y) == 2)
        value = mx::POINT{x, y};
}

// The edges are taken in the order left, top, right, bottom, the order RegSave writes. Fewer than
// four numbers change none of them.
void CMxEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, mx::RECT& value) {
    const std::optional<std::wstring> text = UsableText(*this, section, entry);
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    if (text && mx::ScanCW(text->c_str(), L"%i,%i,%i,%i", &left, &top, &right, &bottom) == 4)
        value = mx::RECT{left, top, right, bottom};
}

// The text is parsed as a double and then narrowed, so float and double settings accept the same
// form.
void CMxEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, float& value) {
    if (const std::optional<std::wstring> text = UsableText(*this, section, entry)) {
        if (const std::optional<double> number = NumberOf<double>(*text, entry, ParseDouble))
            value = static_cast<float>(*number);
    }
}

void CMxEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, double& value) {
    if (const std::optional<std::wstring> text = UsableText(*this, section, entry)) {
        if (const std::optional<double> number = NumberOf<double>(*text, entry, ParseDouble))
            value = *number;
    }
}

void CMxEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, wchar_t* buffer,
                                      int size) {
    if (buffer == nullptr || size <= 0)
        return;
    // The buffer is both the default and the destination, so its text is copied before the host
    // writes to it. The bounded length also copes with a buffer that has no terminator.
    const std::wstring current(buffer, wcsnlen(buffer, static_cast<std::size_t>(size)));
    GetProfileStringEx(section, entry, buffer, size, current.c_str());
    // The last character is set to zero whatever the host wrote, so the caller gets terminated
    // text.
    buffer[size - 1] = L'\0';
}

void CMxEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, int& value) {
    value = GetProfileIntEx(section, entry, value);
}

// Kept as text, because the integer profile calls carry only an int.
void CMxEngineExRegInterface::RegLoad(const wchar_t* section, const wchar_t* entry, long long& value) {
    if (const std::optional<std::wstring> text = UsableText(*this, section, entry)) {
        if (const std::optional<long long> number = NumberOf<long long>(*text, entry, ParseLongLong))
            value = *number;
    }
}

void CMxEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, bool value) {
    WriteProfileIntEx(section, entry, value ? 1 : 0);
}

// The format has to match the one that RegLoad scans for a point, or saved values would not be
// read back.
void CMxEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, mx::POINT value) {
    WriteProfileStringEx(section, entry, mx::FormatCW(L"%i,%i", value.x, value.y).c_str());
}

void CMxEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, mx::RECT value) {
    WriteProfileStringEx(
        section, entry,
        mx::FormatCW(L"%i,%i,%i,%i", value.left, value.top, value.right, value.bottom).c_str());
}

// Floats and doubles are written so that they read back exactly.
void CMxEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, float value) {
    WriteProfileStringEx(section, entry, NumberText(value).c_str());
}

void CMxEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, double value) {
    WriteProfileStringEx(section, entry, NumberText(value).c_str());
}

// The length argument is not used; the text pointer goes to the host as it is.
void CMxEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, const wchar_t* text,
                                      int) {
    WriteProfileStringEx(section, entry, text);
}

void CMxEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, int value) {
    WriteProfileIntEx(section, entry, value);
}

void CMxEngineExRegInterface::RegSave(const wchar_t* section, const wchar_t* entry, long long value) {
    WriteProfileStringEx(section, entry, mx::FormatCW(L"%lli", value).c_str());
}

bool CMxEngineExRegInterface::IsLocked() {
    return false;
}

// Does nothing without a hub. The engine is synchronised before the application settings are
// saved, with the transfer scope held over both steps.
void CMxEngineExRegInterface::MakeSave() {
    if (app == nullptr)
        return;
    SettingsTransferScope transfer(app);
    app->engine.Sync(0);
    app->SaveAppSettings();
}

void CMxEngineExRegInterface::MakeLoad() {
    if (app != nullptr)
        app->LoadAppSettings();
}

void CMxEngineExRegInterface::Flush() {}

} // namespace CMxEngineExNS
