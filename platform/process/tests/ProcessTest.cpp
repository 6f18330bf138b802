// Child processes from argument vectors, and the desktop opener: a target reaches the opener as exactly one
// argument, whatever characters it holds.
#include "platform/process/Process.h"
#include "platform/process/ShellOpen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include <thread>

#include "platform/base/Text.h"
#include "platform/process/tests/RecordingOpener.h"

namespace mx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The shell reports a normal exit as its own status, while an end by a signal is 128 plus the
// signal's number: 128 + 9 = 137 for SIGKILL. The first wait reaps the child, so a second wait for
// the same process id has nothing to collect and gives -1.
TEST(ProcessTest, AChildsExitStatusAndSignalComeBack) {
    const std::optional<pid_t> exits = SpawnProcess({"sh", "-c", "exit 3"});
    ASSERT_TRUE(exits.has_value());
    EXPECT_EQ(WaitProcess(*exits), 3);
    const std::optional<pid_t> killed = SpawnProcess({"sh", "-c", "kill -9 $$"});
    ASSERT_TRUE(killed.has_value());
    EXPECT_EQ(WaitProcess(*killed), 128 + 9);
    EXPECT_EQ(WaitProcess(*killed), -1);
}

// A failed start must be reported by the call itself, with the program's name in the message, and
// not later through the exit status of a child. An empty argument vector is a failure too.
TEST(ProcessTest, AProgramThatCannotStartIsAnErrorNotAChild) {
    std::string error;
    EXPECT_FALSE(SpawnProcess({"mx-no-such-program"}, &error).has_value());
    EXPECT_THAT(error, HasSubstr("mx-no-such-program"));
    EXPECT_FALSE(SpawnProcess({}, &error).has_value());
    EXPECT_FALSE(SpawnDetached({"mx-no-such-program"}, &error));
}

// The shell exits with 7 if it can see the stray descriptor and otherwise writes one byte to
// descriptor 3, so status 0 and the byte "x" together prove both halves. The passed end is
// close-on-exec in the parent and must reach the child all the same.
TEST(ProcessTest, APassedDescriptorIsTheChildsThirdAndNoOtherIsInherited) {
    int channel[2], stray[2];
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    ASSERT_EQ(pipe(stray), 0); // not close-on-exec: the spawn closes it itself
    const std::string check = "[ -e /proc/self/fd/" + std::to_string(stray[1]) + " ] && exit 7; printf x >&3";
    const std::optional<pid_t> child =
        SpawnProcess({"sh", "-c", check}, SpawnOptions{.inheritOutput = false, .passDescriptor = channel[1]});
    ASSERT_TRUE(child.has_value());
    // The parent's write end has to go before the read: were the child to write nothing, the read
    // would then return 0 instead of blocking for good.
    close(channel[1]);
    EXPECT_EQ(WaitProcess(*child), 0);
    char got = 0;
    EXPECT_EQ(read(channel[0], &got, 1), 1);
    EXPECT_EQ(got, 'x');
    for (int fd : {channel[0], stray[0], stray[1]})
        close(fd);
}

// A signal mask survives fork and exec. If the child kept SIGTERM blocked, the kill would stay
// pending and sleep would end normally after 30 seconds with status 0, not with 128 + 15 = 143.
TEST(ProcessTest, AChildStartsWithoutTheCallersBlockedSignals) {
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &old);
    const std::optional<pid_t> child = SpawnProcess({"sleep", "30"});
    // Restored before the first assertion that can leave the test, so that a failure does not keep
    // SIGTERM blocked for the tests after it.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_TRUE(child.has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(*child, SIGTERM);
    EXPECT_EQ(WaitProcess(*child), 128 + SIGTERM);
}

