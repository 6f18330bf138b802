// A 32-bit word that threads sleep on until its value changes: the cheapest hand-over between threads that
// wake each other many times a second. A wake-up is one system call, and none when nobody sleeps.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace mx {

class WakeWord {
public:
    explicit WakeWord(std::uint32_t value = 0) : word_(value) {}
    WakeWord(const WakeWord&) = delete;
    WakeWord& operator=(const WakeWord&) = delete;

    // The word itself: change it with a sequentially consistent operation (the default order), which Wake's
    // look at the sleepers cannot pass, then call Wake.
    std::atomic<std::uint32_t>& Word() { return word_; }
    std::uint32_t Load() const { return word_.load(std::memory_order_acquire); }

    // Sleeps while the word holds expected, for at most timeoutMs of the current clock (INFINITE waits for
    // ever). Returns at once when it holds another value already. True when the word holds another value on
    // return; false after the timeout, and now and then without cause, so callers look at the word again.
    bool Wait(std::uint32_t expected, std::uint32_t timeoutMs);
    // Wakes every thread that sleeps in Wait, after a change of the word.
    void Wake();

private:
    std::atomic<std::uint32_t> word_;
    // Threads in Wait: Wake makes its system call only when there is one.
    std::atomic<int> sleepers_{0};
    // A test clock's waits cannot sleep on the word itself: they wait on this instead, through the clock.
    std::atomic<int> clockSleepers_{0};
    std::mutex clockMutex_;
    std::condition_variable clockCv_;
};

} // namespace mx
