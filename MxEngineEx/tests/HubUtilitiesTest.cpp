// The hub's utilities: the cross-process lock with a holder that is killed, delayed opening of a file, shared
// buffers, sorts and the XML child lookup.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "MxEngineEx/core/CGlobalLock.h"
#include "MxEngineEx/include/DelayedOpen.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/base/tests/PausedChild.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/process/tests/RecordingOpener.h"

namespace {

using mx::test::EnvScope;
using mx::test::ManualClockScope;
using mx::test::TempFolder;
using ::testing::ElementsAre;

// The GlobalLock tests share this one name, so holder and waiter contend for the same lock; what
// keeps one test apart from the next is the fixture's own folder.
constexpr const wchar_t* kVideoLock = L"Global\\Murvex_CMxExAppVideo_Lock";

class GlobalLock : public ::testing::Test {
protected:
    // Must stay declared before runtime, whose initializer reads its path. Members are destroyed
    // in reverse order, so runtime goes before the folder it points to.
    TempFolder folder;
    EnvScope runtime{"XDG_RUNTIME_DIR", folder.Path().string()};
};

// The child takes the lock and is killed without running a destructor, so the release can only
// come from the system's own clean-up. A thread of this process does the waiting meanwhile.
TEST_F(GlobalLock, AHolderKilledWhileHoldingLeavesTheLockToTheWaitingProcess) {
    mx::test::PausedChild holder([] {
        // A plain local would give the lock back when the lambda returns, before the parent has
        // started its waiter.
        static CGlobalLock lock(kVideoLock); // held for the rest of the child's life
        return lock.Held();
    });
    // Without this the waiter could find the lock free and the rest would prove nothing about
    // waiting.
    ASSERT_TRUE(holder.Succeeded());

    // In place before the waiter starts, so that its first sleep already lands on the test clock.
    ManualClockScope clock;
    // Atomic because the main thread reads it while the waiter is still running.
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        CGlobalLock lock(kVideoLock);
        acquired.store(lock.Held());
    });
    clock.AwaitWaiters(1); // the waiter polls the lock on the test clock
    // The waiter is asleep between two attempts here, so false means that it tried and failed, not
    // that it has yet to begin.
    EXPECT_FALSE(acquired.load());
    EXPECT_TRUE(holder.Kill());
    // The kill has to come first. If the step came before it, the waiter would fail once more and
    // sleep on a clock that no one moves again, and the join would hang.
    clock.clock.AdvanceMs(1);
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

TEST_F(GlobalLock, AThreadTakesItAgainWithoutWaitingAndOthersWaitForTheOutermost) {
    ManualClockScope clock;
    // Both locks live behind pointers so that the test can end the inner one first and the outer
    // one later, at points it chooses, instead of at the end of the scope.
    auto outer = std::make_unique<CGlobalLock>(kVideoLock);
    ASSERT_TRUE(outer->Held());
    auto inner = std::make_unique<CGlobalLock>(kVideoLock);
    // Held is true just for the object that took the mutex. The nested one only raises the
    // thread's count, so a false Held can also mean that the thread owns the lock through an outer
    // object.
    EXPECT_FALSE(inner->Held()); // counted, not waited for

    std::atomic<bool> acquired{false};
    std::thread other([&] {
        CGlobalLock lock(kVideoLock);
        acquired.store(lock.Held());
    });
    clock.AwaitWaiters(1);
    // Ending the inner object lowers the count but leaves the mutex with the thread. The 5 ms step
    // then gives the other thread another attempt, and the second AwaitWaiters sees it asleep
    // again before the flag is read.
    inner.reset();
    clock.clock.AdvanceMs(5);
    clock.AwaitWaiters(1);
    EXPECT_FALSE(acquired.load());
    // The outermost object gives the mutex back; one more millisecond on the clock is enough for
    // the other thread's next attempt.
    outer.reset();
    clock.clock.AdvanceMs(1);
    other.join();
    EXPECT_TRUE(acquired.load());

    // Unlock gives the mutex back early; the count goes with the object.
    CGlobalLock again(kVideoLock);
    // The first Unlock finds the mutex held and returns true, the second has nothing left to give
    // back and returns false. The constructor did not have to wait, since the other thread has
    // been joined and its lock is gone; a wait would hang on the unmoved clock.
    EXPECT_TRUE(again.Unlock());
    EXPECT_FALSE(again.Unlock());
    EXPECT_FALSE(again.Held());
}

