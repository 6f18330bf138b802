// Threads with an explicit stack size and a best-effort priority.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace mx {

enum class ThreadPriority { Normal, AboveNormal, Highest };

// The kernel's id of the calling thread, as the system's tools show it.
unsigned long GetCurrentThreadId();

class Thread {
public:
    Thread() = default;
    ~Thread(); // joins a thread that is still joinable
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;

    // Starts body on a new thread. stackBytes 0 takes the default stack. Returns false (and runs nothing)
    // when body is empty, the thread cannot be created or an earlier one has not been joined; never throws.
    // An exception that escapes body is dropped. The body, with everything it holds, is destroyed on its
    // thread when it returns. Raising the priority needs privileges that a user usually lacks, so a refused
    // priority is ignored.
    bool Start(std::function<void()> body, std::size_t stackBytes = 0,
               ThreadPriority priority = ThreadPriority::Normal);
    // Waits for the thread to end. Called on the thread itself (its body let go of the last owner of this
    // object), it lets the thread go instead.
    void Join();
    // Lets a running thread go on by itself: it is no longer joined, and it frees its own state when its body
    // returns. For owners that must not wait without a bound for a body that may not come back.
    void Detach();
    bool Joinable() const { return started_; }
    // Whether the body has returned (the thread may still need joining).
    bool Finished() const;

    static void SetCurrentPriority(ThreadPriority priority);

private:
    struct State;
    unsigned long handle_ = 0; // pthread_t
    bool started_ = false;
    std::shared_ptr<State> state_; // shared with the running thread
};

} // namespace mx
