// The watcher thread: opens the folder's watch, then waits in 5 s steps for a change or a wake.
#include "MxEngineEx/sessions/CMxExDirWatch.h"

#include "platform/base/EventLog.h"
#include "platform/base/Text.h"

namespace {

constexpr std::uint32_t kWaitStepMs = 5000;

// The run the current thread watches for, and its watcher, while it is a watcher thread.
thread_local const void* t_currentRun = nullptr;
thread_local const CMxExDirWatch* t_currentWatcher = nullptr;

} // namespace

CMxExDirWatch::~CMxExDirWatch() {
    StopThread();
}

bool CMxExDirWatch::IsWatching() const {
    std::lock_guard lock(mutex_);
    return run_ != nullptr && !run_->done.IsSet();
}

bool CMxExDirWatch::StartThread() {
    std::lock_guard lock(mutex_);
    // A thread that has set its end touches its run no more.
    std::erase_if(ended_, [](const std::shared_ptr<Run>& ended) { return ended->done.IsSet(); });
    if (run_ != nullptr && !run_->done.IsSet())
        return false;
    run_.reset(); // joins the thread that ended
    stop_.store(false);
    auto run = std::make_shared<Run>();
    const std::wstring folder = GetPath();
    std::string error = "no folder";
    if (folder.empty() || !run->watch.Open(folder, &error, subfolderNames_)) {
        mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                        "the folder " + mx::WideToUtf8(folder) + " is not watched: " + error);
        return false;
    }
    // The thread's state lives in the run, which the watcher keeps until the thread has ended.
    if (!run->thread.Start([this, state = run.get()] { Watch(*state); }))
        return false;
    run_ = std::move(run);
    return true;
}

void CMxExDirWatch::StopThread() {
    const bool outside = t_currentWatcher != this;
    // From outside, every thread of this watcher has ended on return: the current one, the ones told to stop
    // from their own handler, and any that such a handler started again meanwhile (its reload watches anew).
    for (;;) {
        std::shared_ptr<Run> run;
        std::vector<std::shared_ptr<Run>> ended;
        {
            std::lock_guard lock(mutex_);
            stop_.store(true);
            run.swap(run_);
            if (run != nullptr && t_currentRun == run.get()) {
                // The thread cannot wait for itself: it ends on its own once the handler has returned.
                run->stop.store(true);
                run->watch.Wake();
                run->thread.Detach();
                ended_.push_back(std::move(run));
                return;
            }
            if (outside)
                ended.swap(ended_);
        }
        if (run == nullptr && ended.empty())
            return;
        if (run != nullptr) {
            run->stop.store(true);
            run->watch.Wake();
            run->thread.Join();
        }
        for (const std::shared_ptr<Run>& each : ended)
            each->done.Wait();
        if (!outside)
            return;
    }
}

void CMxExDirWatch::Watch(Run& run) {
    t_currentRun = &run;
    t_currentWatcher = this;
    while (!run.stop.load() && !IsStopping()) {
        const mx::FolderWatch::Result result = run.watch.Wait(kWaitStepMs);
        if (result == mx::FolderWatch::Result::Failed)
            break;
        if (result == mx::FolderWatch::Result::Changed && !run.stop.load() && !IsStopping())
            OnChange();
    }
    t_currentRun = nullptr;
    t_currentWatcher = nullptr;
    run.done.Set();
}
