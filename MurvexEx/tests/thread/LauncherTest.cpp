// The launcher's rules on the manual clock (its reader thread and its window meet here, so the thread
// sanitizer runs these too), with children that are this test: registration, heartbeats and
// their silences, the busy grace, the memory limit, the codes that end the launcher, children that never
// register, and reports that are forged, malformed or come in a flood.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "MurvexEx/CDlgStarter.h"
#include "MurvexEx/tests/support/AppEnvironment.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/ipc/FrameSocket.h"
#include "platform/window/WindowSystem.h"

namespace {

using murvex::test::AppEnvironment;
using ::testing::Contains;
using ::testing::HasSubstr;

// Children that are this process: what the launcher does to them is counted, their end of the socket is the
// test's.
class FakeChildren final : public ChildProcesses {
public:
    ~FakeChildren() override {
        if (end >= 0)
            ::close(end);
    }
    pid_t Start(int descriptor) override {
        // Counted before the failure is thrown, so a failed attempt counts as a start too.
        ++starts;
        if (failStart)
            throw std::runtime_error("Could not create child process");
        // A restart replaces the previous child's end; without this the old descriptor would leak.
        if (end >= 0)
            ::close(end);
        // The duplicate stays open whatever the caller does with its own descriptor, and is this
        // object's to close.
        end = ::dup(descriptor);
        ended = false;
        // The same id that Register reports later: the launcher takes a registration only from the
        // id it was given here.
        return ::getpid();
    }
    bool HasEnded(pid_t) override { return ended; }
    std::optional<std::uint64_t> Memory(pid_t) override { return memory; }
    bool Terminate(pid_t) override {
        ++terminations;
        ended = true;
        return true;
    }
    // The child obeys at once, so the next HasEnded already answers true.
    void RequestClose(pid_t) override {
        ++closeRequests;
        ended = true;
    }

    int starts = 0, terminations = 0, closeRequests = 0;
    bool ended = false, failStart = false;
    // 1 GiB, well below the 40 GiB limit, so memory plays no part unless a test changes it.
    std::optional<std::uint64_t> memory = std::uint64_t{1} << 30;
    int end = -1;
};

// Each test plays the child by hand: it sends frames on children.end, and the launcher handles
// them while this thread pumps messages. Silences pass on the manual clock, while waiting for
// acknowledgements takes real time. The starter holds references to the app and the children, so
// it is declared after them and destroyed before them.
class Launcher : public ::testing::Test {
protected:
    Launcher() { EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless)); }
    ~Launcher() override {
        // Members are destroyed only after this body, so the starter must be dropped here, while
        // the window system is still running.
        starter.reset();
        mx::StopWindowSystem();
    }

    void Open() {
        starter = std::make_unique<CDlgStarter>(app, children);
        ASSERT_TRUE(starter->Open());
    }
    // Sends a report as the child does and waits (pumping the launcher's messages) for its acknowledgement.
    bool Report(int code, std::int64_t value) {
        if (!mx::SendFrame(children.end, {code, value}))
            return false;
        return AwaitAcks(1);
    }
    // Pumps before each receive, since a report is not acknowledged until the launcher's messages
    // run. A silent round waits up to 5 ms, so 400 rounds give up after about 2 s.
    bool AwaitAcks(int count, int rounds = 400) {
        for (int round = 0; round < rounds && count > 0; ++round) {
            mx::ProcessPendingMessages();
            mx::Frame ack;
            if (mx::ReceiveFrame(children.end, ack, nullptr, 5) == mx::ReceiveStatus::Received)
                --count;
        }
        return count == 0;
    }
    // Moves in steps of 100 ms and pumps after each, so timers run near their due times instead of
    // after one big jump. A remainder rounds up to a full step.
    void Advance(std::uint64_t ms) {
        for (std::uint64_t passed = 0; passed < ms; passed += 100) {
            clock.clock.AdvanceMs(100);
            mx::ProcessPendingMessages();
        }
    }
    void Register() {
        ASSERT_TRUE(Report(LauncherLink::kRegister, ::getpid()));
        ASSERT_EQ(starter->ReportedId(), ::getpid());
    }

    mx::test::ManualClockScope clock;
    mx::test::EventLogCapture events;
    AppEnvironment environment;
    CMurvexExApp app;
    FakeChildren children;
    std::unique_ptr<CDlgStarter> starter;
};

