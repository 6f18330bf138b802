#include "workbook/ShowFile.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/base/Path.h"

extern char** environ;

namespace xl {

namespace {

constexpr const char* kOpener = "xdg-open";

std::string FindOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

} // namespace

bool ShowFileOnDesktop(std::wstring_view path) {
    const std::string program = FindOnPath(kOpener);
    if (program.empty()) {
        return false;
    }
    const std::string file = mx::ToFsPath(path).string();
    std::vector<char*> argv{const_cast<char*>(kOpener), const_cast<char*>(file.c_str()), nullptr};
    // Everything the children need is ready before the first fork: between fork and exec only
    // async-signal-safe calls are allowed. The middle child exits at once, so the opener is reparented and
    // nobody has to wait for it.
    const pid_t middle = ::fork();
    if (middle < 0) {
        return false;
    }
    if (middle == 0) {
        const pid_t opener = ::fork();
        if (opener == 0) {
            ::setsid();
            ::execve(program.c_str(), argv.data(), environ);
            ::_exit(127);
        }
        ::_exit(opener < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace xl
