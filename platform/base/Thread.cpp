#include "platform/base/Thread.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace mx {

static_assert(std::is_same_v<pthread_t, unsigned long>, "Thread keeps the pthread_t in an unsigned long");

// A constructor of its own, as Debian's clang (which the fuzz builds use) makes no aggregate from brackets.
struct Thread::State {
    State(std::function<void()> run, ThreadPriority runAt) : body(std::move(run)), priority(runAt) {}

    std::function<void()> body;
    ThreadPriority priority;
    std::atomic<bool> finished{false};
};

namespace {

int NiceValueOf(ThreadPriority priority) {
    switch (priority) {
    case ThreadPriority::AboveNormal:
        return -5;
    case ThreadPriority::Highest:
        return -10;
    case ThreadPriority::Normal:
        break;
    }
    return 0;
}

// Stack sizes must be whole pages and at least the system minimum; false when the size cannot be rounded.
bool UsableStackSize(std::size_t requested, std::size_t& usable) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (requested > std::numeric_limits<std::size_t>::max() - page) {
        return false;
    }
    usable = std::max<std::size_t>((requested + page - 1) / page * page, PTHREAD_STACK_MIN);
    return true;
}

} // namespace

Thread::~Thread() {
    Join();
}

Thread::Thread(Thread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), started_(std::exchange(other.started_, false)),
      state_(std::move(other.state_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        Join();
        handle_ = std::exchange(other.handle_, 0);
        started_ = std::exchange(other.started_, false);
        state_ = std::move(other.state_);
    }
    return *this;
}

bool Thread::Start(std::function<void()> body, std::size_t stackBytes, ThreadPriority priority) {
    if (started_ || !body) {
        return false;
    }
    std::size_t stackSize = 0;
    if (stackBytes != 0 && !UsableStackSize(stackBytes, stackSize)) {
        return false;
    }
    std::shared_ptr<State> state;
    std::shared_ptr<State>* threadsShare = nullptr;
    try {
        state = std::make_shared<State>(std::move(body), priority);
        threadsShare = new std::shared_ptr<State>(state);
    } catch (const std::bad_alloc&) {
        return false;
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete threadsShare;
        return false;
    }
    // The body's exceptions stop here: unwinding out of a thread would end the process.
    const auto run = [](void* argument) -> void* {
        const std::unique_ptr<std::shared_ptr<State>> share(static_cast<std::shared_ptr<State>*>(argument));
        State& running = **share;
        SetCurrentPriority(running.priority);
        try {
            running.body();
        } catch (...) {
        }
        // What the body holds goes with its thread, not with the Thread object: a body that holds its own
        // owner (a worker keeping itself alive while it runs) would otherwise never be freed.
        running.body = nullptr;
        running.finished.store(true, std::memory_order_release);
        return nullptr;
    };
    pthread_t handle{};
    const bool created = (stackSize == 0 || pthread_attr_setstacksize(&attributes, stackSize) == 0) &&
                         pthread_create(&handle, &attributes, run, threadsShare) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) {
        delete threadsShare;
        return false;
    }
    state_ = std::move(state);
    handle_ = handle;
    started_ = true;
    return true;
}

void Thread::Join() {
    if (!started_) {
        return;
    }
    // A body whose end lets go of the last owner of its own Thread object ends here, on its own thread:
    // the thread cannot wait for itself, so it is let go instead.
    if (pthread_equal(handle_, pthread_self()) != 0) {
        pthread_detach(handle_);
        started_ = false;
        handle_ = 0;
        return;
    }
    pthread_join(handle_, nullptr);
    started_ = false;
    handle_ = 0;
}

void Thread::Detach() {
    if (!started_) {
        return;
    }
    pthread_detach(handle_);
    started_ = false;
    handle_ = 0;
    state_.reset();
}

bool Thread::Finished() const {
    return state_ != nullptr && state_->finished.load(std::memory_order_acquire);
}

unsigned long GetCurrentThreadId() {
    return static_cast<unsigned long>(gettid());
}

void Thread::SetCurrentPriority(ThreadPriority priority) {
    // Raising the priority needs privileges; without them (EPERM/EACCES) the thread keeps running as it is.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), NiceValueOf(priority));
}

} // namespace mx
