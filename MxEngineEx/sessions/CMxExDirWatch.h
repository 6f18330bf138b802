// A folder watcher: a thread that waits for changes of a folder's names and tells its owner through the
// virtual OnChange, until IsStopping says it should end. The session database and the default setting sets
// watch their folders with it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/FolderWatch.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"

class CMxExDirWatch {
public:
    // With subfolderNames, folder names changing inside the folder's subfolders count as changes too.
    explicit CMxExDirWatch(bool subfolderNames = false) : subfolderNames_(subfolderNames) {}
    // Stops the thread; a subclass stops it in its own destructor first, since the thread calls its members.
    virtual ~CMxExDirWatch();
    CMxExDirWatch(const CMxExDirWatch&) = delete;
    CMxExDirWatch& operator=(const CMxExDirWatch&) = delete;

    // Called on the watcher thread for each change.
    virtual void OnChange() {}
    // A stop was asked for and no thread started since.
    virtual bool IsStopping() { return stop_.load(); }
    // The folder to watch; without one the thread ends at once.
    virtual std::wstring GetPath() { return {}; }

    // Starts the thread unless one runs; true when it started. A folder that cannot be watched is logged.
    bool StartThread();
    // Sets the stop flag, wakes the thread and waits for it to end (it is told at once, so waits are short),
    // and for the threads told to stop from their own handler: on return no handler runs any more. Called
    // from the watcher thread itself (a change handler that stops or moves the watch), it only tells the
    // thread, which ends once the handler has returned.
    void StopThread();
    bool IsWatching() const;

private:
    // One watcher thread's own state, shared with the thread, so that a thread told to stop never reads the
    // state of the one started after it.
    struct Run {
        std::atomic<bool> stop{false};
        mx::FolderWatch watch;
        mx::Event done{true, false};
        mx::Thread thread;
    };
    void Watch(Run& run);

    const bool subfolderNames_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_; // guards run_ and ended_
    std::shared_ptr<Run> run_;
    // Threads told to stop from their own change handler; a stop from outside waits for them.
    std::vector<std::shared_ptr<Run>> ended_;
};
