// Files and programs of the workbook tests: the fixture folder the build makes, temporary folders, outside
// programs run for their verdict, and a clock whose sleeps pass at once.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Text.h"

namespace wbtest {

inline std::filesystem::path Fixture(const std::string& name) {
    return std::filesystem::path(WORKBOOK_FIXTURES_DIR) / name;
}

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/workbook-test-XXXXXX";
        path_ = mkdtemp(pattern) != nullptr ? std::filesystem::path(pattern) : std::filesystem::path();
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::wstring Wide(const std::string& name) const { return mx::Utf8ToWide((path_ / name).string()); }
    // The fixture (a file or a folder) copied in, so that a test may change it.
    std::filesystem::path Copy(const std::string& fixture, const std::string& as = {}) const {
        const std::filesystem::path target = path_ / (as.empty() ? fixture : as);
        std::filesystem::copy(Fixture(fixture), target, std::filesystem::copy_options::recursive);
        return target;
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs a shell command line of the test's own making and collects its standard output.
inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        result.output.append(buffer, n);
    }
    result.status = pclose(pipe);
    return result;
}

inline bool HasProgram(const std::string& program) {
    return RunCommand("command -v " + program + " >/dev/null 2>&1").status == 0;
}

inline constexpr const char* kPython = "/usr/bin/python3";

// Every cell with a value of a workbook file as openpyxl reads its stored values: "Sheet!A1" -> "n:1.5"
// (numbers written %.17g), "b:True" or "s:text".
inline std::map<std::string, std::string> OpenpyxlValues(const std::filesystem::path& file) {
    const CommandResult read =
        RunCommand(std::string(kPython) +
                   " -c \"import openpyxl,sys\n"
                   "for ws in openpyxl.load_workbook(sys.argv[1],data_only=True):\n"
                   "  for row in ws.iter_rows():\n"
                   "    for c in row:\n"
                   "      v=c.value\n"
                   "      if v is None: continue\n"
                   "      t='b' if isinstance(v,bool) else 'n' if isinstance(v,(int,float)) else 's'\n"
                   "      print(ws.title+'!'+c.coordinate+'|'+t+':'+('%.17g'%v if t=='n' else str(v)))\" '" +
                   file.string() + "' 2>&1");
    std::map<std::string, std::string> cells;
    std::istringstream lines(read.output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t bar = line.find('|');
        if (bar != std::string::npos) {
            cells[line.substr(0, bar)] = line.substr(bar + 1);
        }
    }
    return cells;
}

// The body run in a child process whose address space may not grow beyond the limit: its exit status (the
// body's result, 126 when it threw), or 128 + the signal that ended it, as a shell gives it. A body that asks
// for more memory than the limit allows fails there, instead of taking the machine's memory.
inline int RunWithMemoryLimit(std::size_t bytes, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        // Whatever happens, the child ends here: it must never go on with the tests of its parent.
        int status = 125;
        try {
            const rlimit limit{bytes, bytes};
            if (setrlimit(RLIMIT_AS, &limit) == 0) {
                status = body();
            }
        } catch (...) {
            status = 126;
        }
        _exit(status);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A clock whose sleeps pass at once: the caller's time moves on by the sleep, and an optional hook sees each
// new time, so that a test can let something happen at a given moment of a wait.
class SteppingClock final : public mx::Clock {
public:
    SteppingClock() { mx::SetClock(this); }
    ~SteppingClock() override { mx::SetClock(nullptr); }
    SteppingClock(const SteppingClock&) = delete;
    SteppingClock& operator=(const SteppingClock&) = delete;

    std::uint64_t TickMs() override { return nowUs_ / 1000; }
    std::int64_t PerfCounter() override { return static_cast<std::int64_t>(nowUs_); }
    std::int64_t PerfFrequency() override { return 1000000; }
    std::int64_t LocalFileTime() override {
        return 132000000000000000LL + static_cast<std::int64_t>(nowUs_) * 10;
    }
    void SleepFor(std::chrono::microseconds duration) override {
        nowUs_ += static_cast<std::uint64_t>(duration.count());
        ++sleeps;
        if (onSleep) {
            onSleep(TickMs());
        }
    }
    bool WaitFor(std::unique_lock<std::mutex>&, std::condition_variable&, std::uint32_t timeoutMs,
                 const std::function<bool()>& pred) override {
        if (!pred()) {
            SleepFor(std::chrono::milliseconds(timeoutMs));
        }
        return pred();
    }

    std::function<void(std::uint64_t nowMs)> onSleep;
    int sleeps = 0;

private:
    std::uint64_t nowUs_ = 1000000;
};

} // namespace wbtest
