/*
 * Runs IPv4 sockets with time limits that a stop can cut short. Connecting, sending and receiving
 * each try the system call first and go to WaitForSocket only when it would block, so the sockets
 * must be non-blocking. That wait watches the socket and the StopSignal together. SocketList is
 * the second way to end work: it shuts down every listed socket, and ListedSocket keeps a
 * descriptor listed for as long as it owns it.
 */
#include "MxNetCtrl/NetSocket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/Clock.h"

namespace mxnet {
namespace {

// Waits are cut into slices of real time this long, so that a deadline on a clock that tests move by hand is
// seen soon after the clock passes it.
constexpr int kSliceMs = 50;

// Pieces a receive takes at once.
constexpr std::size_t kPieceBytes = 1024;

} // namespace

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (fd_ >= 0)
        close(fd_);
}

void StopSignal::Set() {
    const std::uint64_t one = 1;
    // Never read, so it stays readable for every waiter.
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

bool StopSignal::IsSet() const {
    pollfd watched{fd_, POLLIN, 0};
    return poll(&watched, 1, 0) == 1;
}

void SocketList::Add(int fd) {
    std::lock_guard guard(lock_);
    open_.insert(fd);
    // A socket that is added after ShutdownAll is shut down at once, so one opened while the stop
    // was under way does not slip past it.
    if (shutDown_)
        shutdown(fd, SHUT_RDWR);
}

void SocketList::Remove(int fd) {
    std::lock_guard guard(lock_);
    open_.erase(fd);
}

void SocketList::ShutdownAll() {
    std::lock_guard guard(lock_);
    shutDown_ = true;
    for (const int fd : open_)
        shutdown(fd, SHUT_RDWR);
}

ListedSocket::ListedSocket(SocketList& list, int fd) : list_(list), fd_(fd) {
    if (fd_ >= 0)
        list_.Add(fd_);
}

ListedSocket::~ListedSocket() {
    if (fd_ >= 0) {
        // Removed before it is closed: a closed number can be given to a new socket at once, and
        // ShutdownAll would then hit the wrong one.
        list_.Remove(fd_);
        close(fd_);
    }
}

int OpenTcpSocket() {
    return socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

int OpenUdpSocket() {
    return socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

bool BindToPort(int fd, int port) {
    if (port < 0 || port > 65535)
        return false;
    const int yes = 1;
    // Lets the port be bound again while old connections on it are still in TIME_WAIT. The result
    // is not checked, as bind decides the outcome.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

WaitResult WaitForSocket(int fd, short events, std::uint64_t sinceMs, std::uint32_t timeoutMs,
                         const StopSignal& stop) {
    // The time runs from sinceMs, not from the call: with sinceMs 1000, a timeout of 3000 and the
    // clock at 3500, 500 ms are left. A deadline already passed answers TimedOut without looking
    // at the socket.
    const std::uint64_t deadline = sinceMs + timeoutMs;
    for (;;) {
        const std::uint64_t now = mx::GetTickCount64();
        if (now >= deadline)
            return WaitResult::TimedOut;
        pollfd watched[2] = {{fd, events, 0}, {stop.Fd(), POLLIN, 0}};
        const int slice = static_cast<int>(std::min<std::uint64_t>(deadline - now, kSliceMs));
        const int ready = poll(watched, 2, slice);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return WaitResult::Failed;
        }
        // Checked before the socket, so a stop wins when both are ready.
        if (watched[1].revents != 0)
            return WaitResult::Stopped;
        // Errors and hang-ups also count as ready; the caller's next call on the socket reports
        // them.
        if (watched[0].revents != 0)
            return WaitResult::Ready;
    }
}

bool ConnectWithin(int fd, std::uint32_t address, int port, std::uint32_t timeoutMs, const StopSignal& stop) {
    if (port < 1 || port > 65535)
        return false;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = address;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    if (WaitForSocket(fd, POLLOUT, mx::GetTickCount64(), timeoutMs, stop) != WaitResult::Ready)
        return false;
    // Writable only means that the attempt has ended. SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Returns the bytes the system accepted, fewer than data.size() after a failure, a timeout or a
// stop. Each wait starts a new idle period, so a slow transfer may take longer than idleMs in
// total as long as it moves on.
std::size_t SendWithin(int fd, ByteView data, std::uint32_t idleMs, const StopSignal& stop,
                       const std::function<void()>& sent) {
    std::size_t done = 0;
    while (done < data.size()) {
        // A peer that went away must not end the process with SIGPIPE.
        const ssize_t got = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            sent();
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitForSocket(fd, POLLOUT, mx::GetTickCount64(), idleMs, stop) == WaitResult::Ready)
            continue;
        break;
    }
    return done;
}

// The idle time counts from lastActivityMs, which the caller passes in and each received piece
// renews, so silence before the call counts too. On failure the buffer keeps what had arrived.
bool ReceiveExactly(int fd, Bytes& into, std::size_t size, std::uint64_t& lastActivityMs,
                    std::uint32_t idleMs, const StopSignal& stop, const std::function<void()>& received) {
    into.clear();
    while (into.size() < size) {
        const std::size_t done = into.size();
        // The buffer grows with the data, so a large announced size does not reserve memory up
        // front: for 2500 bytes it goes to at most 1024, 2048 and then 2500.
        into.resize(std::min(size, done + kPieceBytes));
        const ssize_t got = recv(fd, into.data() + done, into.size() - done, 0);
        // Saved at once, before later calls can change errno.
        const int error = errno;
        // Cut back to what really arrived, because the buffer's size serves as the count of bytes
        // received.
        into.resize(done + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got > 0) {
            lastActivityMs = mx::GetTickCount64();
            received();
            continue;
        }
        // The peer has closed its side, or the socket was shut down here, before the full size
        // came in.
        if (got == 0)
            return false;
        if (error == EINTR)
            continue;
        if ((error != EAGAIN && error != EWOULDBLOCK) ||
            WaitForSocket(fd, POLLIN, lastActivityMs, idleMs, stop) != WaitResult::Ready)
            return false;
    }
    return true;
}

} // namespace mxnet
