// Requests to end taken by the watch thread, and the fatal-fault handler that runs and then lets the process
// end with its signal.
#include "platform/process/Signals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace mx {
namespace {

TEST(SignalsTest, RequestsToEndReachTheWatchThreadAndNotTheDefaultAction) {
    BlockTerminationSignals();
    std::atomic<int> taken{0};
    {
        TerminationWatch watch([&](int signal) { taken = signal; });
        ASSERT_TRUE(watch.Active());
        kill(getpid(), SIGTERM);
        for (int wait = 0; wait < 5000 && taken == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(taken, SIGTERM);
        taken = 0;
        kill(getpid(), SIGHUP);
        for (int wait = 0; wait < 5000 && taken == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(taken, SIGHUP);
    }
}

// A library may start a thread before the requests are blocked (WebKit does as it loads): a request the
// kernel hands to that thread still reaches the watch, and the process does not end. In a child process, so
// that a failure ends the child and not the test.
TEST(SignalsTest, ARequestToAThreadThatDoesNotBlockItStillReachesTheWatch) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<bool> done{false};
        // Started before the block, so it leaves the requests unblocked, and the only thread that does.
        std::thread early([&] {
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        BlockTerminationSignals();
        std::atomic<int> taken{0};
        {
            TerminationWatch watch([&](int signal) { taken = signal; });
            for (int round = 0; round < 20 && taken == 0; ++round) {
                kill(getpid(), SIGTERM);
                for (int wait = 0; wait < 500 && taken == 0; ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        done = true;
        early.join();
        _exit(taken == SIGTERM ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

int g_report = -1;

void ReportSignal(int signal) {
    const char code = static_cast<char>(signal);
    if (write(g_report, &code, 1) != 1)
        _exit(3);
}

TEST(SignalsTest, TheFatalHandlerRunsThenTheProcessEndsWithTheSignal) {
    for (const int signal : {SIGSEGV, SIGABRT, SIGFPE}) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        if (child == 0) {
            g_report = report[1];
            if (!InstallFatalSignalHandler(ReportSignal))
                _exit(2);
            kill(getpid(),
                 signal); // sent from outside the fault path: the handler must end the process itself
            _exit(1);
        }
        close(report[1]);
        char got = 0;
        EXPECT_EQ(read(report[0], &got, 1), 1);
        EXPECT_EQ(got, static_cast<char>(signal));
        close(report[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
    }
}

} // namespace
} // namespace mx
