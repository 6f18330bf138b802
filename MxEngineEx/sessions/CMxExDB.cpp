// The session database's kept settings.
#include "MxEngineEx/sessions/CMxExDB.h"

#include <algorithm>
#include <cwchar>

#include "MxEngineEx/include/CMxEngineEx21.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/HubUtilities.h"

namespace {

constexpr int MX_EVENT_DB_CHANGED = 44203;

} // namespace

std::atomic<int> CMxExDB::runningDataWrites_{0};

CMxExDB::CMxExDB(CMxEngineExNS::CMxEngineEx21* facade) : basePath_(GetModuleFolder()) {
    if (facade != nullptr && facade->Hub() != nullptr)
        Connect(facade);
}

bool CMxExDB::GetBasePath(wchar_t* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return false;
    std::lock_guard lock(mutex_);
    const std::size_t kept = std::min(basePath_.size(), static_cast<std::size_t>(size) - 1);
    std::wmemcpy(buffer, basePath_.data(), kept);
    buffer[kept] = L'\0';
    return true;
}

bool CMxExDB::SetBasePath(wchar_t* path) {
    if (path == nullptr)
        return false;
    std::lock_guard lock(mutex_);
    basePath_ = path;
    return true;
}

int CMxExDB::GetDBMode() {
    CMxExHub* const hub = HubOf(app);
    CMxEngineExNS::CMxEngineExBaseInterface* host = hub != nullptr ? hub->base.load() : nullptr;
    if (mode_.load() != 0 && host != nullptr && host->IsOptionSet(L"/measure", 1))
        mode_.store(0);
    return mode_.load();
}

void CMxExDB::SetDBMode(int mode) {
    mode_.store(mode);
    CMxExHub* const hub = HubOf(app);
    if (hub != nullptr && hub->started.load())
        CNewVarEvent::Dispatch(hub, MX_EVENT_DB_CHANGED, 0, hub->GetCoreId());
}

bool CMxExDB::GetSavePhoto() {
    return savePhoto_.load();
}

bool CMxExDB::SetSavePhoto(bool save) {
    savePhoto_.store(save);
    return true;
}
