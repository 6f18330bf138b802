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
    std::atomic<pid_t> sender{0};
    {
        TerminationWatch watch([&](int signal, pid_t from) {
            sender = from;
            taken = signal;
        });
        ASSERT_TRUE(watch.Active());
        kill(getpid(), SIGTERM);
        for (int wait = 0; wait < 5000 && taken == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(taken, SIGTERM);
        EXPECT_EQ(sender, getpid()) << "the sender is known";
        taken = 0;
        kill(getpid(), SIGHUP);
        for (int wait = 0; wait < 5000 && taken == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(taken, SIGHUP);
    }
}

TEST(SignalsTest, ARequestTakenByAThreadThatDoesNotBlockItStillReachesTheWatch) {
    BlockTerminationSignals();
    std::atomic<int> taken{0};
    std::atomic<pid_t> sender{0};
    TerminationWatch watch([&](int signal, pid_t from) {
        sender = from;
        taken = signal;
    });
    ASSERT_TRUE(watch.Active());
    // As a thread a library starts before main blocks the requests: it takes them itself.
    std::atomic<bool> unblocked{false}, done{false};
    std::thread library([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        unblocked = true;
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!unblocked)
        std::this_thread::yield();
    ASSERT_EQ(pthread_kill(library.native_handle(), SIGTERM), 0);
    for (int wait = 0; wait < 5000 && taken == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done = true;
    library.join();
    EXPECT_EQ(taken, SIGTERM) << "the process lives on and the watch has the request";
    EXPECT_EQ(sender, getpid());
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
