// A clock for tests of the engine's threads: time moves only when the test advances it, and the test can wait
// until every thread of the code under test is blocked on something that has not happened yet, so each step
// of a test starts from a settled state and no test sleeps real time.
//
// A thread counts as blocked while it sleeps before its deadline, or waits (WaitFor) before its deadline and
// its condition is false; a thread that an event has just released is therefore not counted, even before it
// runs. The counter is 1 per microsecond on a nanosecond scale, as the machine's clock has it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/WinTypes.h"

namespace mx::test {

class StepClock final : public Clock {
public:
    StepClock() = default;
    StepClock(const StepClock&) = delete;
    StepClock& operator=(const StepClock&) = delete;

    void Advance(std::chrono::microseconds duration) {
        std::vector<Waiter*> due;
        {
            std::lock_guard guard(mutex_);
            nowUs_.store(nowUs_.load() + duration.count());
            sleepers_.notify_all();
            Pin(due, [&](const Waiter* w) { return w->deadlineUs <= nowUs_.load(); });
        }
        Wake(due);
    }

    // Returns true once exactly `threads` threads are blocked on this clock; false when that has not happened
    // within `limit` of real time (a test that waits for threads which are not there fails instead of
    // hanging).
    bool AwaitQuiescence(int threads, std::chrono::seconds limit = std::chrono::seconds(10)) {
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::vector<Waiter*> pinned;
            int blocked = 0;
            {
                std::lock_guard guard(mutex_);
                for (const std::int64_t* deadline : sleeping_)
                    blocked += *deadline > nowUs_.load();
                Pin(pinned, [](const Waiter*) { return true; });
            }
            for (Waiter* w : pinned) {
                std::lock_guard guard(*w->mutex);
                blocked += !(*w->pred)() && w->deadlineUs > nowUs_.load();
            }
            Unpin(pinned);
            if (blocked == threads)
                return true;
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::yield();
        }
    }

    // Ends every sleep and timed wait, now and later: for tearing down while threads still use the clock.
    void Release() {
        std::vector<Waiter*> all;
        {
            std::lock_guard guard(mutex_);
            released_.store(true);
            sleepers_.notify_all();
            Pin(all, [](const Waiter*) { return true; });
        }
        Wake(all);
    }

    std::uint64_t TickMs() override { return kStartMs + static_cast<std::uint64_t>(nowUs_.load() / 1000); }
    std::int64_t PerfCounter() override {
        return (static_cast<std::int64_t>(kStartMs) * 1000 + nowUs_.load()) * 1000;
    }
    std::int64_t PerfFrequency() override { return 1000000000; }
    std::int64_t LocalFileTime() override { return 132000000000000000LL + nowUs_.load() * 10; }

    void SleepFor(std::chrono::microseconds duration) override {
        std::unique_lock guard(mutex_);
        std::int64_t deadline = nowUs_.load() + duration.count();
        sleeping_.push_back(&deadline);
        sleepers_.wait(guard, [&] { return released_.load() || nowUs_.load() >= deadline; });
        sleeping_.erase(std::find(sleeping_.begin(), sleeping_.end(), &deadline));
    }

    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::uint32_t timeoutMs,
                 const std::function<bool()>& pred) override {
        if (pred())
            return true;
        const bool forever = timeoutMs == INFINITE;
        Waiter w{lock.mutex(), &cv, &pred,
                 forever ? std::numeric_limits<std::int64_t>::max()
                         : nowUs_.load() + static_cast<std::int64_t>(timeoutMs) * 1000};
        const auto expired = [&] { return !forever && (released_.load() || nowUs_.load() >= w.deadlineUs); };
        for (;;) {
            {
                std::lock_guard guard(mutex_);
                waiters_.push_back(&w);
            }
            while (!pred() && !expired())
                cv.wait(lock);
            // When the caller's lock had to be given up on the way out, what pred() saw may be gone again.
            if (Remove(w, lock) || pred() || expired())
                return pred();
        }
    }

private:
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* cv;
        const std::function<bool()>* pred;
        std::int64_t deadlineUs;
        int pins = 0;
    };

    static constexpr std::uint64_t kStartMs = 1000000;

    // Under mutex_: marks the chosen waiters so that none leaves while it is looked at.
    template <class Choose> void Pin(std::vector<Waiter*>& out, Choose choose) {
        for (Waiter* w : waiters_)
            if (choose(w)) {
                ++w->pins;
                out.push_back(w);
            }
    }

    void Unpin(const std::vector<Waiter*>& pinned) {
        std::lock_guard guard(mutex_);
        for (Waiter* w : pinned)
            --w->pins;
        unpinned_.notify_all();
    }

    // Taking the waiter's mutex orders the wake-up after its last look at its condition.
    void Wake(const std::vector<Waiter*>& pinned) {
        for (Waiter* w : pinned) {
            std::lock_guard guard(*w->mutex);
            w->cv->notify_all();
        }
        Unpin(pinned);
    }

    // False when the caller's lock had to be released to let a pinning caller finish with the waiter.
    bool Remove(Waiter& w, std::unique_lock<std::mutex>& callerLock) {
        std::unique_lock guard(mutex_);
        const bool kept = w.pins == 0;
        if (!kept) {
            callerLock.unlock();
            unpinned_.wait(guard, [&] { return w.pins == 0; });
        }
        waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &w));
        guard.unlock();
        if (!kept)
            callerLock.lock();
        return kept;
    }

    std::mutex mutex_;
    std::condition_variable sleepers_;
    std::condition_variable unpinned_;
    std::atomic<std::int64_t> nowUs_{0};
    std::atomic<bool> released_{false};
    std::vector<std::int64_t*> sleeping_;
    std::vector<Waiter*> waiters_;
};

// Installs a StepClock for a scope; on leaving, releases every wait on it and restores the real clock.
class StepClockScope {
public:
    StepClockScope() { SetClock(&clock); }
    ~StepClockScope() {
        clock.Release();
        SetClock(nullptr);
    }
    StepClockScope(const StepClockScope&) = delete;
    StepClockScope& operator=(const StepClockScope&) = delete;

    StepClock clock;
};

} // namespace mx::test
