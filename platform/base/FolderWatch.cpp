// The folder watch: one inotify descriptor with a watch on the folder and one on the folder it lies in (for
// the folder's own coming and going), and an eventfd that wakes a waiting thread.
#include "platform/base/FolderWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>

#include "platform/base/Path.h"

namespace mx {

namespace {

constexpr std::uint32_t kNameChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

bool Fail(std::string* error, const std::string& what) {
    if (error != nullptr)
        *error = what + ": " + std::strerror(errno);
    return false;
}

} // namespace

FolderWatch::~FolderWatch() {
    Close();
}

void FolderWatch::Close() {
    if (inotify_ >= 0)
        close(inotify_);
    if (wake_ >= 0)
        close(wake_);
    inotify_ = wake_ = folderWatch_ = parentWatch_ = -1;
    subfolderWatches_.clear();
}

bool FolderWatch::Open(std::wstring_view folder, std::string* error, bool subfolderNames) {
    Close();
    subfolderNames_ = subfolderNames;
    std::filesystem::path path = ToFsPath(folder);
    while (path.has_relative_path() && !path.has_filename())
        path = path.parent_path();
    path = std::filesystem::absolute(path).lexically_normal();
    folder_ = path.string();
    name_ = path.filename().string();
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0)
        return Fail(error, "cannot watch folders");
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
        Close();
        return Fail(error, "cannot watch folders");
    }
    const std::string parent = path.parent_path().string();
    parentWatch_ = inotify_add_watch(inotify_, parent.c_str(), kNameChanges | IN_ONLYDIR);
    if (parentWatch_ < 0) {
        const bool failed = Fail(error, "cannot watch " + parent);
        Close();
        return failed;
    }
    ArmFolder();
    return true;
}

void FolderWatch::ArmFolder() {
    folderWatch_ = inotify_add_watch(inotify_, folder_.c_str(),
                                     kNameChanges | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (folderWatch_ < 0 || !subfolderNames_)
        return;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder_, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->is_directory(error) && !entry->is_symlink(error))
            ArmSubfolder(entry->path().filename().string());
    }
}

void FolderWatch::ArmSubfolder(const std::string& name) {
    // A subfolder that cannot be watched (the user's watch limit reached) only goes unreported.
    const int watch = inotify_add_watch(inotify_, (folder_ + "/" + name).c_str(),
                                        kNameChanges | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (watch >= 0)
        subfolderWatches_[watch] = name;
}

// A subfolder moved elsewhere keeps its watch, which must no longer report.
void FolderWatch::DropSubfolder(const std::string& name) {
    for (auto watch = subfolderWatches_.begin(); watch != subfolderWatches_.end(); ++watch) {
        if (watch->second == name) {
            inotify_rm_watch(inotify_, watch->first);
            subfolderWatches_.erase(watch);
            return;
        }
    }
}

void FolderWatch::DropSubfolders() {
    for (const auto& [watch, name] : subfolderWatches_)
        inotify_rm_watch(inotify_, watch);
    subfolderWatches_.clear();
}

FolderWatch::Result FolderWatch::Wait(std::uint32_t timeoutMs) {
    if (inotify_ < 0)
        return Result::Failed;
    // Names changing beside the folder (its parent may be a busy shared folder) and signals wake the poll
    // too; they do not end the wait, which goes on for the time that is left.
    const bool forever = timeoutMs > INT_MAX;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int pollMs = -1;
        if (!forever) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd descriptors[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = poll(descriptors, 2, pollMs);
        if (ready < 0 && errno != EINTR)
            return Result::Failed;
        if (ready == 0)
            return Result::TimedOut;
        if (ready > 0) {
            if (descriptors[1].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t ignored = read(wake_, &count, sizeof count);
                return Result::Woken;
            }
            if ((descriptors[0].revents & POLLIN) == 0)
                return Result::Failed;
            const Result events = ReadEvents();
            if (events != Result::TimedOut)
                return events;
        }
        if (!forever && std::chrono::steady_clock::now() >= deadline)
            return Result::TimedOut;
    }
}

// Reads what inotify has queued: Changed when any of it concerns the folder, Failed when the folder above is
// gone, else TimedOut (nothing that counts).
FolderWatch::Result FolderWatch::ReadEvents() {
    bool changed = false;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t length = read(inotify_, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->wd == folderWatch_) {
                changed = true;
                if (subfolderNames_ && (event->mask & IN_ISDIR) != 0 && event->len > 0) {
                    if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0)
                        ArmSubfolder(event->name);
                    else
                        DropSubfolder(event->name);
                }
                // A folder renamed away is no longer the one watched; one of the name may come later.
                if ((event->mask & IN_MOVE_SELF) != 0)
                    inotify_rm_watch(inotify_, folderWatch_);
                if ((event->mask & kFolderGone) != 0) {
                    folderWatch_ = -1;
                    DropSubfolders();
                }
            } else if (subfolderWatches_.contains(event->wd)) {
                // Inside a subfolder only folder names count.
                if ((event->mask & IN_IGNORED) != 0)
                    subfolderWatches_.erase(event->wd);
                else if ((event->mask & IN_ISDIR) != 0)
                    changed = true;
            } else if (event->wd == parentWatch_ && event->len > 0 && name_ == event->name) {
                changed = true;
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0 && folderWatch_ < 0)
                    ArmFolder();
            } else if (event->wd == parentWatch_ && (event->mask & IN_IGNORED) != 0) {
                // The folder above is gone: nothing more can be told.
                Close();
                return Result::Failed;
            }
        }
    }
    return changed ? Result::Changed : Result::TimedOut;
}

void FolderWatch::Wake() {
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = write(wake_, &one, sizeof one);
    }
}

} // namespace mx