// A folder that everybody may write to is refused as a place for the lock. The constructor comes
// back with Held false instead of polling, so callers have to look at Held rather than take a
// finished constructor for ownership.
TEST_F(GlobalLock, AnUnusableLockFolderDoesNotHangTheCaller) {
    // Success also shows that the folder was not there before, so the lock code meets exactly the
    // one made here.
    ASSERT_EQ(mkdir((folder / "murvex").c_str(), 0700), 0);
    // The umask takes bits away from the mode given to mkdir but not from the one given to chmod,
    // hence the second call for a true 0777.
    ASSERT_EQ(chmod((folder / "murvex").c_str(), 0777), 0);
    CGlobalLock lock(kVideoLock);
    EXPECT_FALSE(lock.Held());
}

class DelayedOpen : public ::testing::Test {
protected:
    // Receives what would be opened; the tests read the arguments back through NextArguments.
    mx::test::RecordingOpener opener;
};

TEST_F(DelayedOpen, TheFileOpensOnceTheAwaitedThreadHasEndedAndTheDelayHasPassed) {
    ManualClockScope clock;
    // Only its address is used: a non-null pointer in the shared atomic stands for a thread that
    // is still running, and null for one that has ended.
    int writer = 0;
    // Shared ownership lets the delayed open keep looking at the value while the test keeps the
    // right to clear it.
    const auto dataWriteThread = std::make_shared<std::atomic<void*>>(&writer);
    // The count covers the whole process, so the test compares with the value it started from
    // instead of with zero.
    const int before = PendingDelayedOpens();
    ShellExecuteDelayed(dataWriteThread, 1000, nullptr, L"open", L"/reports/MI report.html");
    EXPECT_EQ(PendingDelayedOpens(), before + 1);
    // Five steps let 250 ms pass. None of it counts towards the 1000 ms delay, which starts only
    // once the awaited thread has ended.
    for (int step = 0; step < 5; ++step) {
        clock.AwaitWaiters(1);
        clock.clock.AdvanceMs(50); // still waiting for the thread: nothing opens, the count stays
    }
    EXPECT_EQ(PendingDelayedOpens(), before + 1);
    // Now the last 50 ms step and the 1000 ms delay: the clock moves in 50 ms steps while the opener's thread
    // sleeps on it, until the file has been handed to the opener. A step may land while the thread is between
    // two sleeps, so more clock time may pass than it needs, never less.
    dataWriteThread->store(nullptr);
    int advancedMs = 0;
    while (PendingDelayedOpens() != before) {
        // The clock moves only while the opener's thread sleeps on it; otherwise the loop yields,
        // so that steps are not spent while that thread is busy.
        if (clock.clock.Waiters() != 1) {
            std::this_thread::yield();
            continue;
        }
        clock.clock.AdvanceMs(50);
        advancedMs += 50;
    }
    // 50 ms for the last look at the thread plus the delay of 1000 ms, which is 21 steps of 50.
    // Only a lower bound can be checked.
    EXPECT_GE(advancedMs, 1050);
    // The path arrives as one narrow argument with its space intact, and the verb is not among the
    // arguments.
    EXPECT_THAT(opener.NextArguments(), ElementsAre("/reports/MI report.html"));
}

TEST_F(DelayedOpen, TextsAreCutTo260Characters) {
    ManualClockScope clock;
    // 301 characters in all: the slash and 300 letters.
    const std::wstring file = L"/" + std::wstring(300, L'r');
    const int before = PendingDelayedOpens();
    // With no thread to wait for and a delay of 0 the file opens although the clock is not moved.
    ShellExecuteDelayed(nullptr, 0, nullptr, L"", file.c_str());
    // The cut counts the slash, so 259 of the 300 letters remain: 1 + 259 = 260.
    EXPECT_THAT(opener.NextArguments(), ElementsAre("/" + std::string(259, 'r')));
    // The arguments can arrive while the open is still counted. Waiting here keeps the clock and
    // the opener in place until it is no longer pending.
    while (PendingDelayedOpens() != before)
        std::this_thread::yield();
}

