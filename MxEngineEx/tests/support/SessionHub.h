// The setting of the session database's tests: a program folder of the test's own (its "excel" templates,
// its workbook engine, its "database"), a hub marked started so that sessions write and act, a host Base
// object with a command line, and a host Database object in front of the hub's that records the session
// ends it is told of.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/Text.h"
#include "platform/base/tests/TempFolder.h"

namespace sessiontest {

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A path the database gave as a wide text.
inline std::filesystem::path PathFrom(const wchar_t* text) {
    return std::filesystem::path(mx::WideToUtf8(text != nullptr ? text : L""));
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The exit status of a shell command line and what it printed.
struct CommandResult {
    int status = -1;
    std::string output;
};
inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char block[4096];
    for (std::size_t read; (read = fread(block, 1, sizeof block, pipe)) > 0;)
        result.output.append(block, read);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!result.output.empty() && result.output.back() == '\n')
        result.output.pop_back();
    return result;
}

inline std::string Quoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    for (const char c : path.string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Waits (a bounded time of the real clock: the data-write thread runs on its own) until the condition holds.
template <typename Condition> bool Eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A clock whose local time stands at the given moment (seconds since 1970-01-01 00:00 of the local
// calendar, taken as if it were UTC) until a test moves it.
inline std::int64_t LocalFileTimeAt(std::int64_t localSeconds) {
    return localSeconds * 10000000 + 116444736000000000LL;
}

// Stands a folder in for the program's for the life of a test.
class ProgramFolderScope {
public:
    explicit ProgramFolderScope(const std::filesystem::path& folder) {
        SetProgramFolderForTesting(folder.wstring());
    }
    ~ProgramFolderScope() { SetProgramFolderForTesting({}); }
    ProgramFolderScope(const ProgramFolderScope&) = delete;
    ProgramFolderScope& operator=(const ProgramFolderScope&) = delete;
};

// The host's Database object: it hears every session end before the hub's database and may give another
// backup limit.
class SessionHost : public CMxEngineExNS::CMxEngineExDatabaseInterface {
public:
    ~SessionHost() override { Connect(nullptr); }
    bool onResultJSON(const char* text, const wchar_t*) override {
        std::lock_guard lock(mutex_);
        resultJson_ = text != nullptr ? text : "";
        return true;
    }
    std::string ResultJson() {
        std::lock_guard lock(mutex_);
        return resultJson_;
    }
    bool OnSessionStopped(const wchar_t* session) override {
        {
            std::lock_guard lock(mutex_);
            stopped_.emplace_back(session != nullptr ? session : L"");
        }
        changed_.notify_all();
        return CMxEngineExDatabaseInterface::OnSessionStopped(session);
    }
    int GetBackupCount() override { return backupCount; }
    std::vector<std::wstring> Stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }
    // Waits (a bounded time of the real clock) until count session ends were told.
    bool AwaitStopped(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return stopped_.size() >= count; });
    }

    int backupCount = 10000;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::wstring> stopped_;
    std::string resultJson_;
};

// The host's Base object: the command line, and a count of the database-changed events it hears.
class SessionBase : public TestHostBase {
public:
    using TestHostBase::TestHostBase;
    void OnNewVar(int id, int) override {
        if (id == 44203)
            changes.fetch_add(1);
    }
    std::atomic<int> changes{0};
};

class SessionHub {
public:
    // The hub's program folder is the test's own, or the one given (hubs that share one).
    explicit SessionHub(std::vector<std::wstring> commandLine = {}, int core = 0,
                        const std::filesystem::path& program = {})
        : folder_(program.empty() ? own_.Path() : program), programScope_(folder_), facade(core, 0),
          base(std::move(commandLine)) {
        base.Connect(&facade);
        host.Connect(&facade);
        facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, core), 1);
        hub.started.store(true);
    }
    // The hub stops as Stop would have it, so that a session still running ends with its files written; the
    // host's objects stay until the data-write thread has done with them.
    ~SessionHub() {
        hub.stopping.store(true);
        Eventually([&] { return !Own().IsBusy(); });
        // The folder watcher's handlers call the host's objects, which go before the hub.
        Own().StopThread();
        host.Connect(nullptr);
        base.Connect(nullptr);
    }
    SessionHub(const SessionHub&) = delete;
    SessionHub& operator=(const SessionHub&) = delete;

    // The folders and files of the program folder.
    std::filesystem::path Program(const std::string& name = {}) const { return folder_ / name; }
    std::filesystem::path Database(const std::string& name = {}) const { return folder_ / "database" / name; }
    CMxEngineExNS::CMxEngineExDatabaseInterface& Db() { return *facade.GetDB(); }
    CMxExDB& Own() { return hub.database; }
    // The path of a kind in the current session, through the host's object (which records no reference).
    std::filesystem::path PathOf(const wchar_t* kind) {
        wchar_t path[1040] = {};
        Db().GetSessionFilePath(kind, path, 1040);
        return PathFrom(path);
    }
    bool Write(const wchar_t* kind, const std::string& bytes) {
        return Db().WriteFile(kind, bytes.data(), static_cast<unsigned>(bytes.size()), true);
    }
    std::string Name() {
        wchar_t name[256] = {};
        Db().GetSessionName(name, 256);
        return mx::WideToUtf8(name);
    }

private:
    mx::test::TempFolder own_;
    std::filesystem::path folder_;
    ProgramFolderScope programScope_;

public:
    CMxEngineExNS::CMxEngineEx21 facade;
    CMxExApp& hub = *facade.Hub();
    SessionBase base;
    SessionHost host;
};

} // namespace sessiontest