// Polling has three answers: no value while the child runs, its status once it has ended, and -1
// when it was reaped before. KillProcess reaps the child itself, so the poll after it gives -1.
TEST(ProcessTest, ARunningChildIsPolledKilledAndReapedWithinTheLimit) {
    const std::optional<pid_t> child = SpawnProcess({"sleep", "30"});
    ASSERT_TRUE(child.has_value());
    EXPECT_FALSE(PollProcess(*child).has_value());
    EXPECT_GT(ProcessMemoryPeak(*child).value_or(0), 0u);
    EXPECT_TRUE(KillProcess(*child, 5000));
    EXPECT_EQ(PollProcess(*child), -1); // reaped already
    EXPECT_FALSE(ProcessMemoryPeak(*child).has_value());
    const std::optional<pid_t> ends = SpawnProcess({"sh", "-c", "exit 4"});
    ASSERT_TRUE(ends.has_value());
    // Waiting for the end does not reap: the poll that follows still collects status 4. Only that
    // poll removes the child, and a further wait must then return without blocking.
    WaitForProcessEnd(*ends); // a zombie has ended too
    EXPECT_EQ(PollProcess(*ends), 4);
    WaitForProcessEnd(*ends); // gone: at once
}

// The arguments after "x" are parameters the script ignores; they carry a backslash, quotes, a
// space, an empty string and UTF-8 bytes. The "; true" matters: a shell may replace itself with
// its last command, and the process would then show the arguments of sleep.
TEST(ProcessTest, ArgumentsReachTheChildAsTheyStand) {
    const std::vector<std::string> argv = {"sh", "-c",      "sleep 5; true", "x", "C:\\a \"b c\"\\",
                                           "",   "\xC3\xA9"};
    const std::optional<pid_t> child = SpawnProcess(argv);
    ASSERT_TRUE(child.has_value());
    std::vector<std::string> seen;
    // The process may not show its new arguments immediately after the spawn, so they are read
    // again every 2 ms, up to 500 times.
    for (int attempt = 0; attempt < 500 && seen != argv; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        seen = ProcessArguments(*child);
    }
    EXPECT_EQ(seen, argv);
    KillProcess(*child, 5000);
    EXPECT_TRUE(ProcessArguments(999999999).empty());
}

TEST(ProcessTest, RunAndReadCollectsTheOutputWithinItsTime) {
    std::string output;
    EXPECT_EQ(RunAndRead({"printf", "one\ntwo"}, output, 10000), 0);
    EXPECT_EQ(output, "one\ntwo");
    // The limit of 4 cuts the ten digits to "0123" but does not disturb the child, whose status 2
    // still comes back. The text of the run before is replaced, not extended.
    EXPECT_EQ(RunAndRead({"sh", "-c", "printf 0123456789; exit 2"}, output, 10000, 4), 2);
    EXPECT_EQ(output, "0123");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunAndRead({"sleep", "30"}, output, 200).has_value());
    // The bound is far above the 200 ms limit to tolerate a busy machine, yet well below the 30
    // seconds that an unlimited run would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(RunAndRead({"mx-no-such-program"}, output, 1000).has_value());
}