// A text that does not fit is dropped whole, not cut. "abcde" needs 6 bytes with its end: a buffer
// of 5 stays all zero, one of 6 holds it.
TEST(SharedBuffer, TheTextIsKeptOnlyWhenItAndItsEndFit) {
    const struct {
        std::size_t size;
        const char* text;
        std::string contents;
    } cases[] = {
        {4, "abcde", std::string(4, '\0')},      {5, "abcde", std::string(5, '\0')},
        {6, "abcde", std::string("abcde\0", 6)}, {8, "abc", std::string("abc\0\0\0\0\0", 8)},
        {3, nullptr, std::string(3, '\0')},
    };
    for (const auto& c : cases) {
        const std::shared_ptr<char[]> buffer = MakeSharedBuffer(c.size, c.text);
        ASSERT_NE(buffer, nullptr);
        // The explicit length makes the comparison run past the first zero, so the bytes behind a
        // short text have to be zero as well.
        EXPECT_EQ(std::string(buffer.get(), c.size), c.contents) << c.size;
    }
    // A size of 0 yields no buffer at all, even with a text given.
    EXPECT_EQ(MakeSharedBuffer(0, "a"), nullptr);
}

TEST(Sorts, AscendingInPlaceWithNumberlessDoublesLast) {
    // A fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937 random(3);
    // 5000 values drawn from the 1000 numbers between -500 and 499 are certain to contain
    // duplicates.
    std::vector<int> ints(5000);
    for (int& v : ints)
        v = static_cast<int>(random() % 1000) - 500;
    std::vector<int> expected = ints;
    std::sort(expected.begin(), expected.end());
    SortInts(ints.data(), ints.size());
    EXPECT_EQ(ints, expected);

    // NaN compares false with everything, itself included. A plain less-than therefore gives no
    // valid order for a sort, and the two NaNs are checked with isnan rather than by equality.
    std::vector<double> doubles = {3.5, NAN, -1.0, 2.0, NAN, -7.25, 2.0};
    SortDoubles(doubles.data(), doubles.size());
    EXPECT_THAT(std::vector<double>(doubles.begin(), doubles.begin() + 5),
                ElementsAre(-7.25, -1.0, 2.0, 2.0, 3.5));
    EXPECT_TRUE(std::isnan(doubles[5]) && std::isnan(doubles[6]));
    // A null array returns without being touched, even with a count of 3; coming back is all that
    // is checked.
    SortInts(nullptr, 3);
    SortDoubles(nullptr, 3);
}

TEST(XmlChild, TheFirstChildOfThatNameOrANewOneWhereChildrenMayGo) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("stat");
    pugi::xml_node first = root.append_child("block");
    // A second child of the same name, so that the lookup below shows that it returns the first
    // and does not append a third.
    root.append_child("block");
    pugi::xml_node text = root.append_child(pugi::node_pcdata);
    text.set_value("words");

    EXPECT_EQ(XmlChildOrAppend(root, "block"), first);
    // No child is called "log", so one is made; its parent shows that it was attached to root and
    // not just created.
    pugi::xml_node made = XmlChildOrAppend(root, "log");
    EXPECT_STREQ(made.name(), "log");
    EXPECT_EQ(made.parent(), root);
    // The document itself serves as a parent, both for finding its root and for appending another
    // element beside it.
    EXPECT_EQ(XmlChildOrAppend(document, "stat"), root);
    EXPECT_STREQ(XmlChildOrAppend(document, "other").name(), "other");
    // Text nodes cannot have children, so the result is an empty node handle, as it is for an
    // empty parent. Callers can test the result instead of the parent.
    EXPECT_FALSE(XmlChildOrAppend(text, "block"));
    EXPECT_FALSE(XmlChildOrAppend(pugi::xml_node(), "block"));
}

TEST(ModuleFolder, TheFrameworksFolderEndsWithASeparator) {
    // The separator at the end lets a caller append a file name directly.
    const std::wstring folder = GetModuleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'/');
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(folder)));
}

} // namespace
