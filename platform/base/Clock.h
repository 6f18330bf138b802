// Time as the system reads it: millisecond ticks, the high-resolution counter, local wall time, sleeps and
// timed waits. Everything that waits, paces or times out goes through the current Clock, so tests can drive
// time with a ManualClock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace mx {

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary start, never going back.
    virtual std::uint64_t TickMs() = 0;
    // High-resolution counter ticks and ticks per second.
    virtual std::int64_t PerfCounter() = 0;
    virtual std::int64_t PerfFrequency() = 0;
    // Local wall-clock time in 100 ns units since 1601-01-01 00:00 (local time, not UTC).
    virtual std::int64_t LocalFileTime() = 0;
    // UTC wall-clock time in the same units. By default the local time taken back through the machine's time
    // zone (which cannot tell the repeated hour of an autumn change apart); the clocks below answer exactly.
    virtual std::int64_t UtcFileTime();

    // Blocks the caller for the given time of this clock.
    virtual void SleepFor(std::chrono::microseconds duration) = 0;

    // Waits on cv (lock held on entry and on return) until pred() holds or timeoutMs milliseconds of this
    // clock have passed; timeoutMs == INFINITE waits for ever. Returns pred().
    virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         std::uint32_t timeoutMs, const std::function<bool()>& pred) = 0;
};

// The clock every facility reads. SetClock(nullptr) restores the real clock. Not meant to be swapped while
// other threads wait on the clock.
Clock& GetClock();
void SetClock(Clock* clock);

// The machine's clocks (CLOCK_MONOTONIC, CLOCK_REALTIME with the local offset).
class RealClock final : public Clock {
public:
    std::uint64_t TickMs() override;
    std::int64_t PerfCounter() override;
    std::int64_t PerfFrequency() override;
    std::int64_t LocalFileTime() override;
    std::int64_t UtcFileTime() override;
    void SleepFor(std::chrono::microseconds duration) override;
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::uint32_t timeoutMs,
                 const std::function<bool()>& pred) override;
};

// A clock that moves only when told to. Sleepers and timed waiters wake when Advance carries the time past
// their deadline. The counter frequency is 1,000,000 (one tick per microsecond). The UTC time starts at
// utcFileTime, or at the local start time when none is given (-1).
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::uint64_t startMs = 1000, std::int64_t localFileTime = 132000000000000000LL,
                         std::int64_t utcFileTime = -1);
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void Advance(std::chrono::microseconds duration);
    void AdvanceMs(std::uint64_t ms) { Advance(std::chrono::milliseconds(ms)); }
    // Number of threads now blocked in SleepFor or WaitFor of this clock (lets a test wait for a thread to
    // park).
    int Waiters() const;

    std::uint64_t TickMs() override;
    std::int64_t PerfCounter() override;
    std::int64_t PerfFrequency() override;
    std::int64_t LocalFileTime() override;
    std::int64_t UtcFileTime() override;
    void SleepFor(std::chrono::microseconds duration) override;
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::uint32_t timeoutMs,
                 const std::function<bool()>& pred) override;

private:
    struct Impl;
    Impl* impl_;
};

// Windows-named entry points over GetClock().
std::uint64_t GetTickCount64();
bool QueryPerformanceCounter(std::int64_t* count);
bool QueryPerformanceFrequency(std::int64_t* frequency);
std::int64_t GetLocalFileTime();
// UTC, as GetSystemTimeAsFileTime gives it.
std::int64_t GetSystemFileTime();
void Sleep(std::uint32_t ms);
void SleepMicroseconds(std::uint32_t us);

} // namespace mx
