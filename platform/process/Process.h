// Child processes started from an argument vector, never from a shell command line, so no character of an
// argument can change what runs.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mx {

// How a child starts beyond its arguments.
struct SpawnOptions {
    // The child writes to the caller's standard output and error (its input is still /dev/null); otherwise
    // all three are /dev/null.
    bool inheritOutput = false;
    // The caller's descriptor that the child finds as descriptor 3 (-1: none). Every other descriptor above 2
    // is closed in the child, whether or not it was marked close-on-exec.
    int passDescriptor = -1;
};

// The number a passed descriptor has in the child.
constexpr int kPassedDescriptor = 3;

// Starts argv[0], looked up on PATH when it holds no "/", with argv as its arguments, a session of its own
// (so it never reads the caller's terminal), no blocked signals and the default action for every signal.
// Returns the child's id, which the caller reaps with WaitProcess; nothing (with *error set) when it cannot
// start.
std::optional<pid_t> SpawnProcess(const std::vector<std::string>& argv, std::string* error = nullptr);
std::optional<pid_t> SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options,
                                  std::string* error = nullptr);
// Waits for the child to end: its exit status, 128 + the signal that ended it, or -1 when it is no child.
int WaitProcess(pid_t child);
// Starts the program as SpawnProcess does and forgets it: the children started so far that have ended are
// reaped at each call, so none lingers for long.
bool SpawnDetached(const std::vector<std::string>& argv, std::string* error = nullptr);

// The child's exit status as WaitProcess gives it when it has ended (it is reaped then), nothing while it
// runs; -1 when it is no child of the caller.
std::optional<int> PollProcess(pid_t child);
// Kills the child (SIGKILL) and reaps it, waiting up to timeoutMs of the real clock; false when it could not
// be killed or had not gone in that time.
bool KillProcess(pid_t child, std::uint32_t timeoutMs);

// Blocks until the process (any process, not only a child) has ended; returns at once when it does not exist.
void WaitForProcessEnd(pid_t process);

// The larger of the process's resident set and its peak resident set in bytes (VmRSS, VmHWM); nothing when
// they cannot be read.
std::optional<std::uint64_t> ProcessMemoryPeak(pid_t process);

// The arguments the process was started with, as its procfs file lists them; empty when unknown.
std::vector<std::string> ProcessArguments(pid_t process);

enum class PipedStream { Output, Error };

// A child whose standard input, output and error are pipes of the caller's. One thread may read each stream
// while another writes or stops the child: the pipes stay open until the object goes, so that nobody closes a
// descriptor under a thread that waits on it, and stopping only signals and reaps.
class PipedProcess {
public:
    PipedProcess() = default;
    // Stops a child that still runs (at once, with SIGKILL after SIGTERM) and closes the pipes.
    ~PipedProcess();
    PipedProcess(const PipedProcess&) = delete;
    PipedProcess& operator=(const PipedProcess&) = delete;

    // Starts argv as SpawnProcess does, in folder (empty: the caller's folder), its standard streams on the
    // pipes. Once per object; false, with *error set, when it cannot start.
    bool Start(const std::vector<std::string>& argv, const std::string& folder, std::string* error = nullptr);
    // The child's id; -1 before Start and once it has been reaped.
    pid_t Id() const;
    // Whether the child runs (one that has ended is reaped here).
    bool Running();
    // Up to count bytes of the stream, waiting at most waitMs of the real clock: the bytes read, 0 when
    // nothing came in that time, -1 at the end of the stream (the child closed it or ended) or on an error.
    long Read(PipedStream stream, void* buffer, std::size_t count, int waitMs);
    // All the bytes to the child's standard input; false when they could not be written.
    bool Write(const void* bytes, std::size_t count);
    // Whether the child ended within timeoutMs of the real clock (it is reaped then).
    bool WaitForEnd(std::uint32_t timeoutMs);
    // SIGTERM, then SIGKILL when the child has not ended within graceMs of the real clock, each to the
    // child's process group (the programs it started among them); the child is reaped when this returns.
    void Stop(std::uint32_t graceMs);

private:
    void ReapIfEnded(); // under lock_

    mutable std::mutex lock_; // guards child_
    pid_t child_ = -1;
    // Our ends: the child's input, output and error. Set once by Start, closed by the destructor.
    std::array<int, 3> fds_{-1, -1, -1};
};

// Runs the program, collecting what it writes to its standard output (at most maxBytes), for at most
// timeoutMs of the real clock (then it is killed). Its exit status as WaitProcess gives it; nothing when it
// could not start or ran out of time.
std::optional<int> RunAndRead(const std::vector<std::string>& argv, std::string& output,
                              std::uint32_t timeoutMs, std::size_t maxBytes = 65536);

} // namespace mx
