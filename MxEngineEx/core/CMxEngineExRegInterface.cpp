// The Registry interface's own bodies: the base key, the per-core groups and the framework's defaults. The
// storage itself is the host's.
#include <algorithm>
#include <cwchar>
#include <string>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/InterfaceConnection.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "platform/base/Text.h"

namespace CMxEngineExNS {

namespace {

constexpr const wchar_t* kBuiltInBaseKey = L"OBRIX\\Murvex10_ZAR_ZQ";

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

void CMxEngineExRegInterface::RegCoreGroup(const wchar_t* group, wchar_t* out, unsigned long long size) {
    if (out == nullptr || size == 0)
        return;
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
        result = mx::FormatCW(L"%d\\%ls", app != nullptr ? app->GetCoreId() : 0, name.c_str());
    }
    const std::size_t kept = std::min<std::size_t>(result.size(), static_cast<std::size_t>(size - 1));
    std::wmemcpy(out, result.data(), kept);
}

// Placeholder: a base key named by the settings file in the configuration folder comes with the framework
// settings; until then the key is the built-in one, with the "/copy" suffix of an instance copy.
const wchar_t* CMxEngineExRegInterface::GetRegBase0() {
    std::call_once(base0Once_, [this] {
        base0_ = kBuiltInBaseKey;
        if (app != nullptr)
            base0_ += app->GetInstanceSuffix();
    });
    return base0_.c_str();
}

const wchar_t* CMxEngineExRegInterface::GetRegBase(bool) {
    return GetRegBase0();
}

int CMxEngineExRegInterface::GetProfileIntEx(const wchar_t*, const wchar_t*, int defaultValue) {
    return defaultValue;
}

void CMxEngineExRegInterface::WriteProfileIntEx(const wchar_t*, const wchar_t*, int) {}

int CMxEngineExRegInterface::GetProfileStringEx(const wchar_t*, const wchar_t*, wchar_t*, int,
                                                const wchar_t*) {
    return 0;
}

void CMxEngineExRegInterface::WriteProfileStringEx(const wchar_t*, const wchar_t*, const wchar_t*) {}

int CMxEngineExRegInterface::GetProfileBinEx(const wchar_t*, const wchar_t*, void*, int) {
    return 0;
}

void CMxEngineExRegInterface::WriteProfileBinEx(const wchar_t*, const wchar_t*, void*, int) {}

// Placeholder: settings bundles, the typed helpers and the loading and saving of every setting of the hub
// come with the framework settings; until then nothing is loaded or saved.
int CMxEngineExRegInterface::LoadSettings(const char*, const wchar_t*, const wchar_t*) {
    return 0;
}

int CMxEngineExRegInterface::LoadSettings(const wchar_t*, const wchar_t*) {
    return 0;
}

int CMxEngineExRegInterface::SaveSettings(char*, const wchar_t*, bool) {
    return 0;
}

void CMxEngineExRegInterface::OnSettingsLoad(const char*) {}

void CMxEngineExRegInterface::RegLoad(const wchar_t*, const wchar_t*, bool&) {}
void CMxEngineExRegInterface::RegLoad(const wchar_t*, const wchar_t*, mx::POINT&) {}
void CMxEngineExRegInterface::RegLoad(const wchar_t*, const wchar_t*, mx::RECT&) {}
void CMxEngineExRegInterface::RegLoad(const wchar_t*, const wchar_t*, float&) {}
void CMxEngineExRegInterface::RegLoad(const wchar_t*, const wchar_t*, double&) {}
void CMxEngineExRegInterface::RegLoad(const wchar_t*, const wchar_t*, wchar_t*, int) {}
void CMxEngineExRegInterface::RegLoad(const wchar_t*, const wchar_t*, int&) {}
void CMxEngineExRegInterface::RegLoad(const wchar_t*, const wchar_t*, long long&) {}
void CMxEngineExRegInterface::RegSave(const wchar_t*, const wchar_t*, bool) {}
void CMxEngineExRegInterface::RegSave(const wchar_t*, const wchar_t*, mx::POINT) {}
void CMxEngineExRegInterface::RegSave(const wchar_t*, const wchar_t*, mx::RECT) {}
void CMxEngineExRegInterface::RegSave(const wchar_t*, const wchar_t*, float) {}
void CMxEngineExRegInterface::RegSave(const wchar_t*, const wchar_t*, double) {}
void CMxEngineExRegInterface::RegSave(const wchar_t*, const wchar_t*, const wchar_t*, int) {}
void CMxEngineExRegInterface::RegSave(const wchar_t*, const wchar_t*, int) {}
void CMxEngineExRegInterface::RegSave(const wchar_t*, const wchar_t*, long long) {}

bool CMxEngineExRegInterface::IsLocked() {
    return false;
}

void CMxEngineExRegInterface::MakeSave() {}

void CMxEngineExRegInterface::MakeLoad() {}

void CMxEngineExRegInterface::Flush() {}

} // namespace CMxEngineExNS