TEST_F(Launcher, ARegisteredChildWithoutAWindowHas120Seconds) {
    Open();
    Register();
    Advance(118000);
    EXPECT_EQ(children.starts, 1);
    Advance(4000);
    EXPECT_EQ(children.terminations, 1);
    // 118 + 4 = 122 s have passed. The replacement has not registered yet, which is why the
    // reported id is back to 0.
    EXPECT_EQ(children.starts, 2) << "replaced at the first tick after 120 s";
    EXPECT_EQ(starter->ReportedId(), 0);
}

TEST_F(Launcher, AfterItsWindowAChildMayBeSilent20Seconds) {
    Open();
    Register();
    ASSERT_TRUE(Report(LauncherLink::kWindow, 77));
    Advance(18000);
    EXPECT_EQ(children.starts, 1);
    ASSERT_TRUE(Report(LauncherLink::kWindow, 77)); // the heartbeat
    // 36 s after the first window report but only 18 s after the second: the child survives only
    // because the heartbeat restarted the count. Four more seconds make 22 and exceed the limit.
    Advance(18000);
    EXPECT_EQ(children.starts, 1);
    Advance(4000);
    EXPECT_EQ(children.starts, 2);
}

TEST_F(Launcher, ABusyChildIsLeftAlone120SecondsThenJudgedAsAlways) {
    Open();
    Register();
    ASSERT_TRUE(Report(LauncherLink::kWindow, 77));
    ASSERT_TRUE(Report(LauncherLink::kBusy, 1));
    // Far beyond the usual 20 s of silence, so only the busy report protects the child. At 150 s
    // both the 120 s grace and another 20 s are over.
    Advance(110000);
    EXPECT_EQ(children.starts, 1);
    Advance(40000);
    EXPECT_EQ(children.starts, 2);
}

