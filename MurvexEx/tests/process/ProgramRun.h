// The real program in a process of its own for the tests that need one: its own settings store and runtime
// folder, this test as its launcher when asked (holding the other end of the socket pair), and what the tests
// read of it from outside: its reports, its start counter, its copies.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/ipc/FrameSocket.h"
#include "platform/process/Process.h"
#include "platform/settings/SettingsStore.h"

namespace murvex::test {

using Clock = std::chrono::steady_clock;

// The framework's base key: where a program without a configuration of its own keeps its profile.
inline const std::wstring kSettingsKey = L"Software\\OBRIX\\Murvex10_ZAR_ZQ\\MurvexEx\\Settings";

// A folder for the programs of one test: the settings store and the runtime folder all of them share.
class ProgramHome {
public:
    ProgramHome() {
        std::filesystem::create_directories(folder_ / "config");
        std::filesystem::create_directories(folder_ / "run");
        ::chmod((folder_ / "run").c_str(), 0700);
    }
    std::filesystem::path StoreFile() const { return folder_ / "config" / "murvex" / "registry.db"; }
    const std::filesystem::path& Folder() const { return folder_.Path(); }

    // The store's value, read afresh (the program may be writing), nothing when it is not there.
    std::optional<int> Setting(const wchar_t* name) const {
        if (!std::filesystem::exists(StoreFile()))
            return std::nullopt;
        std::unique_ptr<mx::SettingsStore> store =
            mx::SettingsStore::Open(StoreFile(), mx::StoreAccess::ReadOnly);
        const std::optional<mx::DWORD> value = store ? store->GetDword(kSettingsKey, name) : std::nullopt;
        return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
    }
    // Waits until the value reads as wanted.
    bool AwaitSetting(const wchar_t* name, int wanted, std::chrono::milliseconds limit) const {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (Setting(name) == wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    mx::test::TempFolder folder_;
    mx::test::EnvScope config_{"XDG_CONFIG_HOME", (folder_ / "config").string()};
    mx::test::EnvScope runtime_{"XDG_RUNTIME_DIR", (folder_ / "run").string()};
    mx::test::EnvScope state_{"XDG_STATE_HOME", (folder_ / "state").string()};
};

// Whether the process was started from this test's profile: each ProgramHome names folders of its own, which
// the program and its copies inherit.
inline bool StartedFromThisHome(pid_t pid) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config == nullptr)
        return false;
    const std::string wanted = std::string("XDG_CONFIG_HOME=") + config;
    std::ifstream environment("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string entry; std::getline(environment, entry, '\0');)
        if (entry == wanted)
            return true;
    return false;
}

// Every process of the machine whose arguments hold the two tokens one after the other.
// Copies of this build's program started from this test's profile only: other tests, of this build or of
// others, may run the program with the same arguments on the same machine at the same time.
inline std::vector<pid_t> ProcessesWith(const std::string& token, const std::string& next) {
    std::vector<pid_t> found;
    const std::filesystem::path program = std::filesystem::canonical(MX_MURVEX_PROGRAM);
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = proc != nullptr ? ::readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        const std::vector<std::string> arguments = mx::ProcessArguments(pid);
        for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
            if (arguments[i] == token && arguments[i + 1] == next) {
                std::error_code error;
                const auto image =
                    std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
                if (!error && image == program && StartedFromThisHome(pid))
                    found.push_back(pid);
                break;
            }
    }
    if (proc != nullptr)
        ::closedir(proc);
    return found;
}

inline std::optional<pid_t> AwaitProcessWith(const std::string& token, const std::string& next,
                                             std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        const std::vector<pid_t> found = ProcessesWith(token, next);
        if (!found.empty())
            return found.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// Ends a process that is no child of this test (a copy a program started), and waits until it has gone.
inline void EndStranger(pid_t pid) {
    ::kill(pid, SIGKILL);
    for (int wait = 0; wait < 500 && ::kill(pid, 0) == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// One run of the program, started by this test.
class ProgramRun {
public:
    // asLauncher: this test is the program's launcher ("/launcher 3" and the socket pair).
    ProgramRun(std::vector<std::string> arguments, bool asLauncher) {
        std::vector<std::string> argv{MX_MURVEX_PROGRAM};
        int ends[2] = {-1, -1};
        if (asLauncher) {
            EXPECT_TRUE(mx::MakeFrameSocketPair(ends));
            argv.insert(argv.end(), {"/launcher", std::to_string(mx::kPassedDescriptor)});
        }
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::string error;
        const std::optional<pid_t> child = mx::SpawnProcess(
            argv, mx::SpawnOptions{.inheritOutput = true, .passDescriptor = ends[1]}, &error);
        EXPECT_TRUE(child.has_value()) << error;
        pid_ = child.value_or(-1);
        started_ = Clock::now();
        if (ends[1] >= 0)
            ::close(ends[1]);
        launcherEnd_ = ends[0];
    }
    ~ProgramRun() {
        if (pid_ > 0 && !status_)
            mx::KillProcess(pid_, 10000);
        if (launcherEnd_ >= 0)
            ::close(launcherEnd_);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    pid_t Pid() const { return pid_; }
    Clock::duration Age() const { return Clock::now() - started_; }

    struct Report {
        std::int64_t code = 0, value = 0;
        pid_t sender = 0;
    };
    // As the launcher: acknowledges every report until one with the code comes; nothing within the limit.
    std::optional<Report> AwaitReport(int code, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            mx::Frame frame;
            Report report;
            switch (mx::ReceiveFrame(launcherEnd_, frame, &report.sender, std::max(left, 1))) {
            case mx::ReceiveStatus::Received:
                mx::SendFrame(launcherEnd_, {frame.code, 0});
                if (frame.code == code) {
                    report.code = frame.code;
                    report.value = frame.value;
                    return report;
                }
                break;
            case mx::ReceiveStatus::Malformed:
                break;
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }
    // Reports come while the test waits for nothing else: they are acknowledged on a thread meanwhile.
    void AcknowledgeMeanwhile() {
        ackThread_ = std::thread([this] {
            mx::Frame frame;
            while (mx::ReceiveFrame(launcherEnd_, frame, nullptr, -1) == mx::ReceiveStatus::Received)
                mx::SendFrame(launcherEnd_, {frame.code, 0});
        });
    }

    // The exit status as WaitProcess gives it; nothing when it has not ended within the limit.
    std::optional<int> AwaitExit(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!status_ && Clock::now() < deadline) {
            status_ = mx::PollProcess(pid_);
            if (!status_)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (status_ && ackThread_.joinable()) {
            ::shutdown(launcherEnd_, SHUT_RDWR);
            ackThread_.join();
        }
        return status_;
    }
    void Signal(int signal) { ::kill(pid_, signal); }

private:
    pid_t pid_ = -1;
    int launcherEnd_ = -1;
    Clock::time_point started_;
    std::optional<int> status_;
    std::thread ackThread_;
};

// A datagram socket for the crash entries, named by the variable the crash handler reads.
class CrashLog {
public:
    explicit CrashLog(const std::filesystem::path& path)
        : path_(path), variable_("MX_CRASH_LOG_SOCKET", path.string()) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~CrashLog() { ::close(fd_); }

    // The next entry, empty when none comes within the limit.
    std::string Next(std::chrono::milliseconds limit) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0)
            return {};
        char text[1024];
        const ssize_t n = ::recv(fd_, text, sizeof text, 0);
        return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
    }

private:
    std::filesystem::path path_;
    mx::test::EnvScope variable_;
    int fd_ = -1;
};

inline bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

} // namespace murvex::test
