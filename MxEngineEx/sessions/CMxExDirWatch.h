// A folder watcher: a thread that waits for changes of a folder's names and tells its owner through the
// virtual OnChange, until IsStopping says it should end. The session database and the default setting sets
// watch their folders with it.
#pragma once

#include <atomic>
#include <string>

#include "platform/base/FolderWatch.h"
#include "platform/base/Thread.h"

class CMxExDirWatch {
public:
    CMxExDirWatch() = default;
    // Stops the thread; a subclass stops it in its own destructor first, since the thread calls its members.
    virtual ~CMxExDirWatch();
    CMxExDirWatch(const CMxExDirWatch&) = delete;
    CMxExDirWatch& operator=(const CMxExDirWatch&) = delete;

    // Called on the watcher thread for each change.
    virtual void OnChange() {}
    virtual bool IsStopping() { return stop_.load(); }
    // The folder to watch; without one the thread ends at once.
    virtual std::wstring GetPath() { return {}; }

    // Starts the thread unless one runs; true when it started.
    bool StartThread();
    // Sets the stop flag, wakes the thread and waits for it to end (it is told at once, so waits are short).
    void StopThread();
    bool IsWatching() const { return running_.load(); }

private:
    void Watch();

    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    mx::FolderWatch watch_;
    mx::Thread thread_;
};
