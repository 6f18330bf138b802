// The real program, each run in a process of its own with its own profile, on the virtual display: the
// start-up lock, the start counter over killed and orderly runs, "/nowrite", the crash handler's copies, the
// launcher with its child, a bundle that needs another number of cores, and a run without a display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "MurvexEx/tests/process/ProgramRun.h"
#include "platform/ipc/NamedMutex.h"

namespace {

using namespace murvex::test;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The tests run the built program as a separate process and judge it from outside: by the frames
// it sends over the launcher socket, its bStartOK value in the settings store, its exit status,
// its crash datagrams and the processes found in /proc. Before a test signals a program it waits
// for a sign of progress, a report or a counter value, so the signal meets a known state.
// ProgramHome sets the XDG variables before any program starts; the children inherit them, share
// one store and can be told from other runs.
class Program : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so no program is started without a
    // display.
    void SetUp() override {
        if (!HaveDisplay())
            GTEST_SKIP() << (std::getenv("MX_NO_DISPLAY_REASON") != nullptr
                                 ? std::getenv("MX_NO_DISPLAY_REASON")
                                 : "no display");
    }
    // As a fixture member it outlives the ProgramRun objects of a test body, whose destructors
    // kill a program still running before the folders go.
    ProgramHome home;
};

// Called once the program has written its start counter: it started before that, so it is older than 5 s
// afterwards however slowly a loaded machine started it (a time from the spawn would not say so).
void SleepPastTheFirstFiveSeconds() {
    std::this_thread::sleep_for(5500ms);
}

// A file that cannot be opened reads as an empty string, so a caller comparing contents must rule
// that out first.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Program, NoStartPassesTheStartUpLockAndAnOrderlyStopCounts) {
    mx::NamedMutex lock(L"Global\\Murvex_Starter_Lock");
    ASSERT_EQ(lock.Wait(0), mx::NamedMutex::WaitResult::Acquired);
    ProgramRun run({}, true);
    // AwaitReport acknowledges and drops reports with other codes, so the codes must be awaited in
    // the order they are sent: here 2, then 1, then 3.
    EXPECT_FALSE(run.AwaitReport(2, 1500ms)) << "no registration while the test holds the lock";
    lock.Release();
    const std::optional<ProgramRun::Report> registered = run.AwaitReport(2, 30s);
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->value, run.Pid());
    EXPECT_EQ(registered->sender, run.Pid()) << "the kernel names the same process";
    ASSERT_TRUE(run.AwaitReport(1, 60s)) << "the frame exists";
    EXPECT_EQ(home.Setting(L"bStartOK"), 1);
    run.Signal(SIGTERM);
    EXPECT_TRUE(run.AwaitReport(3, 60s)) << "the child leaves supervision as it closes";
    // Only after the last AwaitReport, since the thread reads the same socket. AwaitExit must
    // follow: it shuts the socket down and joins the thread.
    run.AcknowledgeMeanwhile();
    EXPECT_EQ(run.AwaitExit(60s), 0);
    EXPECT_EQ(home.Setting(L"bStartOK"), 2) << "the orderly stop";
}

