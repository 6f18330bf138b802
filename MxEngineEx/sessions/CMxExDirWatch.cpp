// The watcher thread: opens the folder's watch, then waits in 5 s steps for a change or a wake.
#include "MxEngineEx/sessions/CMxExDirWatch.h"

#include "platform/base/EventLog.h"
#include "platform/base/Text.h"

namespace {

constexpr std::uint32_t kWaitStepMs = 5000;

} // namespace

CMxExDirWatch::~CMxExDirWatch() {
    StopThread();
}

bool CMxExDirWatch::StartThread() {
    if (thread_.Joinable() && !thread_.Finished())
        return false;
    if (thread_.Joinable())
        thread_.Join();
    stop_.store(false);
    const std::wstring folder = GetPath();
    std::string error;
    if (folder.empty() || !watch_.Open(folder, &error)) {
        mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                        "the folder " + mx::WideToUtf8(folder) + " is not watched: " + error);
        return false;
    }
    running_.store(true);
    if (!thread_.Start([this] { Watch(); })) {
        running_.store(false);
        return false;
    }
    return true;
}

void CMxExDirWatch::StopThread() {
    stop_.store(true);
    watch_.Wake();
    if (thread_.Joinable())
        thread_.Join();
}

void CMxExDirWatch::Watch() {
    while (!IsStopping()) {
        const mx::FolderWatch::Result result = watch_.Wait(kWaitStepMs);
        if (result == mx::FolderWatch::Result::Failed)
            break;
        if (result == mx::FolderWatch::Result::Changed && !IsStopping())
            OnChange();
    }
    running_.store(false);
}