TEST_F(Launcher, MemoryBeyond40GiBOrUnreadableOrAnEndedChildIsReplacedWithinATick) {
    struct Case {
        std::optional<std::uint64_t> memory;
        bool ended;
        bool replaced;
    };
    // 0xA00000000 is exactly 40 GiB (10 times 2 to the 32nd) and is still allowed; one byte more
    // is not. The last case uses only 1 MiB, so its replacement comes from the ended child alone.
    const Case cases[] = {
        {0xA00000000ull, false, false},
        {0xA00000001ull, false, true},
        {std::nullopt, false, true},
        {1u << 20, true, true},
    };
    for (const Case& c : cases) {
        FakeChildren fresh;
        starter = std::make_unique<CDlgStarter>(app, fresh);
        ASSERT_TRUE(starter->Open());
        ASSERT_TRUE(mx::SendFrame(fresh.end, {LauncherLink::kRegister, ::getpid()}));
        // The acknowledgement comes on the fresh child's end.
        for (int round = 0; round < 400 && starter->ReportedId() == 0; ++round) {
            mx::ProcessPendingMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(starter->ReportedId(), ::getpid());
        // Set only after registration: a child that ends before it registers would end the
        // launcher instead of being replaced.
        fresh.memory = c.memory;
        fresh.ended = c.ended;
        Advance(2100);
        EXPECT_EQ(fresh.starts, c.replaced ? 2 : 1) << c.memory.value_or(0);
        // The starter refers to fresh, which goes out of scope at the end of this round, so it
        // must go first.
        starter.reset();
    }
}

TEST_F(Launcher, AMeasurementRunsChildGets5SecondsThenTheLauncherEnds) {
    Open();
    Register();
    // Time moved before the launcher sleeps would not count towards that sleep, so a helper thread
    // waits until the sleeper is on the clock and then passes the full 5 s.
    std::thread waiter([&] {
        clock.AwaitWaiters(1); // the launcher's sleep
        clock.clock.AdvanceMs(5000);
    });
    mx::SendFrame(children.end, {LauncherLink::kMeasured, 0});
    for (int round = 0; round < 400 && !starter->Ended(); ++round) {
        mx::ProcessPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_TRUE(starter->Ended());
    // Terminated but not replaced: one start in all.
    EXPECT_EQ(children.terminations, 1);
    EXPECT_EQ(children.starts, 1);
}

TEST_F(Launcher, AChildThatLeavesEndsTheLauncherAndNothingIsStarted) {
    Open();
    Register();
    ASSERT_TRUE(Report(LauncherLink::kLeave, 0));
    EXPECT_TRUE(starter->Ended());
    EXPECT_EQ(starter->ExitCode(), 0);
    // Longer than any of the silence limits, so a launcher still watching would have started a
    // replacement by now.
    Advance(200000);
    EXPECT_EQ(children.starts, 1);
    EXPECT_EQ(children.terminations, 0);
}

TEST_F(Launcher, AChildThatEndsBeforeItRegistersEndsTheLauncher) {
    Open();
    Advance(20000);
    EXPECT_FALSE(starter->Ended()) << "a child that has not registered yet is waited for";
    children.ended = true;
    Advance(2100);
    EXPECT_TRUE(starter->Ended());
    EXPECT_EQ(starter->ExitCode(), 1);
    EXPECT_THAT(events.Take(), Contains(HasSubstr("ended before it registered")));
    EXPECT_EQ(children.starts, 1);
}

TEST_F(Launcher, AChildThatCannotStartEndsTheLauncherAtTheFirstTick) {
    children.failStart = true;
    Open();
    // Opening succeeds even though the start throws; the failure is logged at once, and the
    // launcher ends only at its next tick.
    EXPECT_THAT(events.Take(), Contains(HasSubstr("Could not create child process")));
    Advance(2100);
    EXPECT_TRUE(starter->Ended());
    EXPECT_EQ(starter->ExitCode(), 1);
}

TEST_F(Launcher, ForgedMalformedAndFloodingReportsChangeNothingTheyShouldNot) {
    Open();
    ASSERT_TRUE(mx::SendFrame(children.end, {LauncherLink::kRegister, ::getpid() + 1}));
    // Only 40 rounds, about 0.2 s, because here the silence is the expected result.
    EXPECT_FALSE(AwaitAcks(1, 40)) << "another process's id is not taken";
    EXPECT_EQ(starter->ReportedId(), 0);
    const char scrap[3] = {1, 2, 3};
    ASSERT_EQ(::send(children.end, scrap, sizeof scrap, 0), 3);
    // Succeeds on the same socket, which shows that neither the forged id nor the 3-byte scrap
    // broke the connection.
    Register();
    // All 200 are sent without pumping, so they pile up before the first one is handled.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(mx::SendFrame(children.end, {LauncherLink::kWindow, i}));
    EXPECT_TRUE(AwaitAcks(200)) << "each report handled and acknowledged in turn";
    ASSERT_TRUE(Report(99, 5)) << "an unknown code is acknowledged and ignored";
    EXPECT_FALSE(starter->Ended());
}

TEST_F(Launcher, CancelAsksTheChildToCloseThenEnds) {
    Open();
    Register();
    starter->Cancel();
    for (int round = 0; round < 400 && !starter->Ended(); ++round)
        Advance(100);
    EXPECT_TRUE(starter->Ended());
    EXPECT_EQ(children.closeRequests, 1);
    EXPECT_EQ(children.starts, 1);
}

} // namespace
