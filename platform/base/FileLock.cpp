/*
 * Tries an exclusive flock on a read-only descriptor without waiting and turns the outcome into
 * one of three states.
 */
#include "platform/base/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/Path.h"

namespace mx {

FileLockState ProbeFileLock(std::wstring_view path) {
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer.
    const int fd = ::open(ToFsPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return FileLockState::Unknown;
    FileLockState state = FileLockState::Unknown;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        state = FileLockState::Free;
    } else if (errno == EWOULDBLOCK) {
        state = FileLockState::Held;
    }
    ::close(fd);
    return state;
}

} // namespace mx
