// The session database from several threads at once: files handed over and closed by eight threads while the
// session stops or is aborted, and two cores whose MI reports call the workbook engine at the same time. The
// thread sanitizer build runs these tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "MxEngineEx/tests/support/SessionHub.h"
#include "platform/base/tests/EnvScope.h"

namespace {

using sessiontest::ReadBytes;
using sessiontest::SessionHub;
using sessiontest::WriteBytes;

constexpr int kThreads = 8;
constexpr int kBlocks = 200;
constexpr std::size_t kBlockBytes = 1000;

// A block that says who wrote it: its thread and number in its first bytes, then a filler made of both.
std::string Block(int thread, int number) {
    std::string block(kBlockBytes, static_cast<char>('A' + (thread * 7 + number) % 26));
    std::snprintf(block.data(), 16, "%02d:%05d;", thread, number);
    block[9] = ';';
    return block;
}

// Whether the file holds only whole blocks, each one the database took, each thread's in their order.
void ExpectWholeBlocks(const std::filesystem::path& file, const std::set<std::pair<int, int>>& accepted) {
    const std::string bytes = ReadBytes(file);
    ASSERT_EQ(bytes.size() % kBlockBytes, 0u) << file;
    std::map<int, int> lastOfThread;
    for (std::size_t at = 0; at < bytes.size(); at += kBlockBytes) {
        int thread = -1;
        int number = -1;
        ASSERT_EQ(std::sscanf(bytes.c_str() + at, "%2d:%5d;", &thread, &number), 2) << file << " at " << at;
        EXPECT_EQ(bytes.substr(at, kBlockBytes), Block(thread, number)) << file << " at " << at;
        EXPECT_TRUE(accepted.count({thread, number}))
            << "a block that was refused: " << thread << ":" << number;
        const auto last = lastOfThread.find(thread);
        if (last != lastOfThread.end()) {
            EXPECT_GT(number, last->second) << "in order";
        }
        lastOfThread[thread] = number;
    }
}

// Eight threads write their own kind and one they share, and now and then close theirs, while the main
// thread ends the session.
void WriteWhileTheSessionEnds(bool abort) {
    SessionHub s;
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    std::vector<std::filesystem::path> own;
    for (int t = 0; t < kThreads; ++t)
        own.push_back(s.PathOf(mx::FormatCW(L"PNG_t%d", t).c_str()));
    const std::filesystem::path shared = s.PathOf(L"LD");
    std::mutex mutex;
    std::set<std::pair<int, int>> accepted;
    std::atomic<int> started{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            const std::wstring kind = mx::FormatCW(L"PNG_t%d", t);
            started.fetch_add(1);
            for (int n = 0; n < kBlocks; ++n) {
                const std::string block = Block(t, n);
                const bool mine = s.Db().WriteFile(kind.c_str(), block.data(), kBlockBytes, n % 2 == 0);
                const bool ours = s.Db().WriteFile(L"LD", block.data(), kBlockBytes, false);
                if (mine || ours) {
                    std::lock_guard lock(mutex);
                    accepted.insert({t, n});
                }
                if (n % 50 == 49)
                    s.Db().CloseFile(kind.c_str(), true, n % 100 == 99);
            }
        });
    }
    while (started.load() < kThreads) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (abort) {
        EXPECT_TRUE(s.Db().AbortSession(true));
    } else {
        EXPECT_TRUE(s.Db().StopSession(true));
    }
    for (std::thread& writer : writers)
        writer.join();
    ASSERT_TRUE(s.host.AwaitStopped(1));
    ASSERT_TRUE(sessiontest::Eventually([&] { return !s.Db().IsBusy(); }));
    EXPECT_FALSE(accepted.empty());
    for (const std::filesystem::path& file : own) {
        if (std::filesystem::exists(file))
            ExpectWholeBlocks(file, accepted);
    }
    if (abort) {
        EXPECT_FALSE(std::filesystem::exists(shared)) << "open at the abort: deleted";
    } else if (std::filesystem::exists(shared)) {
        ExpectWholeBlocks(shared, accepted);
    }
}

