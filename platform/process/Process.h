// Child processes started from an argument vector, never from a shell command line, so no character of an
// argument can change what runs.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace mx {

// Starts argv[0], looked up on PATH when it holds no "/", with argv as its arguments, its standard input and
// outputs on /dev/null and a session of its own (so it never reads the caller's terminal). Returns the
// child's id, which the caller reaps with WaitProcess; nothing (with *error set) when it cannot start.
std::optional<pid_t> SpawnProcess(const std::vector<std::string>& argv, std::string* error = nullptr);
// Waits for the child to end: its exit status, 128 + the signal that ended it, or -1 when it is no child.
int WaitProcess(pid_t child);
// Starts the program as SpawnProcess does and forgets it: the children started so far that have ended are
// reaped at each call, so none lingers for long.
bool SpawnDetached(const std::vector<std::string>& argv, std::string* error = nullptr);

} // namespace mx
