/*
 * Owns the launcher's socket and sends reports over it one at a time. The lock is held from
 * sending until the acknowledgement or time-out, so other callers wait meanwhile.
 */
#include "MurvexEx/LauncherLink.h"

#include <fcntl.h>
#include <unistd.h>

#include <limits>

#include "platform/ipc/FrameSocket.h"

LauncherLink::~LauncherLink() {
    Forget();
}

bool LauncherLink::Attach(long long descriptor) {
    // The earlier socket is closed even if the new descriptor is then refused; a refused
    // descriptor is left open.
    Forget();
    if (descriptor < 0 || descriptor > std::numeric_limits<int>::max() ||
        !mx::IsFrameSocket(static_cast<int>(descriptor)))
        return false;
    const int fd = static_cast<int>(descriptor);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    std::lock_guard guard(lock_);
    fd_ = fd;
    return true;
}

bool LauncherLink::IsKnown() const {
    std::lock_guard guard(lock_);
    return fd_ >= 0;
}

bool LauncherLink::Send(int code, std::int64_t value) {
    std::lock_guard guard(lock_);
    if (fd_ < 0)
        return false;
    mx::Frame ack;
    if (mx::SendFrame(fd_, {code, value})) {
        // A late or malformed answer fails only this report and keeps the socket; a closed or
        // failed connection drops it.
        switch (mx::ReceiveFrame(fd_, ack, nullptr, kAckTimeoutMs)) {
        case mx::ReceiveStatus::Received:
            return true;
        case mx::ReceiveStatus::TimedOut:
        case mx::ReceiveStatus::Malformed:
            return false;
        case mx::ReceiveStatus::Closed:
        case mx::ReceiveStatus::Failed:
            break;
        }
    }
    ::close(fd_);
    fd_ = -1;
    return false;
}

void LauncherLink::Forget() {
    std::lock_guard guard(lock_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
