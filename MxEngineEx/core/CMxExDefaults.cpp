// The default setting sets' listing and folder watch.
#include "MxEngineEx/core/CMxExDefaults.h"

#include <fnmatch.h>

#include <filesystem>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// Lists the files that match a pattern by title and tells the hub when their folder changes.
// GetSetName starts the watch on demand and scans the folder itself, so its answer does not depend
// on a change having been noticed. The pattern and the current title are shared state, copied in
// and out under one mutex.
constexpr int ID_MX_EVENT_UPDATE_MENU = 44202;

} // namespace

CMxExDefaults::CMxExDefaults(CMxExApp* hub) : app(hub), pattern_(GetModuleFolder() + L"defaults/*.xml") {}

CMxExDefaults::~CMxExDefaults() {
    // The thread has to end while the members and overrides of this class still exist; the base
    // destructor would run too late.
    StopThread();
}

void CMxExDefaults::SetPattern(std::wstring pattern) {
    std::lock_guard lock(mutex_);
    pattern_ = std::move(pattern);
}

std::wstring CMxExDefaults::Pattern() {
    std::lock_guard lock(mutex_);
    return pattern_;
}

std::wstring CMxExDefaults::GetSetName(int n, std::wstring* path) {
    if (path != nullptr)
        path->clear();
    if (n < 0 || n >= kMaxSets)
        return {};
    if (!IsWatching())
        StartThread();
    // Works on a copy, so the mutex is not held during the folder scan.
    const std::wstring pattern = Pattern();
    const std::filesystem::path folder = mx::ToFsPath(GetFolderPart(pattern));
    const std::string match = mx::WideToUtf8(GetFileNamePart(pattern));
    std::map<std::wstring, std::wstring> listing;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception, and so an empty name.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code typeError;
        if (!entry.is_regular_file(typeError) ||
            fnmatch(match.c_str(), entry.path().filename().c_str(), 0) != 0)
            continue;
        const std::wstring file = mx::FromFsPath(entry.path());
        // The map sorts by title and keeps the first of equal titles: under "*.*", a.xml and a.txt
        // take one position.
        listing.emplace(RemoveExtension(GetFileNamePart(file)), file);
    }
    if (n >= static_cast<int>(listing.size()))
        return {};
    const auto found = std::next(listing.begin(), n);
    if (path != nullptr)
        *path = found->second;
    return found->first;
}

std::wstring CMxExDefaults::CurrentTitle() {
    std::lock_guard lock(mutex_);
    return currentTitle_;
}

void CMxExDefaults::SetCurrentTitle(std::wstring title) {
    std::lock_guard lock(mutex_);
    currentTitle_ = std::move(title);
}

bool CMxExDefaults::IsCurrentFile(const std::wstring& pathOrName) {
    const std::wstring title = mx::ToFsPath(pathOrName).stem().wstring();
    return mx::UpperCase(title) == mx::UpperCase(CurrentTitle());
}

void CMxExDefaults::SetCurrentFile(const std::wstring& path) {
    SetCurrentTitle(RemoveExtension(GetFileNamePart(path)));
}

void CMxExDefaults::OnChange() {
    if (app->started.load())
        CNewVarEvent::Dispatch(app, ID_MX_EVENT_UPDATE_MENU, 0, app->GetCoreId());
}

bool CMxExDefaults::IsStopping() {
    // Either the hub's shutdown or the watch's own stop ends the watching.
    return app->stopping.load() || CMxExDirWatch::IsStopping();
}

std::wstring CMxExDefaults::GetPath() {
    return GetFolderPart(Pattern());
}
