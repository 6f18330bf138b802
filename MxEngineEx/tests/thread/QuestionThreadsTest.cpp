// The question test's state from the threads that reach it at once: markers from a host thread, response
// values and frames from the threads that deliver variable events, clicks from the GUI, and the end of the
// test meanwhile; a split core's test following its parent's from threads of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "MxEngineEx/tests/support/QuestionHub.h"
#include "platform/base/Text.h"

TEST_F(QuestionHub, MarkersSamplesFramesClicksAndTheEndAtOnce) {
    std::string xml = "<ld>";
    for (int i = 0; i < 12; ++i)
        xml += "<Q delay='0.1' length='0.3'>q" + std::to_string(i) + "</Q>";
    const std::filesystem::path file = QuestionFile("threads.ldq", xml + "</ld>");
    ld.TakeQuestionFile(mx::Utf8ToWide(file.string()));
    ld.SetTextSwitch(true);
    ld.window.StartTest();
    ASSERT_TRUE(ld.IsRunning());

    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; !done.load(); ++i)
            Marker(i % 3 == 0 ? -4 : i % 3 == 1 ? -5 : 5);
    });
    threads.emplace_back([&] {
        for (int i = 0; !done.load(); ++i) {
            ld.OnResponseValue(Response(static_cast<float>(i % 7) / 10));
            ld.OnInfoEvent(MX_VAR_STAT_RES_P5);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; !done.load(); ++i)
            ld.OnInfoEvent(MX_VAR_NFRAME_IN);
    });
    threads.emplace_back([&] {
        for (int i = 0; !done.load(); ++i) {
            ld.OnWindowCommand(i % 2 == 0 ? 47001 : 47002);
            ld.window.ChooseScale(i % 5 - 2);
        }
    });
    for (int i = 0; i < 40; ++i) {
        Advance(50);
        ld.OnInfoEvent(MX_VAR_NFRAME_IN);
    }
    std::wstring verdict;
    WhileTheClockMoves([&] { verdict = ld.FormatGlobalResult(true, true); });
    done.store(true);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(verdict, L"");
    // The frames may have begun another test with the questions left; it ends as the first did.
    WhileTheClockMoves([&] { ld.FormatGlobalResult(true, true); });
    EXPECT_FALSE(ld.IsRunning());
    EXPECT_TRUE(ld.answers.empty());
    EXPECT_EQ(std::wstring(hub.engine.GetStr(MX_VAR_LD_RESULT)), L"");
    EXPECT_EQ(CMxExLDW::stepCounter.load(), 0) << "every step lowered the count again";
}

// The step opens and closes the question's period (variable 125) while the engine's LD statistics, in the
// continuous mode, open one from under their own lock: the hub answers every write of 125 with a marker
// that reaches the question window, so no write of 125 may be made while the window's lock is held.
TEST_F(QuestionHub, PeriodWritesOfTheStepBesideTheStatisticsOpeningAPeriod) {
    std::string xml = "<ld>";
    for (int i = 0; i < 30; ++i)
        xml += "<Q delay='0' length='0.04'>q" + std::to_string(i) + "</Q>";
    const std::filesystem::path file = QuestionFile("periods.ldq", xml + "</ld>");
    ld.TakeQuestionFile(mx::Utf8ToWide(file.string()));
    ld.SetTextSwitch(true);
    ld.window.StartTest();
    ASSERT_TRUE(ld.IsRunning());

    std::atomic<bool> done{false};
    std::atomic<int> opened{0};
    std::thread statistics([&] {
        for (int i = 0; !done.load(); ++i) {
            hub.engine.PutI1(MX_VAR_LD_MODE, 2);
            hub.engine.PutI1(MX_VAR_LD_STARTED, 0);
            hub.engine.PutF1(182, static_cast<float>(i % 9) / 10);
            if (hub.engine.GetI1(MX_VAR_LD_STARTED) != 0)
                opened.fetch_add(1);
        }
    });
    int steps = 0;
    for (; steps < 400 && (steps < 60 || opened.load() == 0); ++steps) {
        Advance(10);
        ld.OnInfoEvent(MX_VAR_NFRAME_IN);
    }
    done.store(true);
    statistics.join();
    EXPECT_GT(opened.load(), 0) << "the statistics opened periods of their own";
    End(true);
    EXPECT_FALSE(ld.IsRunning());
    EXPECT_EQ(CMxExLDW::stepCounter.load(), 0);
}

