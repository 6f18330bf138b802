// The relax pictures: the folder's pictures, shuffled anew for every pass.
#include "MxEngineEx/core/CMxExRelax.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "platform/base/Clock.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

bool IsPicture(const std::wstring& path) {
    return mx::EndsWithNoCase(path, L".png") || mx::EndsWithNoCase(path, L".jpg") ||
           mx::EndsWithNoCase(path, L".bmp");
}

} // namespace

CMxExRelax::CMxExRelax(CMxExApp* hub, std::wstring folder) : app(hub) {
    if (folder.empty())
        folder = GetModuleFolder() + L"images/Relax/";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(mx::ToFsPath(folder), error)) {
        const std::wstring path = mx::FromFsPath(entry.path());
        std::error_code kind;
        if (!entry.is_directory(kind) && IsPicture(path))
            all_.push_back(path);
    }
}

CMxExRelax::~CMxExRelax() {
    Clear();
}

void CMxExRelax::Refill() {
    playList_ = all_;
    std::mt19937 generator(std::random_device{}());
    std::shuffle(playList_.begin(), playList_.end(), generator);
}

void CMxExRelax::Show(const std::wstring& path) {
    app->WithFrame([&path](CMxExFrame& frame) { frame.ShowPicture(path, 0); });
}

bool CMxExRelax::ShowNext() {
    std::lock_guard guard(mutex_);
    lastShown_ = mx::GetTickCount64();
    if (playList_.empty())
        Refill();
    if (playList_.empty())
        return false;
    Show(playList_.back());
    playList_.pop_back();
    if (playList_.empty())
        Refill();
    return !playList_.empty();
}

void CMxExRelax::Tick() {
    std::lock_guard guard(mutex_);
    if (playList_.empty()) {
        Clear();
        if (!ShowNext())
            return;
    }
    if (mx::GetTickCount64() - lastShown_ > kShowMs)
        ShowNext();
}

void CMxExRelax::Clear() {
    std::lock_guard guard(mutex_);
    playList_.clear();
    Show(L"");
}

bool CMxExRelax::Restart() {
    std::lock_guard guard(mutex_);
    Clear();
    return ShowNext();
}
