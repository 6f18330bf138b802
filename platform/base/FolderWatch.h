// Change notifications of one folder: files appearing, disappearing or being renamed in it, and the folder
// itself appearing, disappearing or being renamed; on request also folders appearing, disappearing or being
// renamed one level further down, in each of its subfolders. Over inotify.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace mx {

class FolderWatch {
public:
    FolderWatch() = default;
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Starts watching. The folder need not exist yet, but the folder it lies in must. False (with *error set)
    // when the watch cannot be made. With subfolderNames, folder names changing inside each subfolder count
    // too (files there do not); subfolders that come later are watched from then on.
    bool Open(std::wstring_view folder, std::string* error = nullptr, bool subfolderNames = false);

    enum class Result {
        Changed,  // a name changed in the folder, or the folder came or went
        Woken,    // Wake was called
        TimedOut, // nothing within the time given
        Failed,   // the watch broke; no further notification comes
    };
    // Waits for the next notification, at most timeoutMs of real time (a watch notifies at once, and Wake
    // ends a wait at once). Several changes that arrived together count as one.
    Result Wait(std::uint32_t timeoutMs);
    // Ends a wait on another thread, or makes the next wait end at once.
    void Wake();

private:
    void Close();
    void ArmFolder();
    void ArmSubfolder(const std::string& name);
    void DropSubfolder(const std::string& name);
    void DropSubfolders();
    Result ReadEvents();

    int inotify_ = -1;
    int wake_ = -1;
    int folderWatch_ = -1;
    int parentWatch_ = -1;
    bool subfolderNames_ = false;
    std::map<int, std::string> subfolderWatches_; // by watch, the subfolder's name

    std::string folder_;
    std::string name_; // the folder's name within its parent
};

} // namespace mx
