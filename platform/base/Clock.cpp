#include "platform/base/Clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <limits>
#include <vector>

#include "platform/base/WinTypes.h"

namespace mx {

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000LL;
// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kFileTimeAtUnixEpoch = 116444736000000000LL;

timespec ReadClock(clockid_t id) {
    timespec now{};
    clock_gettime(id, &now);
    return now;
}

std::atomic<Clock*> g_clock{nullptr};

} // namespace

Clock& GetClock() {
    static RealClock realClock;
    Clock* clock = g_clock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : realClock;
}

void SetClock(Clock* clock) {
    g_clock.store(clock, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------------------------
// RealClock

std::uint64_t RealClock::TickMs() {
    const timespec now = ReadClock(CLOCK_MONOTONIC);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::int64_t RealClock::PerfCounter() {
    const timespec now = ReadClock(CLOCK_MONOTONIC);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

std::int64_t RealClock::PerfFrequency() {
    return kNanosPerSecond;
}

std::int64_t Clock::UtcFileTime() {
    const std::int64_t local = LocalFileTime() - kFileTimeAtUnixEpoch;
    const time_t localSeconds = static_cast<time_t>(local / 10000000LL);
    tm fields{};
    gmtime_r(&localSeconds, &fields);
    fields.tm_isdst = -1;
    const time_t utcSeconds = mktime(&fields);
    return kFileTimeAtUnixEpoch + static_cast<std::int64_t>(utcSeconds) * 10000000LL + local % 10000000LL;
}

std::int64_t RealClock::LocalFileTime() {
    const timespec now = ReadClock(CLOCK_REALTIME);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const std::int64_t localSeconds = static_cast<std::int64_t>(now.tv_sec) + local.tm_gmtoff;
    return kFileTimeAtUnixEpoch + localSeconds * 10000000LL + now.tv_nsec / 100;
}

std::int64_t RealClock::UtcFileTime() {
    const timespec now = ReadClock(CLOCK_REALTIME);
    return kFileTimeAtUnixEpoch + static_cast<std::int64_t>(now.tv_sec) * 10000000LL + now.tv_nsec / 100;
}

void RealClock::SleepFor(std::chrono::microseconds duration) {
    const std::int64_t us = std::max<std::int64_t>(duration.count(), 0);
    timespec remaining{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    // A signal cuts nanosleep short; the rest of the time is still owed.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

bool RealClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                        std::uint32_t timeoutMs, const std::function<bool()>& pred) {
    if (timeoutMs == INFINITE) {
        cv.wait(lock, pred);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}

// ---------------------------------------------------------------------------------------------------------------
// ManualClock
//
// Lock order: a timed waiter holds its own mutex when it takes the clock's mutex, so Advance never holds the
// clock's mutex while it takes a waiter's mutex. Advance pins the waiters it is about to wake instead; a
// waiter leaves only when no Advance holds a pin on it, because its mutex and condition variable may die with
// it.

struct ManualClock::Impl {
    struct TimedWaiter {
        std::mutex* mutex;
        std::condition_variable* cv;
        std::int64_t deadlineUs;
        int pins = 0;
    };

    Impl(std::uint64_t startMs, std::int64_t startFileTime, std::int64_t startUtcFileTime)
        : startMs(startMs), startFileTime(startFileTime), startUtcFileTime(startUtcFileTime) {}

    void Add(TimedWaiter& waiter) {
        std::lock_guard guard(mutex);
        timedWaiters.push_back(&waiter);
    }

    // Returns false when the caller's lock had to be released to let an Advance finish with the waiter.
    bool Remove(TimedWaiter& waiter, std::unique_lock<std::mutex>& callerLock) {
        std::unique_lock guard(mutex);
        const bool keptLock = waiter.pins == 0;
        if (!keptLock) {
            callerLock.unlock();
            unpinned.wait(guard, [&] { return waiter.pins == 0; });
        }
        timedWaiters.erase(std::find(timedWaiters.begin(), timedWaiters.end(), &waiter));
        guard.unlock();
        if (!keptLock) {
            callerLock.lock();
        }
        return keptLock;
    }

    const std::uint64_t startMs;
    const std::int64_t startFileTime;
    const std::int64_t startUtcFileTime;
    // Written under mutex; read without it by timed waiters, which hold their own mutex instead.
    std::atomic<std::int64_t> elapsedUs{0};

    mutable std::mutex mutex;
    std::condition_variable sleepersCv;
    std::condition_variable unpinned;
    int sleepers = 0;
    std::vector<TimedWaiter*> timedWaiters;
};

ManualClock::ManualClock(std::uint64_t startMs, std::int64_t localFileTime, std::int64_t utcFileTime)
    : impl_(new Impl(startMs, localFileTime, utcFileTime == -1 ? localFileTime : utcFileTime)) {}

ManualClock::~ManualClock() {
    delete impl_;
}

void ManualClock::Advance(std::chrono::microseconds duration) {
    if (duration.count() <= 0) {
        return;
    }
    std::vector<Impl::TimedWaiter*> due;
    {
        std::lock_guard guard(impl_->mutex);
        const std::int64_t now = impl_->elapsedUs.load() + duration.count();
        impl_->elapsedUs.store(now);
        for (Impl::TimedWaiter* waiter : impl_->timedWaiters) {
            if (waiter->deadlineUs <= now) {
                ++waiter->pins;
                due.push_back(waiter);
            }
        }
        impl_->sleepersCv.notify_all();
    }
    // Taking the waiter's mutex orders this wake-up after its last look at the time, so it cannot be lost.
    for (Impl::TimedWaiter* waiter : due) {
        std::lock_guard guard(*waiter->mutex);
        waiter->cv->notify_all();
    }
    if (!due.empty()) {
        std::lock_guard guard(impl_->mutex);
        for (Impl::TimedWaiter* waiter : due) {
            --waiter->pins;
        }
        impl_->unpinned.notify_all();
    }
}

int ManualClock::Waiters() const {
    std::lock_guard guard(impl_->mutex);
    return impl_->sleepers + static_cast<int>(impl_->timedWaiters.size());
}

std::uint64_t ManualClock::TickMs() {
    return impl_->startMs + static_cast<std::uint64_t>(impl_->elapsedUs / 1000);
}

std::int64_t ManualClock::PerfCounter() {
    return static_cast<std::int64_t>(impl_->startMs) * 1000 + impl_->elapsedUs;
}

std::int64_t ManualClock::PerfFrequency() {
    return 1000000;
}

std::int64_t ManualClock::LocalFileTime() {
    return impl_->startFileTime + impl_->elapsedUs * 10;
}

std::int64_t ManualClock::UtcFileTime() {
    return impl_->startUtcFileTime + impl_->elapsedUs * 10;
}

void ManualClock::SleepFor(std::chrono::microseconds duration) {
    if (duration.count() <= 0) {
        return;
    }
    std::unique_lock guard(impl_->mutex);
    const std::int64_t deadline = impl_->elapsedUs + duration.count();
    ++impl_->sleepers;
    impl_->sleepersCv.wait(guard, [&] { return impl_->elapsedUs >= deadline; });
    --impl_->sleepers;
}

bool ManualClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          std::uint32_t timeoutMs, const std::function<bool()>& pred) {
    if (pred()) {
        return true;
    }
    // An Advance between reading the time here and joining the list is caught by the expiry check below.
    Impl::TimedWaiter waiter{lock.mutex(), &cv,
                             timeoutMs == INFINITE
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : impl_->elapsedUs + static_cast<std::int64_t>(timeoutMs) * 1000};
    impl_->Add(waiter);
    const auto expired = [&] { return impl_->elapsedUs >= waiter.deadlineUs; };
    for (;;) {
        while (!pred() && !expired()) {
            cv.wait(lock);
        }
        // If the lock was given up on the way out, another thread may have taken what pred() saw; then wait
        // on.
        if (impl_->Remove(waiter, lock) || pred() || expired()) {
            return pred();
        }
        impl_->Add(waiter);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Windows-named entry points

std::uint64_t GetTickCount64() {
    return GetClock().TickMs();
}

bool QueryPerformanceCounter(std::int64_t* count) {
    if (count == nullptr) {
        return false;
    }
    *count = GetClock().PerfCounter();
    return true;
}

bool QueryPerformanceFrequency(std::int64_t* frequency) {
    if (frequency == nullptr) {
        return false;
    }
    *frequency = GetClock().PerfFrequency();
    return true;
}

std::int64_t GetLocalFileTime() {
    return GetClock().LocalFileTime();
}

std::int64_t GetSystemFileTime() {
    return GetClock().UtcFileTime();
}

void Sleep(std::uint32_t ms) {
    GetClock().SleepFor(std::chrono::milliseconds(ms));
}

void SleepMicroseconds(std::uint32_t us) {
    GetClock().SleepFor(std::chrono::microseconds(us));
}

} // namespace mx
