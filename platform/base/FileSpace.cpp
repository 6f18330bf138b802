/*
 * Reserves a file's blocks through posix_fallocate and reads free space through statvfs, turning a
 * system failure into false or an empty result.
 */
#include "platform/base/FileSpace.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/Path.h"

namespace mx {

bool PreallocateFile(const std::wstring& path, std::uint64_t bytes) {
    const int fd = open(ToFsPath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    int result;
    do {
        // The error comes back as the return value, not in errno, so the loop tests result.
        result = posix_fallocate(fd, 0, static_cast<off_t>(bytes));
    } while (result == EINTR);
    close(fd);
    return result == 0;
}

std::optional<std::uint64_t> FreeDiskBytes(const std::wstring& path) {
    struct statvfs disk {};
    if (statvfs(ToFsPath(path).c_str(), &disk) != 0)
        return std::nullopt;
    // f_bavail counts units of f_frsize: 1000 of 4096 bytes give 4096000. The cast keeps the
    // product in 64 bits.
    return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

} // namespace mx
