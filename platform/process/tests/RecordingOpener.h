// A desktop opener for tests: a script that writes the arguments it got, each ended by a zero byte, into a
// FIFO that the test reads. It stands in for the real opener while it lives.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/tests/TempFolder.h"
#include "platform/process/ShellOpen.h"

namespace mx::test {

class RecordingOpener {
public:
    RecordingOpener() {
        std::ofstream(opener_) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \""
                               << fifo_.string() << "\"\n";
        chmod(opener_.c_str(), 0700);
        mkfifo(fifo_.c_str(), 0600);
        SetShellOpenerForTesting(opener_.string());
    }
    ~RecordingOpener() { SetShellOpenerForTesting(""); }
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    // The arguments of the opener's next run; empty when it does not run within ten seconds.
    std::vector<std::string> NextArguments() {
        const int fd = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
        std::string received;
        pollfd wait{fd, POLLIN, 0};
        // Until the opener has written and closed its end.
        while (poll(&wait, 1, 10000) > 0) {
            char buffer[512];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 && !received.empty())
                break;
        }
        close(fd);
        std::vector<std::string> arguments;
        std::size_t start = 0;
        for (std::size_t end; (end = received.find('\0', start)) != std::string::npos; start = end + 1)
            arguments.push_back(received.substr(start, end - start));
        return arguments;
    }

    const std::filesystem::path& Folder() const { return folder_.Path(); }

private:
    TempFolder folder_;
    std::filesystem::path opener_ = folder_ / "opener.sh";
    std::filesystem::path fifo_ = folder_ / "args.fifo";
};

} // namespace mx::test