// A split core's test beside its parent's: each core's frames on a thread of their own, answers from a third
// thread, the clock moved by the GUI thread until both tests have ended.
TEST_F(QuestionHub, SplitCoresFramesOnTwoThreadsAndAnswersFromAThird) {
    SplitCore child(*this);
    ASSERT_TRUE(child.Started());
    CMxExLD& childTest = child.Test();
    constexpr std::size_t kQuestions = 4;
    std::string xml = "<ld>";
    for (std::size_t i = 0; i < kQuestions; ++i)
        xml += i % 2 == 0 ? "<CQ delay='0.1' length='0.3'>c</CQ>" : "<RQ delay='0.1' length='0.3'>r</RQ>";
    const std::filesystem::path file = QuestionFile("split threads.ldq", xml + "</ld>");
    ld.TakeQuestionFile(mx::Utf8ToWide(file.string()));
    ld.SetTextSwitch(true);
    childTest.SetTextSwitch(true);
    ld.window.StartTest();
    ASSERT_TRUE(ld.IsRunning());

    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!done.load())
            ld.OnInfoEvent(MX_VAR_NFRAME_IN);
    });
    threads.emplace_back([&] {
        while (!done.load())
            childTest.OnInfoEvent(MX_VAR_NFRAME_IN);
    });
    threads.emplace_back([&] {
        for (int i = 0; !done.load(); ++i)
            ld.OnWindowCommand(i % 2 == 0 ? 47001 : 47002);
    });
    // The clock moves ten times as fast as real time: steady, so that the threads that step, answer, end the
    // tests and write their files keep up with it whatever the load (far faster, and the questions would
    // seem to take ever longer). The bound is real time, far beyond what the run takes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((ld.IsRunning() || childTest.IsRunning()) && std::chrono::steady_clock::now() < deadline) {
        Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(ld.IsRunning() || childTest.IsRunning()) << "both tests ended while their frames came";
    done.store(true);
    // A click may wait for a window whose test is ending, on the clock.
    WhileTheClockMoves([&] {
        for (std::thread& thread : threads)
            thread.join();
    });
    WhileTheClockMoves([&] {
        ld.window.JoinStop();
        childTest.window.JoinStop();
    });
    std::size_t answered = 0;
    {
        std::lock_guard lock(ld.window.lock);
        answered = ld.window.history.size();
    }
    EXPECT_EQ(answered, kQuestions) << "every question was asked and answered";
    {
        std::lock_guard lock(childTest.window.lock);
        EXPECT_EQ(childTest.window.history.size(), answered) << "the child followed every question";
    }
    EXPECT_EQ(childTest.lists[kCQ].size(), ld.lists[kCQ].size());
    EXPECT_EQ(childTest.lists[kRQ].size(), ld.lists[kRQ].size());
    EXPECT_EQ(ld.lists[kCQ].size() + ld.lists[kRQ].size(), kQuestions);
    EXPECT_EQ(CMxExLDW::stepCounter.load(), 0);
}

// Colour clicks on the parent's picture while a split core reloads its questions: the click reaches the
// child's window after the parent's lock is let go, as a child's load takes its own lock, then its parent's.
TEST_F(QuestionHub, ColourClicksOnTheParentWhileASplitCoreLoadsItsQuestions) {
    SplitCore child(*this);
    ASSERT_TRUE(child.Started());
    CMxExLD& childTest = child.Test();
    mx::Image zones;
    ASSERT_TRUE(child.StartColourTest("colour threads.ldq", 1, zones));

    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::thread clicks([&] {
        for (int i = 0; !done.load(); ++i)
            if (ld.OnColourTestClick(static_cast<unsigned>((i % 8) * 10 + 5), 155, {0, 0, 80, 160}, zones))
                taken.fetch_add(1);
    });
    // Loads until the clicks have been taken a while, whichever thread runs first.
    for (int i = 0; i < 100 || (taken.load() < 20 && i < 20000); ++i)
        childTest.SetTextSwitch(i % 2 != 0);
    done.store(true);
    clicks.join();
    EXPECT_GT(taken.load(), 0) << "the parent took a colour";
    {
        std::lock_guard lock(ld.window.lock);
        EXPECT_EQ(ld.window.colours.count, 1) << "one colour a question";
    }
    // Both tests run to their end.
    for (int i = 0; i < 100 && (ld.IsRunning() || childTest.IsRunning()); ++i)
        child.Frame();
    WhileTheClockMoves([&] {
        ld.window.JoinStop();
        childTest.window.JoinStop();
    });
    EXPECT_FALSE(ld.IsRunning() || childTest.IsRunning());
}