TEST(SessionWriters, EightThreadsWriteWhileTheSessionStops) {
    WriteWhileTheSessionEnds(false);
}

TEST(SessionWriters, EightThreadsWriteWhileTheSessionIsAborted) {
    WriteWhileTheSessionEnds(true);
}

// A host that reads the items again whenever the database changes, on the watcher's own thread, while the
// main thread makes folders and reads the items too: the watcher stops and starts itself from its handler.
class ReloadingBase : public CMxEngineExNS::CMxEngineExBaseInterface {
public:
    void OnNewVar(int id, int) override {
        CMxEngineExNS::CMxEngineExDatabaseInterface* database = db.load();
        if (id == 44203 && database != nullptr) {
            database->Reload();
            reloads.fetch_add(1);
        }
    }
    std::atomic<CMxEngineExNS::CMxEngineExDatabaseInterface*> db{nullptr};
    std::atomic<int> reloads{0};
};

TEST(SessionWriters, TheWatchersHandlerReadsTheItemsWhileOthersDoToo) {
    SessionHub s;
    ReloadingBase host;
    host.Connect(&s.facade);
    host.db.store(&s.Db());
    ASSERT_GE(s.Db().Reload(), 1);
    for (int i = 0; i < 20; ++i) {
        std::filesystem::create_directories(s.Database("person" + std::to_string(i)));
        EXPECT_GE(s.Db().Reload(), 1);
        wchar_t folder[1040];
        s.Db().GetItemBasePath(i % 5, folder, 1040);
    }
    // Folders made while nobody else reads the items: the handler reads them.
    for (int i = 20; i < 25; ++i) {
        std::filesystem::create_directories(s.Database("person" + std::to_string(i)));
        wchar_t folder[1040];
        s.Db().GetItemBasePath(i % 5, folder, 1040);
    }
    EXPECT_TRUE(sessiontest::Eventually([&] { return host.reloads.load() > 0; }));
    EXPECT_TRUE(sessiontest::Eventually([&] { return s.Db().GetItemCount() == 26; }));
    EXPECT_TRUE(s.Own().IsWatching());
    // The host goes first: no handler may still be reading the items through it, nor one it restarted.
    s.Own().StopThread();
    EXPECT_FALSE(s.Own().IsWatching());
    host.db.store(nullptr);
    host.Connect(nullptr);
}

// Two cores end their sessions at the same time, each with an MI document: the workbook engine, loaded for
// each call, is never called by both at once.
TEST(SessionWriters, TwoCoresCallTheWorkbookEngineOneAfterTheOther) {
    mx::test::TempFolder program;
    WriteBytes(program / "excel/MI.xlsm", "mi template");
    WriteBytes(program / "excel/MIs.xlsx", "report workbook");
    std::filesystem::copy_file(MX_FAKE_STF_FILE, program / "libMxSTF.so");
    mx::test::EnvScope record("MX_FAKE_STF_RECORD", (program / "calls.txt").string());
    SessionHub first({}, 0, program.Path());
    SessionHub second({}, 1, program.Path());
    ASSERT_TRUE(first.Db().StartSession(L"first_", nullptr));
    ASSERT_TRUE(second.Db().StartSession(L"second_", nullptr));
    ASSERT_TRUE(first.Write(L"MI_XML", "<stat/>"));
    ASSERT_TRUE(second.Write(L"MI_XML", "<stat/>"));
    std::thread other([&] { second.Db().StopSession(true); });
    first.Db().StopSession(true);
    other.join();
    ASSERT_TRUE(first.host.AwaitStopped(1));
    ASSERT_TRUE(second.host.AwaitStopped(1));
    // Each line: how many calls were inside the engine together, then the command line.
    std::istringstream calls(ReadBytes(program / "calls.txt"));
    int lines = 0;
    for (std::string line; std::getline(calls, line); ++lines)
        EXPECT_EQ(line.substr(0, 2), "1 ") << "never two at once: " << line;
    EXPECT_EQ(lines, 2);
}

} // namespace
