// Scope objects the engine modules hold around calls and critical sections.
#pragma once

#include <atomic>
#include <exception>
#include <type_traits>

#include "platform/base/Sync.h"

// Holds one engine counter (in-call, step, emission or start counter) raised by one for the length of a
// scope, on every path out of it. The counter is a std::atomic<int> or a plain int cell changed through
// std::atomic_ref; a null counter makes the guard do nothing.
template <class Counter> class CallGuard {
    static_assert(std::is_same_v<Counter, int> || std::is_same_v<Counter, std::atomic<int>>,
                  "CallGuard holds an int or a std::atomic<int>");

public:
    explicit CallGuard(Counter* counter) : counter_(counter) {
        if (counter_ != nullptr)
            value_ = Add(*counter_, 1);
    }
    ~CallGuard() {
        if (counter_ != nullptr)
            Add(*counter_, -1);
    }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

    // The counter value right after this guard's increment (0 without a counter).
    int Value() const { return value_; }

private:
    static int Add(Counter& counter, int delta) {
        if constexpr (std::is_same_v<Counter, int>)
            return std::atomic_ref<int>(counter).fetch_add(delta) + delta;
        else
            return counter.fetch_add(delta) + delta;
    }

    Counter* counter_;
    int value_ = 0;
};

// Runs work and lets no exception out: the engine's operations never throw into the host. An operation that
// cannot get the memory it needs stops there, keeps what it has done, and reports nothing, as a refusal does.
template <class Work> void WithoutThrowing(Work&& work) noexcept {
    try {
        work();
    } catch (const std::exception&) {
    }
}

// Holds a critical section from construction until Release() or the end of the scope, whichever comes first.
class CritSecGuard {
public:
    explicit CritSecGuard(mx::CriticalSection& section) : section_(section) { section_.Enter(); }
    ~CritSecGuard() { Release(); }
    CritSecGuard(const CritSecGuard&) = delete;
    CritSecGuard& operator=(const CritSecGuard&) = delete;

    void Release() {
        if (held_) {
            held_ = false;
            section_.Leave();
        }
    }

private:
    mx::CriticalSection& section_;
    bool held_ = true;
};

// Clears a thread's running mark however its body ends.
class ActiveMark {
public:
    explicit ActiveMark(std::atomic<bool>& mark) : mark_(mark) {}
    ~ActiveMark() { mark_.store(false); }
    ActiveMark(const ActiveMark&) = delete;
    ActiveMark& operator=(const ActiveMark&) = delete;

private:
    std::atomic<bool>& mark_;
};

// One manual-reset event, not signalled when made, closed with the holder.
class EventHolder {
public:
    EventHolder() : event_(true, false) {}
    EventHolder(const EventHolder&) = delete;
    EventHolder& operator=(const EventHolder&) = delete;

    mx::Event& Get() { return event_; }

private:
    mx::Event event_;
};
