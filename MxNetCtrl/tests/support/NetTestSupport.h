// What the network link's tests share: free ports, raw peers that put bytes on the wire as the tests write
// them, a recorder of callbacks and a catcher of log entries. Waits for the module under test end after a
// generous real-time limit only so that a broken build fails instead of hanging.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "MxNetCtrl/MxNetCtrl.h"
#include "MxNetCtrl/NetLog.h"
#include "platform/base/EventLog.h"

namespace nettest {

using Bytes = std::vector<std::uint8_t>;

inline constexpr auto kPatience = std::chrono::seconds(20);
inline constexpr const char* kLoopback = "127.0.0.1";

// Whether nothing holds the port for TCP or UDP on any interface.
inline bool PortIsFree(int port) {
    bool free = true;
    for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
        const int fd = socket(AF_INET, type, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(static_cast<std::uint16_t>(port));
        free = free && bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
        close(fd);
    }
    return free;
}

// A port free for TCP and UDP. Each test process takes its ports from a block of its own below the system's
// range for outgoing connections, so that test programs running side by side do not pick the same port
// between choosing it and binding it.
inline int FreePort() {
    constexpr int kBlock = 25;
    static std::atomic<int> next{0};
    const int base = 20000 + static_cast<int>(getpid() % 480) * kBlock;
    for (;;) {
        const int port = base + next++ % kBlock;
        if (PortIsFree(port))
            return port;
    }
}

// Little-endian fields written by hand, so that the tests do not borrow the encoder they check.
inline void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t Get32(const Bytes& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

inline std::uint32_t FloatBits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A header with word 0 = ext * 256 + kind and the payload length; the time field is left zero.
inline Bytes Header(int kind, int ext, std::int32_t payloadLength) {
    Bytes header(64, 0);
    Put32(header, 0, (static_cast<std::uint32_t>(ext) << 8) | static_cast<std::uint32_t>(kind));
    Put32(header, 4, static_cast<std::uint32_t>(payloadLength));
    return header;
}

inline Bytes Record(const std::string& tag, float f1, float f2 = 0, int i1 = 0, int i2 = 0) {
    Bytes record(80, 0);
    std::memcpy(record.data(), tag.data(), std::min<std::size_t>(tag.size(), 64));
    Put32(record, 64, FloatBits(f1));
    Put32(record, 68, FloatBits(f2));
    Put32(record, 72, static_cast<std::uint32_t>(i1));
    Put32(record, 76, static_cast<std::uint32_t>(i2));
    return record;
}

inline Bytes RequestRecord(const std::string& tag, int value) {
    Bytes record(80, 0);
    std::memcpy(record.data(), tag.data(), std::min<std::size_t>(tag.size(), 80));
    Put32(record, 72, static_cast<std::uint32_t>(value));
    return record;
}

inline std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text.empty() ? "-" : text;
}

inline bool SameBits(const tagMX_VAR& a, const tagMX_VAR& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A variables message of kind 1 with the records.
inline Bytes VarMessage(int ext, const std::vector<Bytes>& records) {
    Bytes message = Header(1, ext, static_cast<std::int32_t>(80 * records.size()));
    for (const Bytes& record : records)
        message.insert(message.end(), record.begin(), record.end());
    return message;
}

inline sockaddr_in Loopback(int port, const char* address = kLoopback) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    inet_pton(AF_INET, address, &target.sin_addr);
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    return target;
}

// Connects from a socket bound to from (a loopback address), or -1.
inline int ConnectTo(int port, const char* from = kLoopback) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in source = Loopback(0, from);
    const sockaddr_in target = Loopback(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
        connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool SendAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// One TCP message: connect, send the bytes, close.
inline bool SendTcp(int port, const Bytes& bytes, const char* from = kLoopback) {
    const int fd = ConnectTo(port, from);
    if (fd < 0)
        return false;
    const bool sent = SendAll(fd, bytes);
    close(fd);
    return sent;
}

inline bool SendUdp(int port, const Bytes& bytes, const char* from = kLoopback) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in source = Loopback(0, from);
    const sockaddr_in target = Loopback(port);
    bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
    const ssize_t sent =
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    close(fd);
    return sent == static_cast<ssize_t>(bytes.size());
}

// A peer's listening side: a TCP listener and a UDP socket on one port of 127.0.0.1, taking whole messages.
class RawListener {
public:
    explicit RawListener(int port) : port_(port) {
        tcp_ = socket(AF_INET, SOCK_STREAM, 0);
        udp_ = socket(AF_INET, SOCK_DGRAM, 0);
        const int yes = 1;
        setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        const sockaddr_in address = Loopback(port);
        bind(tcp_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        listen(tcp_, 16);
        bind(udp_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    ~RawListener() {
        close(tcp_);
        close(udp_);
    }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    int Port() const { return port_; }

    // The bytes of the next connection, read until the sender closes; nothing when none came in time.
    std::optional<Bytes> TakeTcp(std::chrono::milliseconds within = kPatience) {
        if (!Readable(tcp_, within))
            return std::nullopt;
        const int fd = accept(tcp_, nullptr, nullptr);
        Bytes bytes;
        std::uint8_t chunk[65536];
        for (;;) {
            if (!Readable(fd, kPatience))
                break;
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        close(fd);
        return bytes;
    }

    std::optional<Bytes> TakeUdp(std::chrono::milliseconds within = kPatience) {
        if (!Readable(udp_, within))
            return std::nullopt;
        Bytes bytes(65536);
        const ssize_t got = recv(udp_, bytes.data(), bytes.size(), 0);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    }

private:
    static bool Readable(int fd, std::chrono::milliseconds within) {
        pollfd watched{fd, POLLIN, 0};
        return poll(&watched, 1, static_cast<int>(within.count())) == 1;
    }

    int port_;
    int tcp_;
    int udp_;
};

// What a module delivered through its callbacks, in order.
struct Delivery {
    enum Kind { Var, Request, ImagePack, Image } kind = Var;
    std::string peer;
    std::vector<int> ids;
    std::vector<tagMX_VAR> values;
    std::string tag; // request tag, or picture name
    int value = 0;   // request value
    Bytes bytes;     // picture bytes, or decoded rows
    int width = 0, height = 0, bitsPerPixel = 0;
};

class Recorder {
public:
    // Sets every callback of the module to this recorder.
    void Attach(void* module) {
        mx_netctrl_SetCallbackOnVar(module, &Recorder::OnVar, this);
        mx_netctrl_SetCallbackOnRqst(module, &Recorder::OnRqst, this);
        mx_netctrl_SetCallbackOnImagePack(module, &Recorder::OnImagePack, this);
        mx_netctrl_SetCallbackOnImage(module, &Recorder::OnImage, this);
    }

    // Runs inside every callback before it is recorded.
    std::function<void(void* module, const Delivery&)> onEach;

    // Waits until count deliveries have come; true when they did.
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(lock_);
        return arrived_.wait_for(lock, kPatience, [&] { return deliveries_.size() >= count; });
    }
    std::vector<Delivery> Deliveries() {
        std::lock_guard guard(lock_);
        return deliveries_;
    }
    std::size_t Count() {
        std::lock_guard guard(lock_);
        return deliveries_.size();
    }

private:
    void Add(void* module, Delivery delivery) {
        if (onEach)
            onEach(module, delivery);
        std::lock_guard guard(lock_);
        deliveries_.push_back(std::move(delivery));
        arrived_.notify_all();
    }
    static void OnVar(void* user, void* module, const char* peer, const int* ids, const tagMX_VAR* values,
                      int count) {
        Delivery d;
        d.kind = Delivery::Var;
        d.peer = peer;
        d.ids.assign(ids, ids + count);
        d.values.assign(values, values + count);
        static_cast<Recorder*>(user)->Add(module, std::move(d));
    }
    static void OnRqst(void* user, void* module, const char* peer, const char* record, int value) {
        Delivery d;
        d.kind = Delivery::Request;
        d.peer = peer;
        d.tag = record;
        d.value = value;
        static_cast<Recorder*>(user)->Add(module, std::move(d));
    }
    static void OnImagePack(void* user, void* module, const char* peer, const void* bytes, int length,
                            const char* name, int nameLength) {
        Delivery d;
        d.kind = Delivery::ImagePack;
        d.peer = peer;
        const auto* data = static_cast<const std::uint8_t*>(bytes);
        d.bytes.assign(data, data + length);
        d.tag.assign(name, static_cast<std::size_t>(nameLength));
        static_cast<Recorder*>(user)->Add(module, std::move(d));
    }
    static void OnImage(void* user, void* module, const char* peer, const void* bits, int width, int height,
                        int bitsPerPixel) {
        Delivery d;
        d.kind = Delivery::Image;
        d.peer = peer;
        const std::size_t stride = (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
        const auto* data = static_cast<const std::uint8_t*>(bits);
        d.bytes.assign(data, data + stride * static_cast<std::size_t>(height));
        d.width = width;
        d.height = height;
        d.bitsPerPixel = bitsPerPixel;
        static_cast<Recorder*>(user)->Add(module, std::move(d));
    }

    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Delivery> deliveries_;
};

// Takes the link's log entries for the life of a test.
class LogCatcher {
public:
    LogCatcher() {
        mx::SetEventSinkForTesting([this](std::string_view, mx::EventType, std::string_view entry) {
            std::lock_guard guard(lock_);
            entries_.emplace_back(entry);
            arrived_.notify_all();
        });
    }
    ~LogCatcher() { mx::SetEventSinkForTesting(nullptr); }
    LogCatcher(const LogCatcher&) = delete;
    LogCatcher& operator=(const LogCatcher&) = delete;

    // Waits for an entry holding the text that came after the one the last successful wait found; true when
    // one came. Expected entries are thus waited for one after the other, each once.
    bool WaitFor(const std::string& text) {
        std::unique_lock lock(lock_);
        return arrived_.wait_for(lock, kPatience, [&] {
            for (std::size_t i = cursor_; i < entries_.size(); ++i) {
                if (entries_[i].find(text) != std::string::npos) {
                    cursor_ = i + 1;
                    return true;
                }
            }
            return false;
        });
    }
    // Whether any entry so far holds the text.
    bool Holds(const std::string& text) {
        std::lock_guard guard(lock_);
        for (const std::string& entry : entries_) {
            if (entry.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    std::vector<std::string> Entries() {
        std::lock_guard guard(lock_);
        return entries_;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::string> entries_;
    std::size_t cursor_ = 0;
};

// Looks again every millisecond until the condition holds; false after the real-time limit.
inline bool Eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Rows of the system's TCP table: local and remote "ADDRESS:PORT" in hexadecimal, and the state.
inline void
ForEachTcpSocket(const std::function<void(const char* local, const char* remote, unsigned state)>& each) {
    if (FILE* table = std::fopen("/proc/net/tcp", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, table) != nullptr) {
            char local[64] = {}, remote[64] = {};
            unsigned state = 0;
            if (std::sscanf(line, "%*d: %63s %63s %X", local, remote, &state) == 3)
                each(local, remote, state);
        }
        std::fclose(table);
    }
}

inline std::string HexEndpoint(const char* address, int port) {
    in_addr parsed{};
    inet_pton(AF_INET, address, &parsed);
    char text[32];
    std::snprintf(text, sizeof text, "%08X:%04X", parsed.s_addr, static_cast<unsigned>(port));
    return text;
}

// The local end of a socket, as /proc/net/tcp writes it.
inline std::string LocalHexEndpoint(int fd) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    char text[32];
    std::snprintf(text, sizeof text, "%08X:%04X", local.sin_addr.s_addr,
                  static_cast<unsigned>(ntohs(local.sin_port)));
    return text;
}

// Waits until something listens on the TCP port on all interfaces (SOCK_STREAM), or has bound the UDP port
// (SOCK_DGRAM).
inline bool WaitUntilBound(int port, int type) {
    if (type == SOCK_STREAM) {
        const std::string listening = HexEndpoint("0.0.0.0", port);
        return Eventually([&] {
            bool found = false;
            ForEachTcpSocket([&](const char* local, const char*, unsigned state) {
                found = found || (state == 0x0A && listening == local);
            });
            return found;
        });
    }
    return Eventually([&] {
        const int fd = socket(AF_INET, type, 0);
        const sockaddr_in any = Loopback(port, "0.0.0.0");
        const bool inUse = bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0;
        close(fd);
        return inUse;
    });
}

// Connections on this machine that wait for an answer to their opening (SYN_SENT) towards the address and
// port, leaving out those whose local ends are listed.
inline int PendingConnections(const char* address, int port, const std::vector<std::string>& except = {}) {
    const std::string wanted = HexEndpoint(address, port);
    int count = 0;
    ForEachTcpSocket([&](const char* local, const char* remote, unsigned state) {
        const bool excepted = std::find(except.begin(), except.end(), local) != except.end();
        count += state == 0x02 && wanted == remote && !excepted ? 1 : 0;
    });
    return count;
}

// Threads of this process. A thread that has just been joined may still be listed for a moment: the system
// wakes the joiner before it takes the thread away.
inline int ThreadCount() {
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(tasks);
    }
    return count;
}

// The thread count once threads that ended have left the list: the same count over 20 ms.
inline int SettledThreadCount() {
    for (int last = ThreadCount();;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int now = ThreadCount();
        if (now == last)
            return now;
        last = now;
    }
}

} // namespace nettest
