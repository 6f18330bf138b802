/*
 * Asks the system about access rights, kind and ownership of paths, and reads a whole file with a
 * size limit. Each path goes through ToFsPath first, except in the PATH search, which joins UTF-8
 * names itself and shares IsExecutable with the single-file check. LookAtPath judges a name, while
 * ReadOwnFile judges the descriptor it has already opened.
 */
#include "platform/base/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace mx {

namespace {

// Closes the descriptor it holds.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool IsExecutable(const std::string& path) {
    struct stat info {};
    // The regular-file test is needed because X_OK also succeeds on a folder that may be searched.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

bool CanWriteFolder(std::wstring_view folder) {
    return access(ToFsPath(folder).c_str(), W_OK | X_OK) == 0;
}

bool IsExecutableFile(std::wstring_view path) {
    return IsExecutable(ToFsPath(path).native());
}

std::wstring FindProgramOnPath(std::wstring_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    const std::string file = WideToUtf8(name);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        // Empty elements are skipped, so the current folder is not searched for them:
        // "/usr/bin::/bin" tries only /usr/bin and /bin.
        if (!folder.empty() && IsExecutable(folder + "/" + file))
            return Utf8ToWide(folder + "/" + file);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return L"";
}

PathFacts LookAtPath(std::wstring_view path) {
    struct stat info {};
    PathFacts facts;
    if (path.empty() || lstat(ToFsPath(path).c_str(), &info) != 0)
        return facts;
    facts.kind = S_ISREG(info.st_mode)   ? PathKind::File
                 : S_ISDIR(info.st_mode) ? PathKind::Folder
                                         : PathKind::Other;
    facts.ownedByUser = info.st_uid == geteuid();
    // The mask covers the group and other bits: mode 0640 gives true, 0600 false.
    facts.othersHaveRights = (info.st_mode & 077) != 0;
    return facts;
}

OwnFileRead ReadOwnFile(std::wstring_view path, std::size_t maxBytes, std::vector<char>& bytes) {
    const Descriptor fd(open(ToFsPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0)
        return OwnFileRead::Unreadable;
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid())
        return OwnFileRead::NotOwnRegularFile;
    // A file of exactly maxBytes is still read. Up to here bytes is untouched; a read that fails
    // later leaves it resized and partly filled.
    if (static_cast<std::size_t>(info.st_size) > maxBytes)
        return OwnFileRead::TooLarge;
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file became shorter after fstat, so the promised size cannot be reached.
        // An empty file never enters the loop and counts as read.
        if (n <= 0)
            return OwnFileRead::Unreadable;
        got += static_cast<std::size_t>(n);
    }
    return OwnFileRead::Read;
}

} // namespace mx
