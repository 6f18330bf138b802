// Locks and events with the semantics of the Windows objects the system was designed around.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/base/WinTypes.h"

namespace mx {

// Re-entrant lock (a critical section). Also satisfies Lockable, so std::lock_guard and std::unique_lock
// work.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }

    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a critical section for a scope.
class CritSecLock {
public:
    explicit CritSecLock(CriticalSection& section) : section_(section) { section_.Enter(); }
    ~CritSecLock() { section_.Leave(); }
    CritSecLock(const CritSecLock&) = delete;
    CritSecLock& operator=(const CritSecLock&) = delete;

private:
    CriticalSection& section_;
};

// Manual-reset or auto-reset event. Timed waits read the current Clock.
class Event {
public:
    explicit Event(bool manualReset = true, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was (or became) signalled within timeoutMs (INFINITE waits for ever). An auto-reset
    // event is reset by the wait that takes it.
    bool Wait(std::uint32_t timeoutMs = INFINITE);

    struct Impl;

private:
    Impl* impl_;
    friend int WaitAny(Event* const* events, int count, std::uint32_t timeoutMs);
    friend bool WaitAll(Event* const* events, int count, std::uint32_t timeoutMs);
};

constexpr int WAIT_TIMEOUT_INDEX = -1;

// Waits until at least one of the events is signalled and returns the lowest index among the signalled ones
// (an auto-reset event at that index is reset); WAIT_TIMEOUT_INDEX after timeoutMs. count 0, null events or a
// null entry return WAIT_TIMEOUT_INDEX at once.
int WaitAny(Event* const* events, int count, std::uint32_t timeoutMs = INFINITE);
// Waits until all events are signalled at the same time (auto-reset ones are then reset together); false
// after timeoutMs. count 0, null events or a null entry return false at once.
bool WaitAll(Event* const* events, int count, std::uint32_t timeoutMs = INFINITE);

} // namespace mx
