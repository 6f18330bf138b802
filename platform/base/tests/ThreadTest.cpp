/*
 * Checks the life of a Thread: start, join, detach, move and destruction, with the stack size and
 * priority given at the start. Most bodies wait on an Event that the test sets later, which holds
 * the thread at a known point while its state is examined. Results written by a body are read
 * after Join, which orders the two threads. Events and variables taken by reference are declared
 * before the Thread, so they outlive its joining destructor.
 */
#include "platform/base/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/base/Sync.h"

namespace mx {
namespace {

std::size_t CurrentStackSize() {
    pthread_attr_t attributes;
    std::size_t size = 0;
    // Reads the attributes the running thread really has, so it must be called from the body under
    // test. On failure the size stays 0, which the size checks then report.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

int CurrentNiceValue() {
    // Linux keeps a nice value for each thread, and getpriority accepts a thread id in place of a
    // process id.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

TEST(ThreadTest, RunsTheBodyAndTellsWhenItReturned) {
    Event release(true);
    std::atomic<bool> ran{false};
    Thread thread;
    EXPECT_FALSE(thread.Finished());
    ASSERT_TRUE(thread.Start([&] {
        // Holds the body back so that the checks before Set surely see a thread that has not
        // finished.
        release.Wait();
        ran = true;
    }));
    EXPECT_TRUE(thread.Joinable());
    EXPECT_FALSE(thread.Finished());
    release.Set();
    thread.Join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(thread.Finished());
    EXPECT_FALSE(thread.Joinable());
}

TEST(ThreadTest, StartsAgainOnlyAfterJoin) {
    Event release(true);
    std::atomic<int> runs{0};
    Thread thread;
    ASSERT_TRUE(thread.Start([&] {
        release.Wait();
        ++runs;
    }));
    // The first body is still waiting, so this start is refused and its body must not run: the
    // total of 2 comes from the first start and the one after Join.
    EXPECT_FALSE(thread.Start([&] { ++runs; }));
    release.Set();
    thread.Join();
    ASSERT_TRUE(thread.Start([&] { ++runs; }));
    thread.Join();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(thread.Start(std::function<void()>()));
}

TEST(ThreadTest, DestructorJoins) {
    Event release(true);
    std::atomic<bool> ran{false};
    {
        Thread thread;
        ASSERT_TRUE(thread.Start([&] {
            release.Wait();
            ran = true;
        }));
        // Must come before the scope ends, or the joining destructor would wait for a body that
        // waits for this event.
        release.Set();
    }
    EXPECT_TRUE(ran);
}

TEST(ThreadTest, MoveHandsOverTheRunningThread) {
    Event release(true);
    Thread first;
    ASSERT_TRUE(first.Start([&] { release.Wait(); }));
    Thread second(std::move(first));
    // The moved-from object no longer has a thread, so its destructor has nothing to join.
    EXPECT_FALSE(first.Joinable());
    EXPECT_TRUE(second.Joinable());
    release.Set();
    second.Join();
    EXPECT_TRUE(second.Finished());
}

TEST(ThreadTest, ADetachedThreadRunsOnAfterItsOwnerIsGone) {
    // The events outlive the test's frame: the thread may still be inside Set when the wait below returns.
    const auto release = std::make_shared<Event>(true);
    const auto done = std::make_shared<Event>(true);
    {
        Thread thread;
        ASSERT_TRUE(thread.Start([release, done] {
            release->Wait();
            done->Set();
        }));
        thread.Detach();
        EXPECT_FALSE(thread.Joinable());
        // Detaching a thread that is no longer attached does nothing.
        thread.Detach();
    }
    // The body still waits for release, so leaving the scope did not wait for it.
    EXPECT_FALSE(done->IsSet());
    release->Set();
    EXPECT_TRUE(done->Wait(10000));
}

TEST(ThreadTest, WhatTheBodyHoldsGoesWhenItsThreadEnds) {
    const auto held = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = held;
    Thread thread;
    ASSERT_TRUE(thread.Start([held] { (void)*held; }));
    // The body's copy of the pointer must be gone by the time Join returns, not just when the
    // Thread is destroyed.
    thread.Join();
    // Only the body held it besides this test.
    EXPECT_EQ(watch.use_count(), 1);
}

// An object whose thread's body keeps it alive while it runs: once the body returns, nothing holds it, and
// its Thread is destroyed on that very thread.
struct SelfOwned {
    explicit SelfOwned(Event& gone) : gone(gone) {}
    ~SelfOwned() {
        thread.Join(); // on its own thread: let go, not waited for
        gone.Set();
    }
    // A reference, because the event has to outlive this object to tell of its end.
    Event& gone;
    Thread thread;
};

TEST(ThreadTest, ABodyHoldingItsOwnOwnerFreesItWhenItReturns) {
    Event release(true);
    Event gone(true);
    std::weak_ptr<SelfOwned> watch;
    {
        auto owner = std::make_shared<SelfOwned>(gone);
        watch = owner;
        // The body's copy of owner closes a circle: the object holds the thread, whose body holds
        // the object. It opens when the body is destroyed after its return.
        ASSERT_TRUE(owner->thread.Start([owner, &release] { release.Wait(); }));
    }
    EXPECT_FALSE(watch.expired());
    release.Set();
    ASSERT_TRUE(gone.Wait(10000));
    // The use count falls to zero before the destructor starts, so it has surely expired once gone
    // is set.
    EXPECT_TRUE(watch.expired());
}

TEST(ThreadTest, ExceptionsEscapingTheBodyAreDropped) {
    // An exception leaving a thread's start function would end the process. The int shows that
    // catching std::exception alone is not enough.
    Thread throwsStd;
    Thread throwsInt;
    ASSERT_TRUE(throwsStd.Start([] { throw std::runtime_error("body failed"); }));
    ASSERT_TRUE(throwsInt.Start([] { throw 42; }));
    throwsStd.Join();
    throwsInt.Join();
    EXPECT_TRUE(throwsStd.Finished());
    EXPECT_TRUE(throwsInt.Finished());
}

class StackSizeTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(StackSizeTest, ThreadGetsAtLeastTheRequestedStack) {
    const std::size_t requested = GetParam();
    std::size_t actual = 0;
    Thread thread;
    ASSERT_TRUE(thread.Start([&] { actual = CurrentStackSize(); }, requested));
    thread.Join();
    EXPECT_GE(actual, requested);
    // The request for 1 byte has to be raised to the system's minimum rather than refused.
    EXPECT_GE(actual, static_cast<std::size_t>(PTHREAD_STACK_MIN));
}

// 1 byte, the stabilisation stack, an odd size, the worker and the pacing stacks.
INSTANTIATE_TEST_SUITE_P(Sizes, StackSizeTest,
                         ::testing::Values(std::size_t(1), std::size_t(65536), std::size_t(256 * 1024 + 1),
                                           std::size_t(1) << 20, std::size_t(8) << 20));

// Touches every page of a block far larger than the default 8 MiB stack.
__attribute__((noinline)) int FillLargeStackBlock() {
    constexpr std::size_t kBytes = std::size_t(12) << 20;
    // volatile keeps the writes from being optimised away. The attribute on the function keeps the
    // block out of the caller's frame.
    volatile char block[kBytes];
    for (std::size_t i = 0; i < kBytes; i += 4096) {
        block[i] = static_cast<char>(i >> 12);
    }
    return block[kBytes - 4096];
}

TEST(ThreadTest, BigStackHoldsALargeLocalArray) {
    int last = 0;
    Thread thread;
    ASSERT_TRUE(thread.Start([&] { last = FillLargeStackBlock(); }, std::size_t(32) << 20));
    thread.Join();
    // The block has 3072 pages, so the last one holds 3071 cut down to a char; the same cast here
    // makes the two agree whether char is signed or not.
    EXPECT_EQ(last, static_cast<char>(((std::size_t(12) << 20) - 4096) >> 12));
}

TEST(ThreadTest, AbsurdStackSizeFailsWithoutRunningTheBody) {
    // The first size would wrap around when rounded up to whole pages; the second, 1 PiB, is more
    // than the system can map for a stack.
    for (const std::size_t size : {std::numeric_limits<std::size_t>::max(), std::size_t(1) << 50}) {
        std::atomic<bool> ran{false};
        Thread thread;
        EXPECT_FALSE(thread.Start([&] { ran = true; }, size)) << size;
        EXPECT_FALSE(thread.Joinable());
        EXPECT_FALSE(thread.Finished());
        // Joining a thread that did not start must return at once.
        thread.Join();
        EXPECT_FALSE(ran);
    }
}

// A refused priority leaves the thread at the nice value it inherited.
TEST(ThreadTest, PriorityIsAppliedOrRefusedQuietly) {
    const int inherited = CurrentNiceValue();
    for (const auto& [priority, nice] :
         {std::pair{ThreadPriority::Normal, 0}, std::pair{ThreadPriority::AboveNormal, -5},
          std::pair{ThreadPriority::Highest, -10}}) {
        // Outside the range of nice values, -20 to 19, so a body that did not write it is noticed.
        int seen = 1000;
        Thread thread;
        ASSERT_TRUE(thread.Start([&] { seen = CurrentNiceValue(); }, 0, priority));
        thread.Join();
        EXPECT_TRUE(seen == nice || seen == inherited) << "nice " << seen;
    }
    EXPECT_EQ(CurrentNiceValue(), inherited);
}

} // namespace
} // namespace mx
