// posix_spawnp with file actions for the standard streams, and the list of detached children still to reap.
#include "platform/process/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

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

} // namespace

std::optional<pid_t> SpawnProcess(const std::vector<std::string>& argv, std::string* error) {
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

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = -1;
    const int rc = ::posix_spawnp(&child, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return fail("cannot start " + argv[0] + ": " + std::strerror(rc));
    return child;
}

int WaitProcess(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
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

} // namespace mx
