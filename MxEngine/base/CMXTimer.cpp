/*
 * Turns counter ticks into seconds and measures them from a stored start. The constructor must
 * read the frequency before it calls Reset, because Reset divides by it. Reset stores the start
 * and the wall-clock time together, and GetTime reads the counter again and subtracts that start.
 */
#include "MxEngine/base/CMXTimer.h"

#include "platform/base/Clock.h"

namespace {

// File times count 100 ns units from 1601-01-01; this many of them lie before 1970-01-01.
constexpr std::int64_t kFileTimeAt1970 = 116444736000000000LL;
constexpr std::int64_t kFileTimeUnitsPerMs = 10000;

double CounterNow() {
    std::int64_t now = 0;
    mx::QueryPerformanceCounter(&now);
    return static_cast<double>(now);
}

} // namespace

CMXTimer::CMXTimer() {
    std::int64_t frequency = 0;
    mx::QueryPerformanceFrequency(&frequency);
    frequency_ = static_cast<double>(frequency);
    Reset(0.0);
}

void CMXTimer::Reset(double offset) {
    start_ = CounterNow() / frequency_ + offset;
    wallMs_ = (mx::GetLocalFileTime() - kFileTimeAt1970) / kFileTimeUnitsPerMs;
}

double CMXTimer::GetTime() const {
    return CounterNow() / frequency_ - start_;
}
