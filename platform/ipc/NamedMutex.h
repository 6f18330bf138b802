// Named mutexes shared by every process of the user: a lock file per name in the user's runtime folder, held
// with flock, so the kernel releases the lock of a holder that dies and the next waiter simply takes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

namespace mx {

class NamedMutex {
public:
    enum class WaitResult { Acquired, Timeout, Failed };

    // Opens the lock of the name without taking it. A "Global\" or "Local\" prefix is dropped: both mean the
    // user's processes. Valid() is false when the lock file cannot be made (Error() tells why).
    explicit NamedMutex(std::wstring_view name);
    ~NamedMutex(); // releases the lock when held
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool Valid() const { return fd_ >= 0; }
    const std::string& Error() const { return error_; }

    // Takes the lock, waiting up to timeoutMs of the current Clock (INFINITE: for ever). Every object is a
    // holder of its own: two objects of one name exclude each other even on one thread.
    WaitResult Wait(std::uint32_t timeoutMs);
    // False when this object does not hold the lock.
    bool Release();
    bool Held() const { return held_; }

    // $XDG_RUNTIME_DIR/murvex, or /tmp/murvex-<uid> when the variable is unset; made when missing. Empty
    // (with *error set) when the folder is not the user's alone.
    static std::filesystem::path LockFolder(std::string* error = nullptr);
    // The lock file's name for a mutex name: the prefix dropped, every character but letters, digits, "-"
    // and "_" written as "%XX" of its UTF-8 bytes, so distinct names never share a file.
    static std::string LockFileName(std::wstring_view name);

private:
    int fd_ = -1;
    bool held_ = false;
    std::string error_;
};

} // namespace mx