TEST_F(Program, ThreeKilledStartsLeaveTheCounterBelowZeroAndTheFourthCrashStartsNoCopy) {
    for (int start = 1; start <= 3; ++start) {
        ProgramRun run({}, true);
        ASSERT_TRUE(run.AwaitReport(1, 60s)) << start;
        // In a fresh store the three starts are expected to leave 1, 0 and -1: each start after a
        // killed one counts one lower.
        ASSERT_TRUE(home.AwaitSetting(L"bStartOK", 2 - start, 10s)) << start;
        run.Signal(SIGKILL);
        EXPECT_EQ(run.AwaitExit(30s), 128 + SIGKILL);
    }
    EXPECT_EQ(home.Setting(L"bStartOK"), -1);

    // Made before the program starts, because the child inherits the socket's name through the
    // environment.
    CrashLog crashes(home.Folder() / "crash.sock");
    ProgramRun fourth({}, false); // no launcher: its own crash handler
    ASSERT_TRUE(home.AwaitSetting(L"bStartOK", -2, 60s));
    // Past five seconds the program's age no longer rules out a copy, which leaves the counter of
    // -2 as the reason for none.
    SleepPastTheFirstFiveSeconds();
    fourth.Signal(SIGSEGV);
    // 0000000B is 11, the number of SIGSEGV, in hexadecimal.
    EXPECT_THAT(crashes.Next(10s), HasSubstr("unhandled exception [0000000B] thread="));
    EXPECT_EQ(fourth.AwaitExit(30s), 128 + SIGSEGV);
    EXPECT_FALSE(AwaitProcessWith("/waitforpid", std::to_string(fourth.Pid()), 2s)) << "no copy";
}

TEST_F(Program, ACrashAfterFiveSecondsStartsACopyThatWaitsForTheOldProcess) {
    CrashLog crashes(home.Folder() / "crash.sock");
    // The last argument holds spaces and quotes, to show that the copy receives it whole.
    ProgramRun run({"/split", "1", "/x y \"z\""}, false);
    ASSERT_TRUE(home.AwaitSetting(L"bStartOK", 1, 60s));
    SleepPastTheFirstFiveSeconds();
    run.Signal(SIGSEGV);
    const std::string entry = crashes.Next(10s);
    EXPECT_THAT(entry, HasSubstr("unhandled exception [0000000B] thread="));
    const std::optional<pid_t> copy = AwaitProcessWith("/waitforpid", std::to_string(run.Pid()), 10s);
    ASSERT_TRUE(copy) << "a copy that waits for the crashed process";
    // The restart arguments come first, then the original ones unchanged and in their order.
    EXPECT_EQ(mx::ProcessArguments(*copy),
              (std::vector<std::string>{MX_MURVEX_PROGRAM, "/delay", "3s", "/waitforpid",
                                        std::to_string(run.Pid()), "/split", "1", "/x y \"z\""}));
    // The copy is no child of this test, so the destructor of run would not end it.
    EndStranger(*copy);
    EXPECT_EQ(run.AwaitExit(30s), 128 + SIGSEGV);
}

TEST_F(Program, ACrashInTheFirstFiveSecondsStartsNoCopy) {
    CrashLog crashes(home.Folder() / "crash.sock");
    ProgramRun run({}, false);
    ASSERT_TRUE(home.AwaitSetting(L"bStartOK", 1, 60s));
    // Age counts from the spawn; below 4500 ms about half a second is left for the signal to
    // arrive within the five.
    if (run.Age() > 4500ms)
        GTEST_SKIP() << "the program took too long to start on this machine to crash it within 5 s";
    run.Signal(SIGSEGV);
    EXPECT_THAT(crashes.Next(10s), HasSubstr("unhandled exception [0000000B]"));
    EXPECT_EQ(run.AwaitExit(30s), 128 + SIGSEGV);
    EXPECT_FALSE(AwaitProcessWith("/waitforpid", std::to_string(run.Pid()), 2s));
}

TEST_F(Program, NoWriteLeavesTheStoreFileAsItWas) {
    {
        ProgramRun first({}, true);
        ASSERT_TRUE(first.AwaitReport(1, 60s));
        first.Signal(SIGTERM);
        first.AcknowledgeMeanwhile();
        ASSERT_EQ(first.AwaitExit(60s), 0);
    }
    // Read only after the first program has ended, so that nothing of it is still being written.
    const std::string before = ReadFile(home.StoreFile());
    ASSERT_FALSE(before.empty());
    ProgramRun second({"/nowrite"}, true);
    ASSERT_TRUE(second.AwaitReport(1, 60s));
    second.Signal(SIGTERM);
    second.AcknowledgeMeanwhile();
    ASSERT_EQ(second.AwaitExit(60s), 0);
    // Compared inside EXPECT_TRUE, so a failure does not print both database files.
    EXPECT_TRUE(ReadFile(home.StoreFile()) == before) << "the store file changed";
}

