// The child's end of the socket its launcher passed to it ("/launcher <descriptor>"): the reports the child
// sends, each a code and a value, and each waited for until the launcher acknowledges it. A launcher that has
// gone is forgotten, and a report without a known launcher is sent nowhere. Any thread.
#pragma once

#include <cstdint>
#include <mutex>

class LauncherLink {
public:
    // The reports (the launcher's reactions are its own).
    static constexpr int kWindow = 1;   // the main frame exists; every 100 ms the heartbeat
    static constexpr int kRegister = 2; // the child's process id, right after start-up read the command line
    static constexpr int kLeave = 3;    // the child leaves supervision
    static constexpr int kBusy = 4;     // 1: long work begins or goes on; 0: a workspace save ended
    static constexpr int kMeasured = 5; // the child closes after a measurement run

    // How long a report waits for its acknowledgement.
    static constexpr int kAckTimeoutMs = 2000;

    LauncherLink() = default;
    ~LauncherLink();
    LauncherLink(const LauncherLink&) = delete;
    LauncherLink& operator=(const LauncherLink&) = delete;

    // Takes the descriptor when it is a frame socket (and keeps it from the child's own children); false,
    // with no launcher known, for anything else.
    bool Attach(long long descriptor);
    bool IsKnown() const;
    // False when no launcher is known, the report could not be sent or no acknowledgement came in time; a
    // launcher that has gone is forgotten.
    bool Send(int code, std::int64_t value);
    // Closes the socket: nothing more is sent.
    void Forget();

private:
    mutable std::mutex lock_;
    int fd_ = -1;
};