// Everything the stream gives until its end (or 5 s), read in small pieces.
std::string ReadToEnd(PipedProcess& child, PipedStream stream) {
    std::string text;
    // Smaller than the expected texts, so that they have to be put together from several reads.
    char buffer[7];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // A negative result is the end of the stream. Zero only means that nothing came within 200
        // ms, and the loop goes on until the deadline.
        const long got = child.Read(stream, buffer, sizeof buffer, 200);
        if (got < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// The shell's read drops the line feed but keeps the carriage return, so "q\r\n" comes back as
// "got q\r" plus the line feed of echo. The folder is compared through realpath because pwd -P
// prints the path with its symbolic links resolved.
TEST(PipedProcessTest, TheThreeStreamsAndTheFolderAreTheChilds) {
    const std::string folder = ::testing::TempDir();
    PipedProcess child;
    ASSERT_TRUE(child.Start({"sh", "-c", "read line; echo \"got $line\"; echo oops >&2; pwd -P"}, folder));
    EXPECT_GT(child.Id(), 0);
    const std::string line = "q\r\n";
    ASSERT_TRUE(child.Write(line.data(), line.size()));
    char real[4096];
    ASSERT_NE(realpath(folder.c_str(), real), nullptr);
    EXPECT_EQ(ReadToEnd(child, PipedStream::Output), "got q\r\n" + std::string(real) + "\n");
    EXPECT_EQ(ReadToEnd(child, PipedStream::Error), "oops\n");
    EXPECT_TRUE(child.WaitForEnd(5000));
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(child.Id(), -1);
    EXPECT_FALSE(child.Start({"true"}, "")); // once per object
}

// The shell ignores SIGTERM, and so does each sleep it starts, since ignored signals are
// inherited. Stop therefore has to let its 300 ms pass and then use a signal that cannot be
// ignored.
TEST(PipedProcessTest, AStopEndsAChildThatIgnoresTerminationWhileAThreadWaitsOnItsOutput) {
    PipedProcess child;
    ASSERT_TRUE(child.Start({"sh", "-c", "trap '' TERM; echo ready; while :; do sleep 1; done"}, ""));
    char buffer[16];
    // "ready" and its line feed are 6 bytes. Having them proves that the trap is in place before
    // Stop is called.
    EXPECT_EQ(child.Read(PipedStream::Output, buffer, sizeof buffer, 5000), 6);
    // Written by the reader thread and looked at here only after the join, so it needs no lock.
    long last = 1;
    std::thread reader([&] {
        while ((last = child.Read(PipedStream::Output, buffer, sizeof buffer, 200)) >= 0) {
        }
    });
    const auto start = std::chrono::steady_clock::now();
    child.Stop(300);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_FALSE(child.Running());
    // The sleep the shell started goes with it (the whole group is signalled): the reader sees the end.
    reader.join();
    EXPECT_EQ(last, -1);
    child.Stop(0); // a second stop of a reaped child signals nobody
}

TEST(PipedProcessTest, AProgramThatCannotStartLeavesNoChild) {
    PipedProcess child;
    std::string error;
    EXPECT_FALSE(child.Start({"mx-no-such-program"}, "", &error));
    EXPECT_THAT(error, HasSubstr("mx-no-such-program"));
    EXPECT_FALSE(child.Running());
    char buffer[4];
    EXPECT_EQ(child.Read(PipedStream::Output, buffer, 4, 0), -1);
    EXPECT_FALSE(child.Write("q", 1));
}

// The folder is a reference into the opener, which must therefore be declared first.
class ShellOpenTest : public ::testing::Test {
protected:
    test::RecordingOpener opener;
    const std::filesystem::path& folder = opener.Folder();
};

TEST_F(ShellOpenTest, ATargetIsOneArgumentWhateverItHolds) {
    const std::string unsafe =
        (folder / "a b; touch pwned $(touch pwned2) `touch pwned3` 'q\" \n.xlsm").string();
    struct Case {
        std::wstring target;
        std::string argument;
    };
    // A path has its backslashes turned into slashes, and "-n" gets "./" in front so that it is
    // not read as an option. The address contains "://" and so skips the path rules, which keeps
    // its backslash.
    const Case cases[] = {
        {Utf8ToWide(unsafe), unsafe},
        {L"C:\\reports\\r\u00E9sum\u00E9.html", "C:/reports/r\xC3\xA9sum\xC3\xA9.html"},
        {L"-n", "./-n"},
        {L"https://example.org/a\\b?x=1&y=2", "https://example.org/a\\b?x=1&y=2"},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(ShellOpen(L"open", c.target, &error)) << error;
        // Each run is read before the next begins. The script waits in opening the FIFO until this
        // call opens the other end, so nothing is lost by reading after ShellOpen has returned.
        EXPECT_THAT(opener.NextArguments(), ElementsAre(c.argument));
    }
    // A shell that got the target as text would have run the touch commands. Their names are
    // relative, so the working directory is checked as well as the folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned2"));
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned3"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(ShellOpenTest, OnlyOpeningIsSupportedAndAMissingOpenerIsAnError) {
    std::string error;
    EXPECT_TRUE(ShellOpen(L"", L"/tmp/x.html", &error)) << error;
    EXPECT_THAT(opener.NextArguments(), ElementsAre("/tmp/x.html"));
    // Refused before any opener starts, so there is no run to read from the FIFO here or for the
    // empty target below.
    EXPECT_FALSE(ShellOpen(L"print", L"/tmp/x.html", &error));
    EXPECT_THAT(error, HasSubstr("print"));
    EXPECT_FALSE(ShellOpen(L"open", L"", &error));
    // Replaces the recording script for the rest of the test; the destructor of the
    // RecordingOpener puts the default back.
    SetShellOpenerForTesting((folder / "missing-opener").string());
    EXPECT_FALSE(ShellOpen(L"open", L"/tmp/x.html", &error));
    EXPECT_THAT(error, HasSubstr("missing-opener"));
}

} // namespace
} // namespace mx