TEST_F(Program, TheLauncherReplacesAKilledChildAndEndsWithItsChild) {
    ProgramRun launcher({"/ghost"}, false);
    const std::string child = std::to_string(mx::kPassedDescriptor);
    const std::optional<pid_t> first = AwaitProcessWith("/launcher", child, 30s);
    ASSERT_TRUE(first);
    // The kill waits for the first child's count of 1, so that the 0 awaited below shows a second
    // start.
    ASSERT_TRUE(home.AwaitSetting(L"bStartOK", 1, 60s)) << "the child is past its registration";
    ::kill(*first, SIGKILL);
    std::optional<pid_t> second;
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline && !second) {
        // AwaitProcessWith could return the killed child while it is still listed, so the search
        // passes over its pid.
        for (const pid_t pid : ProcessesWith("/launcher", child))
            if (pid != *first)
                second = pid;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(second) << "a new child within a tick and its start-up";
    ASSERT_TRUE(home.AwaitSetting(L"bStartOK", 0, 60s)) << "the new child is past its registration";
    launcher.Signal(SIGTERM);
    EXPECT_EQ(launcher.AwaitExit(90s), 0);
    // The test cannot wait for a process that is not its child; signal 0 only asks whether it
    // exists, for about 5 s at most.
    for (int wait = 0; wait < 500 && ::kill(*second, 0) == 0; ++wait)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(::kill(*second, 0), 0) << "the child went with the launcher";
    EXPECT_TRUE(ProcessesWith("/launcher", child).empty());
}

TEST_F(Program, ABundleForAnotherNumberOfCoresRestartsOnceWithoutIt) {
    const std::filesystem::path bundle = home.Folder() / "two cores.xml";
    std::ofstream(bundle) << "<murvex cores=\"2\"><core id=\"0\"><reg base=\"MurvexEx\\{CORE}\\Capture\">"
                             "<reg key=\"a\" type=\"DWORD\">7</reg></reg></core></murvex>";
    ProgramRun run({"/load_config", bundle.string()}, true);
    ASSERT_TRUE(run.AwaitReport(1, 60s));
    EXPECT_TRUE(run.AwaitReport(3, 60s)) << "the program leaves supervision to its copy";
    run.AcknowledgeMeanwhile();
    // A restart ends with status 1, where an orderly stop gives 0.
    EXPECT_EQ(run.AwaitExit(60s), 1);
    const std::optional<pid_t> copy = AwaitProcessWith("/waitforpid", std::to_string(run.Pid()), 10s);
    ASSERT_TRUE(copy);
    const std::vector<std::string> arguments = mx::ProcessArguments(*copy);
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "/load_config"), 0);
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "/launcher"), 0);
    EXPECT_EQ(home.Setting(L"cores"), 2);
    // The copy starts with two cores and no bundle to load: it does not restart again.
    EXPECT_TRUE(home.AwaitSetting(L"bStartOK", 0, 60s));
    // A further restart would name the copy's own pid after "/waitforpid".
    EXPECT_FALSE(AwaitProcessWith("/waitforpid", std::to_string(*copy), 3s));
    EndStranger(*copy);
}

// Without the fixture, whose SetUp would skip this test on a machine with no display.
TEST(ProgramWithoutDisplay, SaysWhyAndFails) {
    ProgramHome home;
    std::string output;
    // The shell receives the program's path as $0 and replaces itself with it, its error output
    // joined to the output that is read.
    const std::optional<int> status = mx::RunAndRead(
        {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "sh", "-c", "exec \"$0\" 2>&1", MX_MURVEX_PROGRAM},
        output, 60000);
    EXPECT_EQ(status, 2);
    EXPECT_THAT(output, HasSubstr("no display"));
}

} // namespace
