// Sockets of the network link. Every wait has a bound read on the system's clock and ends at once when the
// module stops, so that no peer, however slow or silent, holds a thread longer than the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

#include "MxNetCtrl/NetProtocol.h"

namespace mxnet {

// Set once, when a module stops; every wait on the module's sockets watches it.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void Set();
    bool IsSet() const;
    // Readable once set.
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Every socket a module holds open, so that stopping can cut them all: shutting a socket down ends the
// receive, accept or send that waits on it. A socket listed after that is cut at once. Only the owner of a
// socket closes it, after taking it off the list, so a number the system hands out again is never cut.
class SocketList {
public:
    void Add(int fd);
    void Remove(int fd);
    void ShutdownAll();

private:
    std::mutex lock_;
    std::set<int> open_;
    bool shutDown_ = false;
};

// A socket entered in a list for its life; closed when it goes.
class ListedSocket {
public:
    // fd -1 makes an invalid socket.
    ListedSocket(SocketList& list, int fd);
    ~ListedSocket();
    ListedSocket(const ListedSocket&) = delete;
    ListedSocket& operator=(const ListedSocket&) = delete;

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

private:
    SocketList& list_;
    int fd_;
};

// Non-blocking, closed on exec; -1 when the system refuses.
int OpenTcpSocket();
int OpenUdpSocket();
// Binds to the port on all interfaces, reusing an address that a closed listener left behind.
bool BindToPort(int fd, int port);

enum class WaitResult { Ready, TimedOut, Stopped, Failed };
// Waits until the socket is ready for events (POLLIN, POLLOUT), the clock has run timeoutMs past
// sinceMs, or stop is set.
WaitResult WaitForSocket(int fd, short events, std::uint64_t sinceMs, std::uint32_t timeoutMs,
                         const StopSignal& stop);

// Connects to address:port (network byte order); false when refused, not made within timeoutMs, stopped,
// or the port is not one a connection can go to.
bool ConnectWithin(int fd, std::uint32_t address, int port, std::uint32_t timeoutMs, const StopSignal& stop);

// Sends as much of data as goes out, each wait bounded by idleMs; calls sent() after every piece that went
// out. Returns the number of bytes sent.
std::size_t SendWithin(int fd, ByteView data, std::uint32_t idleMs, const StopSignal& stop,
                       const std::function<void()>& sent);

// Receives exactly size bytes into into, in pieces of at most 1024; into grows with what arrives.
// lastActivityMs is the clock's time of the last sign of life of the peer; each wait ends idleMs after it,
// and each piece that arrives moves it on and calls received(). False when the peer closes, fails, stays
// silent or the module stops.
bool ReceiveExactly(int fd, Bytes& into, std::size_t size, std::uint64_t& lastActivityMs,
                    std::uint32_t idleMs, const StopSignal& stop, const std::function<void()>& received);

} // namespace mxnet
