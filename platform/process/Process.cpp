// posix_spawnp with file actions for the standard streams, the list of detached children still to reap, and
// the procfs and pidfd reads about processes.
#include "platform/process/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace mx {

namespace {

// Never destroyed: a thread may start a program while the process exits.
struct Detached {
    std::mutex mutex;
    std::vector<pid_t> children;
};

Detached& TheDetached() {
    static Detached* detached = new Detached;
    return *detached;
}

void ReapEndedDetached(std::vector<pid_t>& children) {
    std::erase_if(children, [](pid_t child) {
        int status = 0;
        // Ended (reaped now) or no longer ours (someone else reaped it): either way it is gone.
        return ::waitpid(child, &status, WNOHANG) != 0;
    });
}

int StatusOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// A descriptor closed when it goes out of scope.
struct ScopedFd {
    int fd = -1;
    ~ScopedFd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// outputFd >= 0 becomes the child's standard output (the options' choice for it is then ignored).
std::optional<pid_t> Spawn(const std::vector<std::string>& argv, const SpawnOptions& options, int outputFd,
                           std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<pid_t> {
        if (error != nullptr)
            *error = why;
        return std::nullopt;
    };
    if (argv.empty() || argv[0].empty())
        return fail("no program to start");
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // The passed descriptor reaches number 3 through a copy above it, so that dup2 never meets itself (which
    // would keep a close-on-exec mark) and the copy never leaks into another thread's child.
    ScopedFd passed;
    if (options.passDescriptor >= 0) {
        passed.fd = ::fcntl(options.passDescriptor, F_DUPFD_CLOEXEC, 10);
        if (passed.fd < 0)
            return fail(std::string("cannot pass descriptor: ") + std::strerror(errno));
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    else if (!options.inheritOutput)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!options.inheritOutput)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (passed.fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, passed.fd, kPassedDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, passed.fd >= 0 ? kPassedDescriptor + 1 : 3);
    // A caller that blocks signals for a watching thread must not hand that mask on.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    const int rc = ::posix_spawnp(&child, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return fail("cannot start " + argv[0] + ": " + std::strerror(rc));
    return child;
}

// What the process's file holds; empty for a process that is gone. Read with plain reads: a process that ends
// while its file is read fails the read (ESRCH), which a stream buffer turns into an exception.
std::string ReadProcFile(pid_t process, const char* name) {
    const std::string path = "/proc/" + std::to_string(process) + "/" + name;
    ScopedFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    std::string text;
    if (file.fd < 0)
        return text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0 ? text : std::string();
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace

std::optional<pid_t> SpawnProcess(const std::vector<std::string>& argv, std::string* error) {
    return Spawn(argv, SpawnOptions{}, -1, error);
}

std::optional<pid_t> SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options,
                                  std::string* error) {
    return Spawn(argv, options, -1, error);
}

int WaitProcess(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return StatusOf(status);
}

bool SpawnDetached(const std::vector<std::string>& argv, std::string* error) {
    Detached& detached = TheDetached();
    std::lock_guard lock(detached.mutex);
    ReapEndedDetached(detached.children);
    const std::optional<pid_t> child = SpawnProcess(argv, error);
    if (child)
        detached.children.push_back(*child);
    return child.has_value();
}

std::optional<int> PollProcess(pid_t child) {
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(child, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (reaped == 0)
        return std::nullopt;
    return reaped < 0 ? -1 : StatusOf(status);
}

bool KillProcess(pid_t child, std::uint32_t timeoutMs) {
    if (child <= 0 || (::kill(child, SIGKILL) != 0 && errno != ESRCH))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (PollProcess(child).has_value())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void WaitForProcessEnd(pid_t process) {
    if (process <= 0)
        return;
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
    if (handle < 0) {
        if (errno == ESRCH)
            return;
        // A kernel without process descriptors: look every 100 ms.
        while (::kill(process, 0) == 0 || errno == EPERM)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return;
    }
    pollfd ended{handle, POLLIN, 0};
    while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    ::close(handle);
}

std::optional<std::uint64_t> ProcessMemoryPeak(pid_t process) {
    std::istringstream status(ReadProcFile(process, "status"));
    std::optional<std::uint64_t> resident, peak;
    std::string line;
    while (std::getline(status, line)) {
        const bool isResident = line.rfind("VmRSS:", 0) == 0, isPeak = line.rfind("VmHWM:", 0) == 0;
        if (!isResident && !isPeak)
            continue;
        std::uint64_t kilobytes = 0;
        std::istringstream(line.substr(6)) >> kilobytes;
        (isResident ? resident : peak) = kilobytes * 1024;
    }
    if (!resident && !peak)
        return std::nullopt;
    return std::max(resident.value_or(0), peak.value_or(0));
}

std::vector<std::string> ProcessArguments(pid_t process) {
    const std::string text = ReadProcFile(process, "cmdline");
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        arguments.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return arguments;
}

std::optional<int> RunAndRead(const std::vector<std::string>& argv, std::string& output,
                              std::uint32_t timeoutMs, std::size_t maxBytes) {
    output.clear();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    ScopedFd readEnd{pipeFds[0]};
    std::optional<pid_t> child;
    {
        ScopedFd writeEnd{pipeFds[1]};
        child = Spawn(argv, SpawnOptions{}, writeEnd.fd, nullptr);
    }
    if (!child)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            KillProcess(*child, 5000);
            return std::nullopt;
        }
        pollfd readable{readEnd.fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(readEnd.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), maxBytes - output.size()));
    }
    return WaitProcess(*child);
}

} // namespace mx
