#include "platform/base/WakeWord.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/base/Clock.h"
#include "platform/base/WinTypes.h"

namespace mx {

namespace {

long Futex(std::atomic<std::uint32_t>& word, int op, std::uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), op | FUTEX_PRIVATE_FLAG, value,
                   timeout, nullptr, 0);
}

} // namespace

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the kernel reads the word in place");

bool WakeWord::Wait(std::uint32_t expected, std::uint32_t timeoutMs) {
    Clock& clock = GetClock();
    if (dynamic_cast<RealClock*>(&clock) == nullptr) {
        // Counted before the word is read, so that a Wake after the change finds this wait.
        clockSleepers_.fetch_add(1);
        std::unique_lock lock(clockMutex_);
        const bool changed =
            clock.WaitFor(lock, clockCv_, timeoutMs, [&] { return word_.load() != expected; });
        lock.unlock();
        clockSleepers_.fetch_sub(1);
        return changed;
    }
    // Counted before the kernel compares the word: a change that Wake saw no sleeper for is seen there.
    sleepers_.fetch_add(1);
    timespec timeout{static_cast<time_t>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000000L};
    Futex(word_, FUTEX_WAIT, expected, timeoutMs == INFINITE ? nullptr : &timeout);
    sleepers_.fetch_sub(1);
    return word_.load(std::memory_order_acquire) != expected;
}

void WakeWord::Wake() {
    if (sleepers_.load() != 0)
        Futex(word_, FUTEX_WAKE, INT_MAX, nullptr);
    if (clockSleepers_.load() != 0) {
        // Taking the mutex orders the notice after a waiter's last look at the word.
        std::lock_guard hold(clockMutex_);
        clockCv_.notify_all();
    }
}

} // namespace mx
