// Lock files under the user's runtime folder, taken with non-blocking flock attempts so that a wait can end
// after its time-out on the current Clock.
#include "platform/ipc/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/Clock.h"
#include "platform/base/Text.h"

namespace mx {

namespace {

// Compared with the finished file name, escapes and ".lock" included.
constexpr std::size_t kMaxFileName = 250;
constexpr std::wstring_view kPrefixes[] = {L"Global\\", L"Local\\"};

} // namespace

std::string NamedMutex::LockFileName(std::wstring_view name) {
    // One prefix at most is dropped, matched by exact case: "Global\Local\x" becomes
    // "Local%5Cx.lock".
    for (std::wstring_view prefix : kPrefixes) {
        if (name.substr(0, prefix.size()) == prefix) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string file;
    // The bytes are taken as unsigned so that the shift below yields an index from 0 to 15: 0xC3
    // gives 12 and 3, hence "%C3". "%" is itself escaped, which keeps "a b" (a%20b) apart from
    // "a%20b" (a%2520b).
    for (unsigned char c : WideToUtf8(name)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_';
        if (plain) {
            file.push_back(static_cast<char>(c));
        } else {
            file.push_back('%');
            file.push_back(kHex[c >> 4]);
            file.push_back(kHex[c & 15]);
        }
    }
    return file + ".lock";
}

std::filesystem::path NamedMutex::LockFolder(std::string* error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path folder =
        runtime != nullptr && runtime[0] == '/'
            ? std::filesystem::path(runtime) / "murvex"
            : std::filesystem::path("/tmp/murvex-" + std::to_string(getuid()));
    auto fail = [&](const std::string& why) {
        if (error != nullptr)
            *error = "lock folder " + folder.string() + ": " + why;
        return std::filesystem::path();
    };
    // A folder that is already there is no error yet; the checks below decide whether it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(std::strerror(errno));
    // Another user could otherwise plant or hold the locks (the fallback lies in a shared folder).
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link fails the folder test even when it leads
    // to a proper folder.
    if (::lstat(folder.c_str(), &info) != 0)
        return fail(std::strerror(errno));
    // 022 are the write bits of group and others: mode 0755 passes, 0777 is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 022) != 0)
        return fail("not a folder of this user's alone");
    return folder;
}

NamedMutex::NamedMutex(std::wstring_view name) {
    const std::string file = LockFileName(name);
    if (file.size() > kMaxFileName) {
        error_ = "mutex name too long: " + WideToUtf8(name);
        return;
    }
    const std::filesystem::path folder = LockFolder(&error_);
    if (folder.empty())
        return;
    const std::filesystem::path path = folder / file;
    // flock belongs to the open file, so a descriptor inherited across exec would keep the lock
    // alive after this process let go; O_CLOEXEC prevents that.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        error_ = "lock file " + path.string() + ": " + std::strerror(errno);
}

// The file itself stays on disk. Were it removed, one process could lock the old file and another
// a new one of the same name, both believing they hold the mutex.
NamedMutex::~NamedMutex() {
    if (fd_ >= 0)
        ::close(fd_); // closing the file gives up its lock
}

NamedMutex::WaitResult NamedMutex::Wait(std::uint32_t timeoutMs) {
    if (fd_ < 0)
        return WaitResult::Failed;
    const std::uint64_t start = GetTickCount64();
    while (true) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return WaitResult::Acquired;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = std::string("flock: ") + std::strerror(errno);
            return WaitResult::Failed;
        }
        // Tested after an attempt, so a time-out of 0 still tries once. With 500, a wait begun at
        // 1000 goes on at 1499 and ends at 1500.
        if (timeoutMs != INFINITE && GetTickCount64() - start >= timeoutMs)
            return WaitResult::Timeout;
        Sleep(1);
    }
}

bool NamedMutex::Release() {
    // Unlocking a file that is not locked succeeds in flock, so only held_ can tell a second
    // Release from the first.
    if (!held_)
        return false;
    held_ = false;
    return ::flock(fd_, LOCK_UN) == 0;
}

} // namespace mx
