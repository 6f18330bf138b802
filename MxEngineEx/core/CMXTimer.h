// The framework's clock: the high-resolution counter counted from the last Reset, and the wall-clock time of
// that Reset. A parent core copies its timer into its children on every frame, so that all cores count time
// alike; the fields are atomic, so a reader sees either the old or the new start.
#pragma once

#include <atomic>
#include <cstdint>

class CMXTimer {
public:
    // Reads the counter frequency, then Reset(0).
    CMXTimer();
    virtual ~CMXTimer() = default;
    CMXTimer(const CMXTimer&) = delete;
    CMXTimer& operator=(const CMXTimer&) = delete;

    // The start moves to now + offset seconds.
    void Reset(double offsetSeconds = 0.0);
    // Microseconds since the start (negative before it).
    std::int64_t GetTimeMKS() const;
    // Local wall-clock time of the last Reset, milliseconds since 1970-01-01 00:00 local time.
    std::int64_t StartWallMs() const { return startWallMs_.load(std::memory_order_relaxed); }
    // Takes the other timer's frequency and start.
    void CopyFrom(const CMXTimer& other);

private:
    std::atomic<std::int64_t> startCount_{0};
    std::atomic<std::int64_t> frequency_{1};
    std::atomic<std::int64_t> startWallMs_{0};
};
