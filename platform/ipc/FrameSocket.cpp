// socketpair(AF_UNIX, SOCK_SEQPACKET) with SO_PASSCRED: the peer credentials of a pair name the process that
// made it, not the one that writes to it later, so the sender of each frame comes from the frame's own
// SCM_CREDENTIALS, which the kernel fills in with the writer's real id.
#include "platform/ipc/FrameSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mx {

bool EnableSenderIds(int fd) {
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
}

bool MakeFrameSocketPair(int ends[2], std::string* error) {
    // Close-on-exec is set as the pair is made, so no fork and exec on another thread can slip in
    // between and leak an end.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        if (error != nullptr)
            *error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    // Both ends get the option before the pair is handed out, so the first frame in either
    // direction can carry its writer's id.
    if (!EnableSenderIds(ends[0]) || !EnableSenderIds(ends[1])) {
        // The text is built before the closes, which may change errno.
        if (error != nullptr)
            *error = std::string("SO_PASSCRED: ") + std::strerror(errno);
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    return true;
}

bool IsFrameSocket(int fd) {
    int type = 0, domain = 0;
    socklen_t size = sizeof type;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0)
        return false;
    // getsockopt writes the length it used back into size, so it is set afresh for the second
    // query.
    size = sizeof domain;
    return type == SOCK_SEQPACKET && ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 &&
           domain == AF_UNIX;
}

bool SendFrame(int fd, const Frame& frame) {
    const std::int64_t fields[2] = {frame.code, frame.value};
    ssize_t sent;
    // An interrupted send has queued nothing, so repeating it cannot deliver a frame twice. With
    // MSG_NOSIGNAL a peer that has gone gives an error here instead of a SIGPIPE that would end
    // the process.
    while ((sent = ::send(fd, fields, sizeof fields, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent == static_cast<ssize_t>(sizeof fields);
}

// frame changes only on Received. *sender is also filled in for a non-empty packet that turns out
// Malformed, and stays untouched on a time-out or failure.
ReceiveStatus ReceiveFrame(int fd, Frame& frame, pid_t* sender, int timeoutMs) {
    pollfd readable{fd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&readable, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (ready < 0)
        return ReceiveStatus::Failed;
    if (ready == 0)
        return ReceiveStatus::TimedOut;

    std::int64_t fields[2] = {0, 0};
    iovec data{fields, sizeof fields};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received;
    while ((received = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    // Linux reports ECONNRESET when the peer closed with packets of ours still unread, which is an
    // end like any other.
    if (received < 0)
        return errno == ECONNRESET ? ReceiveStatus::Closed : ReceiveStatus::Failed;
    if (received == 0) {
        // The end of the stream, or an empty packet, which leaves the connection up.
        pollfd hangUp{fd, POLLRDHUP, 0};
        const bool gone = ::poll(&hangUp, 1, 0) > 0 && (hangUp.revents & (POLLRDHUP | POLLHUP)) != 0;
        return gone ? ReceiveStatus::Closed : ReceiveStatus::Malformed;
    }
    if (sender != nullptr) {
        *sender = 0;
        for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr; part = CMSG_NXTHDR(&message, part)) {
            if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_CREDENTIALS) {
                ucred credentials{};
                std::memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
                *sender = credentials.pid;
            }
        }
    }
    // A 24-byte packet is cut to the 16 bytes of fields, so its length looks right and only
    // MSG_TRUNC betrays it; a 3-byte one fails on length.
    if (received != static_cast<ssize_t>(sizeof fields) || (message.msg_flags & MSG_TRUNC) != 0)
        return ReceiveStatus::Malformed;
    frame = {fields[0], fields[1]};
    return ReceiveStatus::Received;
}

} // namespace mx
