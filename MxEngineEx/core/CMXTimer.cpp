/*
 * Turns the performance counter into microseconds since a movable start, and notes the wall-clock
 * time at which that start was set. The constructor stores the frequency before it calls Reset,
 * because Reset needs it to turn an offset in seconds into counts. GetTimeMKS then only subtracts
 * the start and scales by the frequency.
 */
#include "MxEngineEx/core/CMXTimer.h"

#include <cmath>

#include "platform/base/Clock.h"

namespace {

// File times count 100 ns units from 1601-01-01; this many of them lie before 1970-01-01.
constexpr std::int64_t kFileTimeAt1970 = 116444736000000000LL;
constexpr std::int64_t kFileTimeUnitsPerMs = 10000;
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;

std::int64_t CounterNow() {
    std::int64_t now = 0;
    mx::QueryPerformanceCounter(&now);
    return now;
}

} // namespace

CMXTimer::CMXTimer() {
    std::int64_t frequency = 0;
    mx::QueryPerformanceFrequency(&frequency);
    // The frequency is a divisor in GetTimeMKS, so it must never be 0.
    if (frequency <= 0)
        frequency = 1;
    frequency_.store(frequency, std::memory_order_relaxed);
    Reset(0.0);
}

void CMXTimer::Reset(double offsetSeconds) {
    const std::int64_t now = CounterNow();
    const std::int64_t frequency = frequency_.load(std::memory_order_relaxed);
    // A positive offset puts the start ahead of now: at 10,000,000 counts per second an offset of
    // 0.5 adds 5,000,000 counts, and GetTimeMKS begins at -500,000.
    startCount_.store(now + std::llround(static_cast<double>(frequency) * offsetSeconds),
                      std::memory_order_relaxed);
    // The offset is not applied here.
    startWallMs_.store((mx::GetLocalFileTime() - kFileTimeAt1970) / kFileTimeUnitsPerMs,
                       std::memory_order_relaxed);
}

// Split into whole seconds and the rest: a nanosecond counter times a million would overflow 64 bits after
// two and a half hours.
std::int64_t CMXTimer::GetTimeMKS() const {
    const std::int64_t elapsed = CounterNow() - startCount_.load(std::memory_order_relaxed);
    const std::int64_t frequency = frequency_.load(std::memory_order_relaxed);
    // At 10,000,000 counts per second, 25,000,000 elapsed counts give 2,000,000 from the whole
    // seconds plus 500,000 from the rest.
    return elapsed / frequency * kMicrosecondsPerSecond +
           elapsed % frequency * kMicrosecondsPerSecond / frequency;
}

void CMXTimer::CopyFrom(const CMXTimer& other) {
    frequency_.store(other.frequency_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    startCount_.store(other.startCount_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    startWallMs_.store(other.startWallMs_.load(std::memory_order_relaxed), std::memory_order_relaxed);
}
